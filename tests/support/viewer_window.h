// The viewer's window seen through a connection of our own to the same X server: finding it,
// reading it back, sending it keys, resizes and close requests, and counting the frames it draws;
// and `Viewer`, the process and its window together, where most tests start.
//
// How to use the harness (link `quellmoor_e2e_harness`; run the test binary under tests/with-xvfb.sh):
//
//   e2e::Viewer viewer(e2e::shippedViewer());  // starts it, finds "Quellmoor 9", waits for the sky
//   e2e::ViewerWindow& window = viewer.window();
//   window.tapKey(XK_Right, 10);               // ten press/release pairs (X keysyms, <X11/keysym.h>)
//   window.tapKey(XK_equal, 1, e2e::shift);     // Shift held around the press
//   int presses = window.holdKey(XK_Up, 5);     // held until 5 auto-repeats came: 6 (or more) presses
//   window.resize(1024, 1200);
//   e2e::Image picture = window.settle();       // the picture once the viewer has drawn everything sent
//   e2e::saveScreenshot(picture, "label");      // a PNG under the build tree (picture.h)
//   testmodel::Camera view = testmodel::Camera{}.turned(10, presses).zoomed(1).resized(1024, 1200);
//   e2e::Box seen = e2e::nonSkyBox(picture), expected = e2e::predictWallBox(view);  // wall_model.h
//   e2e::compareSilhouette(picture, view).farthest;  // <= 1 px when the picture is the model's
//   e2e::expectPictureOf(picture, view, "label");  // both of those checks at once (picture_checks.h)
//   window.requestClose();                      // WM_DELETE_WINDOW, as a title-bar close button sends
//   int status = viewer.process().waitExit();   // kills the viewer and throws if it does not end in time
//   viewer.process().standardOutput(); viewer.process().standardError();  // viewer_process.h
//
// Every wait is bounded (defaultTimeout unless given) and throws e2e::HarnessError when it runs out.
// Frames are counted with the DAMAGE extension: each buffer swap of the viewer repaints the whole
// window, so "n frames after my input" is known exactly rather than guessed with sleeps. Server-side
// key auto-repeat is switched off on the connection's display so that a slow release never adds
// presses of its own; holdKey() switches it on while it holds a key and counts the repeats that
// reach the window.
#pragma once

#include <chrono>
#include <set>
#include <string>

#include "tests/support/harness_error.h"
#include "tests/support/picture.h"
#include "tests/support/viewer_process.h"

namespace e2e {

enum Modifiers : unsigned { noModifiers = 0, shift = 1u << 0, control = 1u << 1 };

struct WindowSize {
  int width = 0;
  int height = 0;
  friend bool operator==(WindowSize a, WindowSize b) { return a.width == b.width && a.height == b.height; }
};

class ViewerWindow {
 public:
  // Waits for a viewable top-level window of process `owner` (by _NET_WM_PID) whose WM_NAME or
  // _NET_WM_NAME is exactly `title`. Throws on timeout, or at once if the process ends first.
  ViewerWindow(ViewerProcess& owner, const std::string& title, Milliseconds timeout = defaultTimeout);
  ~ViewerWindow();
  ViewerWindow(const ViewerWindow&) = delete;
  ViewerWindow& operator=(const ViewerWindow&) = delete;

  // The Xlib Display* of our connection, untyped so that this header needs no Xlib macros.
  void* nativeDisplay() const { return display_; }
  unsigned long id() const { return window_; }
  std::string wmName() const;     // WM_NAME
  std::string netWmName() const;  // _NET_WM_NAME (UTF-8)

  WindowSize size() const;  // XGetWindowAttributes
  Image capture();          // the whole window; throws if the server refuses
  Rgb pixel(int x, int y);

  // Gives the window the keyboard focus (no window manager does it on Xvfb). The key functions call
  // it themselves; every key press is delivered at least 1 ms after the one before it (see the .cpp).
  void focus();
  void sendKey(unsigned long keysym, bool press);
  // `count` presses each followed by its release, with `mods` held around all of them.
  void tapKey(unsigned long keysym, int count = 1, unsigned mods = noModifiers);
  // Holds a key down until the server's auto-repeat has sent at least `repeats` repeated presses
  // to the window, then lets go; returns the number of presses the window got (1 + repeats, or a
  // few more when the release comes late; fewer only when the timeout ran out first).
  int holdKey(unsigned long keysym, int repeats, Milliseconds timeout = defaultTimeout, unsigned mods = noModifiers);
  // With pacing off, presses go out back to back, as fast as the connection takes them (GLFW then
  // drops those that share a millisecond with the previous press of the same key).
  void setKeyPacing(bool on) { pacing_ = on; }
  void setServerAutoRepeat(bool on);

  // XResizeWindow, then waits until the server reports the new size.
  void resize(int width, int height, Milliseconds timeout = defaultTimeout);
  // A WM_PROTOCOLS ClientMessage carrying WM_DELETE_WINDOW: a close request the program may act on.
  void requestClose();

  // Whole-window repaints seen so far (buffer swaps), and a wait for `count` more after everything
  // sent until now has reached the server.
  double framesSeen();
  void waitFrames(int count, Milliseconds timeout = defaultTimeout);
  // Waits until the viewer has drawn a few frames after all input sent so far and two captures a
  // frame apart are equal; returns that picture.
  Image settle(Milliseconds timeout = defaultTimeout);
  // Polls one pixel until it has `colour`.
  void waitForPixel(int x, int y, Rgb colour, Milliseconds timeout = defaultTimeout);

 private:
  void pumpEvents();
  void flushAndSync();
  unsigned keycodeFor(unsigned long keysym) const;
  void pressModifiers(unsigned mods, bool press);

  ViewerProcess& owner_;
  void* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long damage_ = 0;
  int damageEventBase_ = 0;
  double frames_ = 0.0;
  bool pacing_ = true;
  std::set<unsigned> keysDown_;
  unsigned watchedKeycode_ = 0;
  int pendingKeyPresses_ = 0;
  bool watchedReleaseSeen_ = false;
  std::chrono::steady_clock::time_point lastPress_{};
};

// The process and its window together: starts the executable, finds "Quellmoor 9" and waits until
// the first frame has cleared the window to the sky colour.
class Viewer {
 public:
  explicit Viewer(const std::string& executable, const std::string& outputStem = "",
                  Milliseconds timeout = defaultTimeout);
  explicit Viewer(const ViewerCommand& command, const std::string& outputStem = "",
                  Milliseconds timeout = defaultTimeout);
  ViewerProcess& process() { return process_; }
  ViewerWindow& window() { return window_; }

 private:
  ViewerProcess process_;  // declared first: the window's connection closes before the process dies
  ViewerWindow window_;
};

inline constexpr const char* viewerTitle = "Quellmoor 9";

}  // namespace e2e
