// The viewer minimised through the window manager, as a task bar minimises it: while nobody can see
// it, it must draw (almost) nothing; a close request must still end it at once; and a restore must
// bring its picture back at once, keys typed then acting as ever. On X11 under openbox, under
// gnome-shell, which stops the minimised window's frame callbacks (a Wayland client is never told
// it is minimised), and under KWin through its scripting, as its task bar does, with the view the
// viewer sent after the restore standing for the picture KWin does not show here; not under sway,
// which cannot minimise.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/picture.h"
#include "tests/support/picture_checks.h"
#include "tests/support/viewer_window.h"
#include "tests/support/wall_projection.h"

namespace {

using Clock = std::chrono::steady_clock;

// A viewer that draws while minimised keeps several cores busy (llvmpipe renders on all it finds);
// one that waits for events uses next to none. A tenth of one core leaves room for the frame that
// may be under way as the window manager minimises the window.
constexpr double mostCoresWhileMinimised = 0.1;
// Repaints the display server may report while the window is minimised (a viewer that went on
// drawing would draw 60 frames a second). On X11, none. Under KWin, the frame under way as it is
// minimised; the title bar GLFW draws there, repainted on its two surfaces as the window stops being
// the active one (KWin reports a window's repaints, whichever of its surfaces they are on); and, as
// a minimised window gets no frame callbacks and the viewer gives up waiting for one after a second
// and draws (app/frame_pacing.cpp), a frame a second.
constexpr double framesUnderWay = 1.0;
constexpr double titleBarRepaints = 2.0;
constexpr double mostFramesPerSecondWhileMinimised = 1.0;
constexpr auto minimisedSpan = std::chrono::seconds(2);
// What a user sees as at once: a close request, and the picture back after a restore.
constexpr e2e::Milliseconds atOnce{1000};

const testmodel::Camera startView;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class MinimisedViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    viewer_.emplace(e2e::shippedViewer());
    window().settle();
    window().minimise();
    // The viewer's share of the processor while it is minimised, from the moment the window
    // manager shows it so.
    const double cpuAtStart = process().cpuSeconds(), framesAtStart = window().framesSeen();
    const auto start = Clock::now();
    std::this_thread::sleep_for(minimisedSpan);
    const double seconds = secondsSince(start);
    const double cores = (process().cpuSeconds() - cpuAtStart) / seconds;
    const double frames = window().framesSeen() - framesAtStart;
    RecordProperty("cores_while_minimised", std::to_string(cores));
    RecordProperty("frames_while_minimised", std::to_string(frames));
    ASSERT_TRUE(process().running());
    EXPECT_LE(cores, mostCoresWhileMinimised) << "the minimised viewer went on drawing frames nobody can see";
    EXPECT_LE(frames, framesUnderWay + titleBarRepaints + mostFramesPerSecondWhileMinimised * seconds)
        << "the minimised viewer went on drawing frames nobody can see";
  }

  e2e::ViewerWindow& window() { return viewer_->window(); }
  e2e::ViewerProcess& process() { return viewer_->process(); }

  std::optional<e2e::Viewer> viewer_;
};

TEST_F(MinimisedViewer, DrawsNothingAndEndsAtOnceOnACloseRequest) {
  const auto asked = Clock::now();
  window().requestClose();
  EXPECT_EQ(process().waitExit(atOnce), 0);
  RecordProperty("close_seconds", std::to_string(secondsSince(asked)));
  EXPECT_EQ(process().standardError(), "");
}

// No key reaches a minimised window (X gives the focus to no unmapped window): keys typed as soon as
// the window manager shows the window again must act, in the first picture that settles.
TEST_F(MinimisedViewer, DrawsNothingAndShowsThePictureAgainAtOnceWhenRestored) {
  const auto asked = Clock::now();
  window().restore();
  window().tapKey(XK_Right, 10);
  window().tapKey(XK_equal, 3);
  window().settle(atOnce);
  RecordProperty("restore_seconds", std::to_string(secondsSince(asked)));
  window().expectShows(startView.turned(10, 0).zoomed(3), "keys-after-restore", e2e::SentStandIn::view, 1.0,
                       [&](const e2e::Image&, const std::string&) {
                         window().requestClose();
                         EXPECT_EQ(process().waitExit(), 0);
                       });
}

}  // namespace
