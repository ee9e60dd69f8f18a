// What every window backend waits, paces and times with: the wait that polls until something holds
// (or the viewer ends, or time runs out), the search for the viewer's window by its title, the
// spacing of key presses, and how a wait's length is said.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "tests/support/harness_error.h"
#include "tests/support/viewer_process.h"

namespace e2e {

using Clock = std::chrono::steady_clock;

// "250 ms": a wait's length as the harness's messages say it.
std::string milliseconds(Milliseconds timeout);

// Polls `done` every `every` until it returns true. Throws HarnessError(ended()) if the viewer ends
// first, and HarnessError(late()) once `timeout` has passed.
void pollUntil(ViewerProcess& viewer, Milliseconds timeout, Milliseconds every, const std::function<bool()>& done,
               const std::function<std::string()>& ended, const std::function<std::string()>& late);

// Polls `look` every 5 ms until it finds the top-level window of `viewer` titled `title`: `look`
// returns whether it found it, after adding each window of the viewer it saw to `seen` (" 'title'").
// Throws if the viewer ends first, saying its exit status and stderr, or after `timeout`, saying what
// it saw.
void findViewerWindow(ViewerProcess& viewer, const std::string& title, Milliseconds timeout,
                      const std::function<bool(std::string& seen)>& look);

// Key presses at most one every `spacing`, as from a keyboard polled at 1 kHz: GLFW's X11 backend
// drops a press that shares a server millisecond with the press before it, and a flood of presses
// faster than any keyboard types overruns a Wayland compositor's buffer for the viewer. Off, presses
// go out back to back.
class KeyPacer {
 public:
  explicit KeyPacer(std::chrono::microseconds spacing = std::chrono::microseconds(1000)) : spacing_(spacing) {}
  bool on() const { return on_; }
  void setOn(bool on) { on_ = on; }
  // Waits until `spacing` has passed since the last press (when on).
  void wait() const;
  // The last press reached the display server now (when on).
  void pressed();
  // Both, for a side whose press leaves at once.
  void pace() {
    wait();
    pressed();
  }
  // A press the pacer did not send reached the server now: the next keeps its distance from it.
  void restart() { last_ = Clock::now(); }

 private:
  std::chrono::microseconds spacing_;
  bool on_ = true;
  Clock::time_point last_{};
};

}  // namespace e2e
