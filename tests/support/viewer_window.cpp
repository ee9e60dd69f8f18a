// The viewer's window on either display server: what the X11 and Wayland sides share, built on
// their WindowBackend functions, and the side chosen by the desktop the environment names.
#include "tests/support/viewer_window.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>
#include <utility>

#include "tests/support/backend_waits.h"
#include "tests/support/picture_checks.h"
#include "tests/support/sent_calls.h"
#include "tests/support/wall_model.h"

namespace e2e {

// A backend with no minimising of its own keeps this pair, so a test that calls them stops at once
// with the reason instead of waiting for a state that never comes.
void WindowBackend::minimise(Milliseconds) {
  throw HarnessError("this display server tells a client nothing about being minimised: no minimise here");
}
void WindowBackend::restore(Milliseconds) {
  throw HarnessError("this display server tells a client nothing about being minimised: no restore here");
}

#ifndef QUELLMOOR_E2E_WAYLAND
// openWindow names the opener of all four desktops, so one whose side is not built still needs a
// definition to link. It throws only when the environment picks that desktop; a binary without it
// runs on the others.
std::unique_ptr<WindowBackend> openWaylandWindow(ViewerProcess&, const std::string&, Milliseconds) {
  throw HarnessError("this harness was built without its Wayland side (the GLFW it was built with has no Wayland)");
}
#endif
#ifndef QUELLMOOR_E2E_GNOME
std::unique_ptr<WindowBackend> openGnomeWindow(ViewerProcess&, const std::string&, Milliseconds) {
  throw HarnessError("this harness was built without its gnome-shell side (configure found no gnome-shell or GIO)");
}
#endif
#ifndef QUELLMOOR_E2E_KWIN
std::unique_ptr<WindowBackend> openKWinWindow(ViewerProcess&, const std::string&, Milliseconds) {
  throw HarnessError("this harness was built without its KWin side (no kwin_wayland, or a GLFW without Wayland)");
}
#endif

namespace {
std::unique_ptr<WindowBackend> openWindow(ViewerProcess& owner, const std::string& title, Milliseconds timeout) {
  switch (desktopFromEnvironment()) {
    case Desktop::x11: return openX11Window(owner, title, timeout);
    case Desktop::sway: return openWaylandWindow(owner, title, timeout);
    case Desktop::gnome: return openGnomeWindow(owner, title, timeout);
    case Desktop::kwin: return openKWinWindow(owner, title, timeout);
  }
  // Reached only for a value that is none of the enumerators. The switch has no default, and
  // without this throw control would run off the end of a function that must return a backend.
  throw HarnessError("no window backend for this desktop");
}
}  // namespace

ViewerWindow::ViewerWindow(ViewerProcess& owner, const std::string& title, Milliseconds timeout)
    : owner_(owner), server_(displayServerFromEnvironment()), backend_(openWindow(owner, title, timeout)) {}

Image ViewerWindow::capture() {
  // The size is asked anew for each capture, so a picture taken after a resize has the new
  // dimensions.
  const WindowSize now = size();
  return backend_->capture(0, 0, now.width, now.height);
}

// The captured area is a single pixel, so it is at (0, 0) of the image whatever x and y are.
Rgb ViewerWindow::pixel(int x, int y) { return backend_->capture(x, y, 1, 1).at(0, 0); }

// The bits are tested one by one, so shift | control holds both keys. Each call with true needs
// one with the same mods and false after it, or the keys stay down for what is typed next.
void ViewerWindow::pressModifiers(unsigned mods, bool press) {
  if (mods & shift) sendKey(XK_Shift_L, press);
  if (mods & control) sendKey(XK_Control_L, press);
}

// With count 2 and shift the window gets Shift down, key down, key up, key down, key up, Shift up.
// A count of 0 sends the modifiers alone. The flush at the end pushes out key events that the
// connection may still be buffering.
void ViewerWindow::tapKey(unsigned long keysym, int count, unsigned mods) {
  focus();
  pressModifiers(mods, true);
  for (int i = 0; i < count; ++i) {
    sendKey(keysym, true);
    sendKey(keysym, false);
  }
  pressModifiers(mods, false);
  backend_->flush();
}

PressCount ViewerWindow::holdKeyUncounted(unsigned long keysym, int repeats, Milliseconds timeout, unsigned mods) {
  focus();
  pressModifiers(mods, true);
  const PressCount count = backend_->holdKey(keysym, repeats, timeout);
  pressModifiers(mods, false);
  backend_->flush();
  return count;
}

int ViewerWindow::holdKey(unsigned long keysym, int repeats, Milliseconds timeout, unsigned mods,
                          const ViewAfterPresses& viewAfter) {
  const PressCount count = holdKeyUncounted(keysym, repeats, timeout, mods);
  // Equal bounds mean that the backend knows the count, so the picture is not consulted and
  // viewAfter may be empty. With bounds such as 6 and 8, only the picture can tell which of 6, 7
  // and 8 it was.
  if (count.least == count.most) return count.least;
  if (!viewAfter) {
    throw HarnessError(std::string("on ") + toString(server_) +
                       " the harness cannot see a held key's repeats; give holdKey the view after n presses");
  }
  // Exactly one of the candidate counts must be the picture's: neighbouring counts differ by a
  // degree or a zoom step, which moves the walls' outline by far more than the tolerance.
  const Image picture = settle(timeout);
  const Box seen = nonSkyBox(picture);
  int found = 0, matches = 0;
  std::string distances;
  for (int presses = count.least; presses <= count.most; ++presses) {
    // A count whose box is off by more than the tolerance is ruled out without the silhouette's
    // cost, which tells the candidates of a long hold apart in good time. Where the box model does
    // not reach (a wall corner behind the eye), or the test's own model (its viewAfter throws), the
    // count is ruled out as well, and said so.
    testmodel::Camera view;
    Box modelled;
    try {
      view = viewAfter(presses);
      modelled = predictWallBox(view);
    } catch (const HarnessError&) {
      distances += " " + std::to_string(presses) + ":beyond the model";
      continue;
    }
    if (largestEdgeDifference(seen, modelled) > boxTolerance) continue;
    const double farthest = compareSilhouette(picture, view).farthest;
    distances += " " + std::to_string(presses) + ":" + std::to_string(farthest);
    // The search goes on after a match, so that a second one is noticed: for 6 to 8, a match at 7
    // alone returns 7, while matches at 7 and 8 make matches 2 and end in the throw below.
    if (farthest <= outlineTolerance) {
      found = presses;
      ++matches;
    }
  }
  if (matches != 1) {
    throw HarnessError("the picture after a held key matches " + std::to_string(matches) + " of the press counts " +
                       std::to_string(count.least) + " to " + std::to_string(count.most) +
                       " it may have had (those with the picture's box, count: farthest outline distance, px):" +
                       distances + " (" + saveScreenshot(picture, "held-key-unmatched") + ")");
  }
  return found;
}

// The one deadline covers the first three frames and all the comparisons after them. Captures A,
// B, B return the second B, as only neighbouring captures are compared.
Image ViewerWindow::settle(Milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  waitFrames(3, timeout);
  // Callers must ask showsPicture before they use the result, as this empty image stands for no
  // view.
  if (!showsPicture()) return {};
  Image previous = capture();
  while (true) {
    // Each wait gets only what is left: if 4200 of 5000 ms are gone, the next frame has 800 ms to
    // come. The cast cuts off fractions, so less than a millisecond left counts as none.
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) throw HarnessError("the picture did not settle within " + milliseconds(timeout));
    waitFrames(1, left);
    Image next = capture();
    if (next == previous) return next;
    previous = std::move(next);
  }
}

