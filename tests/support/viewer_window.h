// The viewer's window seen through a connection of our own to the same display server: finding it,
// reading it back, sending it keys, resizes and close requests, and counting the frames it draws;
// and `Viewer`, the process and its window together, where most tests start.
//
// How to use the harness (link `quellmoor_e2e_harness`; run the test binary under the wrapper of a
// desktop, tests/with-xvfb.sh, with-sway.sh, with-gnome.sh or with-kwin.sh, which names it to the
// harness; docs/testing.md):
//
//   e2e::Viewer viewer(e2e::shippedViewer());  // starts it, finds "Quellmoor 9", waits for the sky
//   e2e::ViewerWindow& window = viewer.window();
//   window.tapKey(XK_Right, 10);               // ten press/release pairs (X keysyms, <X11/keysym.h>)
//   window.tapKey(XK_equal, 1, e2e::shift);     // Shift held around the press
//   int presses = window.holdKey(XK_Up, 5, [](int n) { return testmodel::Camera{}.turned(0, n); });
//                                               // held until 5 auto-repeats acted: 6 (or more) presses
//   window.resize(1024, 1200);
//   e2e::Image picture = window.settle();       // the picture once the viewer has drawn everything sent
//   e2e::saveScreenshot(picture, "label");      // a PNG under the build tree (picture.h)
//   testmodel::Camera view = testmodel::Camera{}.turned(10, presses).zoomed(1).resized(1024, 1200);
//   e2e::Box seen = e2e::nonSkyBox(picture), expected = e2e::predictWallBox(view);  // wall_model.h
//   e2e::compareSilhouette(picture, view).farthest;  // <= 1 px when the picture is the model's
//   e2e::expectPictureOf(picture, view, "label");  // both of those checks at once (picture_checks.h)
//   window.requestClose();                      // what a title-bar close button sends
//   int status = viewer.process().waitExit();   // kills the viewer and throws if it does not end in time
//   viewer.process().standardOutput(); viewer.process().standardError();  // viewer_process.h
//
// Every wait is bounded (defaultTimeout unless given) and throws e2e::HarnessError when it runs out.
// Frames are counted as the display server reports repaints (DAMAGE on X11, screen copies with
// damage under sway, its surface's repaints under gnome-shell, its damage in KWin's scripting), so
// "n frames after my input" is known rather than guessed with sleeps. What differs between the
// desktops is behind WindowBackend (window_backend.h), and expectShows says what stands for the
// picture where a desktop shows none.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/harness_error.h"
#include "tests/support/picture.h"
#include "tests/support/viewer_process.h"
#include "tests/support/wall_projection.h"
#include "tests/support/window_backend.h"

namespace e2e {

enum Modifiers : unsigned { noModifiers = 0, shift = 1u << 0, control = 1u << 1 };

// The view the viewer should show after `presses` presses of a held key: where the client repeats
// keys itself (Wayland), holdKey tells the number of presses from the picture with it. It throws
// HarnessError for a count whose view the test cannot predict, which rules that count out.
using ViewAfterPresses = std::function<testmodel::Camera(int presses)>;

// What stands for the picture where the desktop shows none (KWin here), out of what the viewer sent
// (sent_calls.h): the view it uploaded last, which keys move; the projection and the viewport it set
// last, which a resize changes; or the last buffer it attached and the viewport, the picture drawn
// whole at its output's resolution (for a viewer run withWireLog).
enum class SentStandIn { view, projection, buffer };

// A case's own checks of the settled picture, and the screenshot it was saved as.
using PictureChecks = std::function<void(const Image& picture, const std::string& screenshot)>;

class ViewerWindow {
 public:
  // Waits for a top-level window of process `owner` titled exactly `title` on the display server
  // the environment names (displayServerFromEnvironment). Throws on timeout, or at once if the
  // process ends first.
  ViewerWindow(ViewerProcess& owner, const std::string& title, Milliseconds timeout = defaultTimeout);

