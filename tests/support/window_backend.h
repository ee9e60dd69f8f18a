// What the harness needs of a display server to drive the viewer's window: one small interface,
// implemented once for X11 (x11_window.cpp), once for Wayland under sway (wayland_window.cpp), once
// under gnome-shell (gnome_window.cpp) and once under KWin (kwin_window.cpp).
// ViewerWindow (viewer_window.h) builds everything else on these functions.
#pragma once

#include <memory>
#include <optional>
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

// The desktop a test runs on, named by the wrapper it runs under in QUELLMOOR_E2E_DESKTOP: x11
// (tests/with-xvfb.sh), sway (tests/with-sway.sh), gnome (tests/with-gnome.sh) or kwin
// (tests/with-kwin.sh). Only the wrappers set it, as each is the one that knows which desktop it
// started; unset or anything else throws, saying to run under one (docs/testing.md).
enum class Desktop { x11, sway, gnome, kwin };
Desktop desktopFromEnvironment();
const char* toString(Desktop desktop);

// The display server the desktop is: X11 for x11, Wayland for the compositors.
enum class DisplayServer { x11, wayland };
DisplayServer displayServerOf(Desktop desktop);
inline DisplayServer displayServerFromEnvironment() { return displayServerOf(desktopFromEnvironment()); }
const char* toString(DisplayServer server);

// How the desktop tells which program a window is, as far as it shows the harness. Each entry says
// where the desktop keeps it.
struct ProgramIdentity {
  // The ids it matches the window to a desktop entry by (X11: WM_CLASS's instance and class names;
  // sway: the xdg_toplevel's app_id; gnome-shell: the id, less ".desktop", of the app its window
  // tracker maps the window to; KWin: the window's desktopFileName).
  std::vector<std::pair<std::string, std::string>> ids;
  // The program's name where the desktop shows one of its own beside the title (gnome-shell: its app's).
  std::vector<std::pair<std::string, std::string>> names;
  // The icon's images the desktop shows for the window (X11: _NET_WM_ICON's, each size once;
  // gnome-shell: the files its icon theme finds for its app's icon at 16, 32 and 48 px). Unset where
  // the harness cannot read them (sway shows none; KWin's scripting gives no pixels).
  std::optional<std::vector<std::pair<std::string, RgbaImage>>> icons;
};

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;

  // Every title the display server holds for the window, each with the name of where it is kept.
  virtual std::vector<std::pair<std::string, std::string>> titles() = 0;
  virtual ProgramIdentity programIdentity() = 0;
  virtual WindowSize size() = 0;
  // A box of the window's picture, in window coordinates.
  virtual Image capture(int x, int y, int width, int height) = 0;
  // Whether capture() can read the picture back. KWin's virtual output here composites on the CPU
  // and offers no copy of it: there the calls the viewer sent stand for the picture (sent_calls.h).
  virtual bool showsPicture() const { return true; }
  // The whole picture in its output's own pixels: on an output of scale s (Wayland), s times the
  // window's size. X11 has no output scale: there it is the capture.
  virtual Image captureOutputPixels() {
    const WindowSize now = size();
    return capture(0, 0, now.width, now.height);
  }

  virtual void focus() = 0;
  // Keysyms are found in the keyboard's present layout, as a user finds a key by what it shows.
  virtual void sendKey(unsigned long keysym, bool press) = 0;
  // The keyboard's layout switched to the xkb layout `layout` ("de", "us") while the viewer runs:
  // X11, the server's keymap (setxkbmap on the test's display), put back when the window closes;
  // sway, a new virtual keyboard with that keymap in place of the old one, which the client gets
  // as a new keymap, as from a keyboard plugged in. Returns once the display server has it. Only
  // those two have it: elsewhere it throws.
  virtual void switchLayout(const std::string& layout) {
    throw HarnessError("switching the keyboard to layout '" + layout + "': only on X11 and under sway");
  }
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
  // Asks for each size in turn without waiting for any to take effect, so that they reach the
  // viewer as a burst, and returns the sizes it is told of, in order. X11 passes every size on as
  // asked (up to 32767 a side), and returns at once. sway clamps each to its floating limits (75 x 50
  // up to the output) and the viewer's GLFW to its own least size, and the viewer may hear of only
  // the last: this waits until the window shows that one, and returns it alone.
  virtual std::vector<WindowSize> resizeBurst(const std::vector<WindowSize>& sizes, Milliseconds timeout) = 0;
  // The largest window seen whole at its output's top-left corner, in window coordinates: the
  // screen (X11), the output's logical size at its present scale (Wayland).
  virtual WindowSize screenSize() = 0;
  // Sets the scale of the output the window is on as a user's display settings would: the output
  // keeps its mode, and its logical size shrinks as the scale grows (SwayDesk::setScale with
  // SwayDesk::Keep::mode). Returns true; false where the server has no such scale for a client to
  // learn of (X11).
  virtual bool setOutputScale(double scale) = 0;
  // Hides the window and shows it again with no window manager to ask: for the storms, which run
  // without one. X11: unmapped and mapped again, as a window manager does it; sway has no minimise
  // a client learns of, and its scratchpad stands in: the window leaves the output, so frame
  // callbacks stop, and comes back. minimise() and restore() are the window manager's own.
  virtual void minimiseAndRestore(Milliseconds timeout) = 0;
  virtual void requestClose() = 0;
  // Minimise and restore as a task bar asks the window manager for them, each waiting (up to
  // `timeout`) until the window manager has done it. X11 and gnome-shell have them; sway has no
  // minimise (and on Wayland a client is told nothing of being minimised).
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
std::unique_ptr<WindowBackend> openGnomeWindow(ViewerProcess& owner, const std::string& title, Milliseconds timeout);
std::unique_ptr<WindowBackend> openKWinWindow(ViewerProcess& owner, const std::string& title, Milliseconds timeout);

}  // namespace e2e
