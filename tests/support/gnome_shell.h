// The harness's line to a gnome-shell (tests/with-gnome.sh starts one, in unsafe mode) over its session
// bus: JavaScript run in the shell, screenshots, keys through mutter's RemoteDesktop API and the
// monitor's scale through DisplayConfig. gnome_window.cpp drives the viewer's window with it.
#pragma once

#include <memory>
#include <string>

#include "tests/support/harness_error.h"
#include "tests/support/picture.h"

namespace e2e {

class GnomeShell {
 public:
  // Connects to the session bus of DBUS_SESSION_BUS_ADDRESS; throws if there is none.
  GnomeShell();
  ~GnomeShell();
  GnomeShell(const GnomeShell&) = delete;
  GnomeShell& operator=(const GnomeShell&) = delete;

  // Runs `script` through org.gnome.Shell.Eval and returns the JSON of its value ("" for undefined).
  // Throws with the shell's message if the script throws.
  std::string eval(const std::string& script);
  // A box of the stage in its logical coordinates, read back in the pixels of the monitor it is on
  // (the Screenshot API paints the stage at the monitor's scale).
  Image screenshot(int x, int y, int width, int height);

  // Key presses and releases from a RemoteDesktop session of this connection, started on the first:
  // mutter types them on its virtual keyboard, with the keymap the
  // shell has (US here), to the window that has the focus. Each returns once mutter has taken the key.
  void sendKeysym(unsigned long keysym, bool press);

  // The only monitor to `scale` through DisplayConfig, its mode kept (its logical size shrinks as
  // the scale grows), as the display settings do it; returns once the shell shows that scale.
  void setMonitorScale(double scale, Milliseconds timeout = defaultTimeout);

 private:
  struct Bus;
  std::unique_ptr<Bus> bus_;
  std::string remoteSession_;
  std::string screenshotPath_;
};

}  // namespace e2e