  DisplayServer displayServer() const { return server_; }
  // Every title the server holds for the window (X11: WM_NAME and _NET_WM_NAME; Wayland: the
  // xdg_toplevel title), each with the name of where it is kept.
  std::vector<std::pair<std::string, std::string>> titles() { return backend_->titles(); }
  // Which program the desktop takes the window for, and the icon it shows for it (window_backend.h).
  ProgramIdentity programIdentity() { return backend_->programIdentity(); }
  // The X11 Display* of our connection (untyped, so that this header needs no Xlib macros) and the
  // window's id; null and 0 on Wayland.
  void* nativeDisplay() const { return backend_->nativeDisplay(); }
  unsigned long id() const { return backend_->id(); }

  WindowSize size() const { return backend_->size(); }
  Image capture();  // the whole window; throws if the server refuses
  // Whether captures read the picture back: not under KWin here, where the calls the viewer sent
  // stand for it (sent_calls.h).
  bool showsPicture() const { return backend_->showsPicture(); }
  // The whole window in its output's own pixels: scale times its size on a scaled Wayland output.
  Image captureOutputPixels() { return backend_->captureOutputPixels(); }
  Rgb pixel(int x, int y);

  // Gives the window the keyboard focus. The key functions call it themselves. On X11 every key
  // press is delivered at least 1 ms after the one before it (see x11_window.cpp; on Wayland too, see
  // wayland_window.cpp).
  void focus() { backend_->focus(); }
  void sendKey(unsigned long keysym, bool press) { backend_->sendKey(keysym, press); }
  // The keyboard switched to another xkb layout while the viewer runs (window_backend.h says how on
  // each server); keysyms sent after it are found in that layout: XK_ssharp after "de".
  void switchLayout(const std::string& layout) { backend_->switchLayout(layout); }
  // `count` presses each followed by its release, with `mods` held around all of them.
  void tapKey(unsigned long keysym, int count = 1, unsigned mods = noModifiers);
  // Holds a key down until auto-repeat has given at least `repeats` repeated presses, then lets go;
  // returns the number of presses the viewer took (1 + repeats, or a few more when the release
  // comes late; fewer only when the timeout ran out first). X11 counts the presses that reach the
  // window. On Wayland, where the client repeats keys itself, the key is held for the time the
  // compositor's repeat delay and rate give, and the count is the one whose `viewAfter` the settled
  // picture shows; without `viewAfter` it throws there.
  int holdKey(unsigned long keysym, int repeats, Milliseconds timeout = defaultTimeout, unsigned mods = noModifiers,
              const ViewAfterPresses& viewAfter = {});
  int holdKey(unsigned long keysym, int repeats, const ViewAfterPresses& viewAfter, unsigned mods = noModifiers) {
    return holdKey(keysym, repeats, defaultTimeout, mods, viewAfter);
  }
  // Holds a key as holdKey does, for one whose presses change nothing the picture shows: returns the
  // fewest and most presses the viewer may have taken, the same number where the harness counts them.
  PressCount holdKeyUncounted(unsigned long keysym, int repeats, Milliseconds timeout = defaultTimeout,
                              unsigned mods = noModifiers);
  // With pacing off, presses go out back to back, as fast as the connection takes them (GLFW's
  // X11 backend then drops those that share a millisecond with the previous press of the same key;
  // on Wayland a long flood of them overruns sway's buffer for the viewer, see wayland_window.cpp).
  void setKeyPacing(bool on) { backend_->setKeyPacing(on); }