void ViewerWindow::expectShows(const testmodel::Camera& camera, const std::string& label, SentStandIn standIn,
                               double scale, const PictureChecks& onPicture) {
  // Settling comes first on every desktop: where no picture is shown it still waits for the
  // frames, so the viewer has drawn the last input before it is closed below.
  const Image picture = settle();
  if (showsPicture()) {
    const std::string screenshot = saveScreenshot(picture, label);
    const PictureComparison comparison = expectPictureOf(picture, camera, screenshot);
    ::testing::Test::RecordProperty("box_seen", toString(comparison.seen));
    ::testing::Test::RecordProperty("box_modelled", toString(comparison.modelled));
    ::testing::Test::RecordProperty("silhouette", toString(comparison.silhouette));
    if (onPicture) onPicture(picture, screenshot);
    return;
  }
  // The calls are read once the viewer has ended, as the trace is complete only then.
  requestClose();
  // A failed ASSERT leaves this function only, not the test that called it, and the calls are then
  // not read.
  ASSERT_EQ(owner_.waitExit(), 0);
  const SentCalls sent = sentCalls(owner_);
  // The camera's size is in window coordinates, the viewport in the output's pixels. Halves round
  // away from zero: 801 x 601 at scale 1.5 gives 1202 x 902.
  const Viewport whole{0, 0, static_cast<int>(std::lround(scale * camera.width)),
                       static_cast<int>(std::lround(scale * camera.height))};
  switch (standIn) {
    case SentStandIn::view: expectSentViewOf(sent, camera); return;
    case SentStandIn::projection:
      expectSentProjectionOf(sent, camera);
      // The viewport is optional and must be checked before it is dereferenced; the same goes for
      // the list of buffers before its back() is read below.
      ASSERT_TRUE(sent.viewport);
      EXPECT_EQ(toString(*sent.viewport), toString(whole));
      return;
    case SentStandIn::buffer: {
      // Sharp: a buffer of the output's resolution (rounded as wp_fractional_scale_v1 has it); and
      // whole: the last viewport covers it.
      ASSERT_FALSE(sent.buffers.empty()) << "the viewer attached no buffer to its window";
      // The last buffer is the one that counts, as earlier ones may date from before a resize or a
      // change of scale.
      const WindowSize last = sent.buffers.back();
      ::testing::Test::RecordProperty("buffer", std::to_string(last.width) + " x " + std::to_string(last.height));
      ::testing::Test::RecordProperty("viewport", sent.viewport ? toString(*sent.viewport) : "none");
      EXPECT_EQ(last.width, whole.width);
      EXPECT_EQ(last.height, whole.height);
      ASSERT_TRUE(sent.viewport) << "the viewer sent no viewport";
      // Compared with the buffer actually attached, not with the expected size, so a buffer of the
      // wrong size and a viewport that does not cover it show up as separate failures.
      EXPECT_EQ(toString(*sent.viewport), toString(Viewport{0, 0, last.width, last.height}))
          << "the GL viewport is not the whole buffer";
      return;
    }
  }
}

