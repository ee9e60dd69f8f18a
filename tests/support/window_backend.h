// What the harness needs of a display server to drive the viewer's window: one small interface,
// implemented once for X11 (x11_window.cpp) and once for Wayland under sway (wayland_window.cpp).
// ViewerWindow (viewer_window.h) builds everything else on these functions.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/harness_error.h"
#include "tests/support/picture.h"
#include "tests/support/viewer_process.h"

namespace e2e {

struct WindowSize {
  int width = 0;
  int height = 0;
  friend bool operator==(WindowSize a, WindowSize b) { return a.width == b.width && a.height == b.height; }
};

// The presses a held key gave the viewer: counted exactly where the harness sees them (X11), only
// bounded where the client repeats keys itself, out of the harness's sight (Wayland).
struct PressCount {
  int least = 0;
  int most = 0;
};

enum class DisplayServer { x11, wayland };

// QUELLMOOR_E2E_DISPLAY_SERVER: "wayland" (the test runs under tests/with-sway.sh), or unset or
// "x11" (under tests/with-xvfb.sh). Throws on anything else.
DisplayServer displayServerFromEnvironment();
const char* toString(DisplayServer server);

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;

  // Every title the display server holds for the window, each with the name of where it is kept.
  virtual std::vector<std::pair<std::string, std::string>> titles() = 0;
  virtual WindowSize size() = 0;
  // A box of the window's picture, in window coordinates.
  virtual Image capture(int x, int y, int width, int height) = 0;
  // The whole picture in its output's own pixels: on an output of scale s (Wayland), s times the
  // window's size. X11 has no output scale: there it is the capture.
  virtual Image captureOutputPixels() {
    const WindowSize now = size();
    return capture(0, 0, now.width, now.height);
  }

  virtual void focus() = 0;
  virtual void sendKey(unsigned long keysym, bool press) = 0;
  virtual void setKeyPacing(bool on) = 0;
  // Everything sent so far has reached the display server.
  virtual void flush() = 0;
  // Holds a key down long enough for `repeats` repeats (or until `timeout`), then lets it go.
  virtual PressCount holdKey(unsigned long keysym, int repeats, Milliseconds timeout) = 0;

  virtual void resize(int width, int height, Milliseconds timeout) = 0;
  // Under sway only: the output the window is on, and a move to another output's top-left corner,
  // done once the window is drawn there.
  virtual std::string output() { throw HarnessError("the window's output: only under sway, not on X11"); }
  virtual void moveToOutput(const std::string& /*output*/, Milliseconds /*timeout*/) {
    throw HarnessError("moving the window to another output: only under sway, not on X11");
  }
  virtual void requestClose() = 0;
  // Minimise and restore as a task bar asks the window manager for them, each waiting (up to
  // `timeout`) until the window manager has done it. Only X11 has them: on Wayland a client is told
  // nothing of being minimised.
  virtual void minimise(Milliseconds timeout);
  virtual void restore(Milliseconds timeout);

  virtual double framesSeen() = 0;
  virtual void waitFrames(int count, Milliseconds timeout) = 0;

  // The X11 Display* and window id, for tests that speak Xlib themselves; null and 0 on Wayland.
  virtual void* nativeDisplay() const { return nullptr; }
  virtual unsigned long id() const { return 0; }
};

// Each waits for a top-level window of `owner` titled exactly `title`, and throws on timeout or at
// once if the process ends first.
std::unique_ptr<WindowBackend> openX11Window(ViewerProcess& owner, const std::string& title, Milliseconds timeout);
std::unique_ptr<WindowBackend> openWaylandWindow(ViewerProcess& owner, const std::string& title, Milliseconds timeout);

}  // namespace e2e