  // Resizes the window (X11: XResizeWindow; Wayland: the compositor's resize) and waits until it
  // has the new size.
  void resize(int width, int height, Milliseconds timeout = defaultTimeout) {
    backend_->resize(width, height, timeout);
  }
  // Under sway only (sway_desk.h has the outputs): the output the window is on, and a move to
  // another output's top-left corner that returns once the window is drawn there.
  std::string output() { return backend_->output(); }
  void moveToOutput(const std::string& output, Milliseconds timeout = defaultTimeout) {
    backend_->moveToOutput(output, timeout);
  }
  // The sizes one after another without waiting for each; returns those the viewer is told of
  // (window_backend.h says how that differs between the servers).
  std::vector<WindowSize> resizeBurst(const std::vector<WindowSize>& sizes, Milliseconds timeout = defaultTimeout) {
    return backend_->resizeBurst(sizes, timeout);
  }
  // The largest window the screen shows whole from its top-left corner, in window coordinates.
  WindowSize screenSize() { return backend_->screenSize(); }
  // The window's output to another scale as a user's display settings set it (its mode stays),
  // where the display server has one a client learns of (Wayland); false where not.
  bool setOutputScale(double scale) { return backend_->setOutputScale(scale); }
  // Hides the window and shows it again without a window manager (window_backend.h says how);
  // minimise() and restore() below are for a window manager's.
  void minimiseAndRestore(Milliseconds timeout = defaultTimeout) { backend_->minimiseAndRestore(timeout); }
  // A close request the program may act on, as a title-bar close button sends it (X11:
  // WM_DELETE_WINDOW; Wayland: xdg_toplevel.close).
  void requestClose() { backend_->requestClose(); }
  // Minimises the window as a task bar does (X11: a WM_CHANGE_STATE request to the window manager)
  // and waits until the window manager shows it iconic (WM_STATE IconicState, unmapped); restores
  // it (mapping it again, as ICCCM has a client do) and waits until it is shown again (NormalState,
  // viewable). Both need a window manager, or something in its place that keeps WM_STATE and
  // honours the request (tests/with-xvfb.sh -m runs openbox). Under gnome-shell the shell minimises
  // and restores it and the harness waits until it shows it so; under sway they throw.
  void minimise(Milliseconds timeout = defaultTimeout) { backend_->minimise(timeout); }
  void restore(Milliseconds timeout = defaultTimeout) { backend_->restore(timeout); }

  // Whole-window repaints seen so far (buffer swaps), and a wait for `count` more after everything
  // sent until now has reached the server.
  double framesSeen() { return backend_->framesSeen(); }
  void waitFrames(int count, Milliseconds timeout = defaultTimeout) { backend_->waitFrames(count, timeout); }
  // Waits until the viewer has drawn a few frames after all input sent so far and two captures a
  // frame apart are equal; returns that picture. Where the server shows no picture (showsPicture),
  // it returns an empty image once those frames are drawn.
  Image settle(Milliseconds timeout = defaultTimeout);
  // Checks that the viewer, once it has drawn everything sent so far, shows `camera`'s view of the
  // walls on an output of `scale`, as far as the desktop lets the harness see it. Where it shows the
  // picture: the settled picture, saved as `label`, must be the model's (expectPictureOf), and then
  // `onPicture` makes the case's own checks of it; the viewer runs on. Where it shows none: the
  // viewer is closed, must end with status 0, and what it sent must be the model's as `standIn` says.
  void expectShows(const testmodel::Camera& camera, const std::string& label, SentStandIn standIn, double scale = 1.0,
                   const PictureChecks& onPicture = {});
  // Polls one pixel until it has `colour`.
  void waitForPixel(int x, int y, Rgb colour, Milliseconds timeout = defaultTimeout);

 private:
  void pressModifiers(unsigned mods, bool press);

  ViewerProcess& owner_;
  DisplayServer server_;
  std::unique_ptr<WindowBackend> backend_;
};

// The process and its window together: starts the executable, finds "Quellmoor 9" and waits until
// the first frame has cleared the window to the sky colour (where the server shows no picture, until
// it has drawn one; the calls it sends are recorded then, see sent_calls.h).
class Viewer {
 public:
  explicit Viewer(const std::string& executable, const std::string& outputStem = "",
                  Milliseconds timeout = defaultTimeout);
  explicit Viewer(const ViewerCommand& command, const std::string& outputStem = "",
                  Milliseconds timeout = defaultTimeout);
  ViewerProcess& process() { return process_; }
  ViewerWindow& window() { return window_; }

 private:
  std::string stem_;       // where the process writes its output
  ViewerProcess process_;  // before the window: its connection closes before the process dies
  ViewerWindow window_;
};

inline constexpr const char* viewerTitle = "Quellmoor 9";

}  // namespace e2e