// The pixel is read once before any check, so a colour that is already there returns at once even
// with a timeout of 0.
void ViewerWindow::waitForPixel(int x, int y, Rgb colour, Milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  Rgb last = pixel(x, y);
  while (last != colour) {
    // Asked before the deadline, so that a viewer that has ended is reported as such and not as a
    // wrong colour after the full wait.
    if (!owner_.running())
      throw HarnessError("the viewer ended while pixel colour " + toString(colour) + " was awaited");
    if (Clock::now() >= deadline) {
      throw HarnessError("pixel (" + std::to_string(x) + "," + std::to_string(y) + ") was still " + toString(last) +
                         ", not " + toString(colour) + ", after " + milliseconds(timeout));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    last = pixel(x, y);
  }
}

namespace {
// The counter runs on through all tests of the process, so two viewers in one test do not
// overwrite each other's output, and a test's first stem need not end in 1.
std::string nextOutputStem() {
  static int launches = 0;
  return outputPath(currentTestName() + "-" + std::to_string(++launches));
}
}  // namespace

// The path becomes the only word of the command without being parsed, so spaces in it are kept.
Viewer::Viewer(const std::string& executable, const std::string& outputStem, Milliseconds timeout)
    : Viewer(ViewerCommand{{executable}}, outputStem, timeout) {}

// Members are initialised in the order of their declaration: the stem before the process that
// writes to it, the process before the window that is looked for in it. If no window is found, the
// throw destroys process_, which kills the viewer.
Viewer::Viewer(const ViewerCommand& command, const std::string& outputStem, Milliseconds timeout)
    : stem_(outputStem.empty() ? nextOutputStem() : outputStem),
      process_(recordingSentCalls(command, stem_), stem_),
      window_(process_, viewerTitle, timeout) {
  // This wait gets the full timeout again after the search for the window, so construction may
  // take up to about twice as long. The pixel near the top left corner must be sky in the starting
  // view.
  if (window_.showsPicture()) {
    window_.waitForPixel(2, 2, sky, timeout);
  } else {
    window_.waitFrames(1, timeout);
  }
}

}  // namespace e2e
