// The shipped viewer from the outside: its window, its console output, and the two ways a user ends
// it; under sway also its window on a workspace that is not shown, and the frames it draws.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "tests/support/expected_greeting.h"
#include "tests/support/named_rows.h"
#include "tests/support/picture.h"
#include "tests/support/picture_checks.h"
#include "tests/support/sway_desk.h"
#include "tests/support/viewer_window.h"
#include "tests/support/wall_projection.h"

namespace {

TEST(ViewerWindow, OpensTitledQuellmoor9At1024By786AndClearsToTheSky) {
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  const auto titles = window.titles();  // X11: WM_NAME and _NET_WM_NAME; Wayland: the toplevel's
  EXPECT_FALSE(titles.empty());
  for (const auto& [where, title] : titles) EXPECT_EQ(title, "Quellmoor 9") << where;
  EXPECT_EQ(window.size(), (e2e::WindowSize{1024, 786}));

  const e2e::Image picture = window.settle();
  ASSERT_EQ(picture.width, 1024);
  ASSERT_EQ(picture.height, 786);
  // The walls sit in the middle; the corners and edge midpoints are sky.
  for (const auto& [x, y] :
       {std::pair{0, 0}, {1023, 0}, {0, 785}, {1023, 785}, {511, 0}, {511, 785}, {0, 392}, {1023, 392}}) {
    EXPECT_EQ(picture.at(x, y), e2e::sky) << "at (" << x << "," << y << ")";
  }
  EXPECT_EQ(window.pixel(5, 5), e2e::sky);
}

TEST(ViewerOutput, GreetsOnceOnStdoutAndSaysNothingOnStderr) {
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  // Moving the camera and resizing must not set the scene up (and greet) again.
  window.tapKey(XK_Right, 3);
  window.tapKey(XK_equal, 2);
  window.resize(900, 700);
  window.settle();
  window.tapKey(XK_Escape);
  ASSERT_EQ(viewer.process().waitExit(), 0);
  EXPECT_EQ(viewer.process().standardOutput(), e2e::shippedViewer().onConsole(testmodel::expectedGreeting));
  EXPECT_EQ(viewer.process().standardError(), "");
}

struct Ending {
  const char* name;
  std::function<void(e2e::ViewerWindow&)> act;
};

using testtable::operator<<;  // prints a row as its name

class ViewerEnds : public ::testing::TestWithParam<Ending> {};

TEST_P(ViewerEnds, WithStatusZeroAndTheWholeGreeting) {
  e2e::Viewer viewer(e2e::shippedViewer());
  viewer.window().settle();
  GetParam().act(viewer.window());
  EXPECT_EQ(viewer.process().waitExit(), 0);
  EXPECT_EQ(viewer.process().standardOutput(), e2e::shippedViewer().onConsole(testmodel::expectedGreeting));
  EXPECT_EQ(viewer.process().standardError(), "");
}

INSTANTIATE_TEST_SUITE_P(
    UserRequests, ViewerEnds,
    ::testing::Values(Ending{"Escape", [](e2e::ViewerWindow& w) { w.tapKey(XK_Escape); }},
                      // The greeting asks for a key after ESC; the viewer must not wait for one.
                      Ending{"EscapeHeldWithoutRelease", [](e2e::ViewerWindow& w) { w.sendKey(XK_Escape, true); }},
                      Ending{"EscapeWithShift", [](e2e::ViewerWindow& w) { w.tapKey(XK_Escape, 1, e2e::shift); }},
                      Ending{"CloseRequest", [](e2e::ViewerWindow& w) { w.requestClose(); }}),
    testtable::byName);

// Keys that are not in the key table leave the viewer running and its picture as it was.
TEST(ViewerKeepsRunning, AfterKeysOutsideTheKeyTable) {
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  const e2e::Image before = window.settle();
  for (const unsigned long key : {XK_q, XK_x, XK_Return, XK_space, XK_BackSpace, XK_Tab, XK_F1, XK_Delete}) {
    window.tapKey(key);
  }
  window.tapKey(XK_q, 1, e2e::control);
  const e2e::Image after = window.settle();
  EXPECT_TRUE(viewer.process().running());
  EXPECT_EQ(e2e::differingPixels(before, after), 0u);
  window.requestClose();
  EXPECT_EQ(viewer.process().waitExit(), 0);
}

// A window on a workspace that is not shown gets no frame callbacks, which a compositor sends only
// to surfaces it shows: the viewer must still read its events there, act on a close request at
// once and not spin; shown again, it must draw and take keys as before.
class HiddenWindow : public ::testing::Test {
 protected:
  using Clock = std::chrono::steady_clock;

  void SetUp() override {
    if (e2e::displayServerFromEnvironment() != e2e::DisplayServer::wayland) {
      GTEST_SKIP() << "these cases hide the window on another sway workspace; X11 has no workspaces here";
    }
    desk_ = e2e::openSwayDesk();
    shown_ = desk_->shownWorkspace(e2e::firstOutput);
  }
  void TearDown() override {
    if (desk_) desk_->showWorkspace(e2e::firstOutput, shown_);
  }

  void hide() { desk_->showWorkspace(e2e::firstOutput, "elsewhere"); }
  void show() { desk_->showWorkspace(e2e::firstOutput, shown_); }

  std::unique_ptr<e2e::SwayDesk> desk_;
  std::string shown_;
};

// Long enough for a viewer that blocks when hidden to have drawn its last frame and blocked.
constexpr std::chrono::milliseconds hiddenSettling{500};
// Processor time over the wait, a share of one core: far below a loop that spins (1 and more).
constexpr std::chrono::milliseconds cpuWindow{2000};
constexpr double mostHiddenCpu = 0.10;

TEST_F(HiddenWindow, EndsWithinASecondOnACloseRequestWithoutSpinning) {
  e2e::Viewer viewer(e2e::shippedViewer());
  viewer.window().settle();
  hide();
  std::this_thread::sleep_for(hiddenSettling);
  const double cpuBefore = viewer.process().cpuSeconds();
  const auto from = Clock::now();
  std::this_thread::sleep_for(cpuWindow);
  const double cpu =
      (viewer.process().cpuSeconds() - cpuBefore) / std::chrono::duration<double>(Clock::now() - from).count();
  ::testing::Test::RecordProperty("hidden_cpu_percent", std::to_string(100 * cpu));
  EXPECT_LE(cpu, mostHiddenCpu) << "of one core, over " << cpuWindow.count() << " ms hidden";

  const auto asked = Clock::now();
  viewer.window().requestClose();
  const std::optional<int> status = viewer.process().tryWaitExit(std::chrono::milliseconds(1000));
  ASSERT_TRUE(status) << "still running 1 s after a close request while hidden";
  ::testing::Test::RecordProperty(
      "close_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count()));
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(viewer.process().standardOutput(), e2e::shippedViewer().onConsole(testmodel::expectedGreeting));
  EXPECT_EQ(viewer.process().standardError(), "");
}

TEST_F(HiddenWindow, DrawsAndTakesKeysWhenShownAgain) {
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  const e2e::Image first = window.settle();
  hide();
  // Long enough for a viewer that stops waiting for frame callbacks after a while to have done so.
  std::this_thread::sleep_for(cpuWindow);
  show();
  // settle() waits for frames the viewer draws after being shown.
  const e2e::Image back = window.settle();
  EXPECT_EQ(e2e::differingPixels(first, back), 0u) << "changed in " << e2e::toString(e2e::differenceBox(first, back));
  window.tapKey(XK_Right, 10);
  const e2e::Image turned = window.settle();
  e2e::expectPictureOf(turned, testmodel::Camera{}.turned(10, 0), e2e::saveScreenshot(turned, "shown-again-keys"));
  window.requestClose();
  EXPECT_EQ(viewer.process().waitExit(), 0);
  EXPECT_EQ(viewer.process().standardError(), "");
}

// The commits of the surface that commits most (the viewer's own; its decorations' commit once or
// twice) in libwayland's protocol dump (WAYLAND_DEBUG=client), which shows each request as
// "-> interface#id.request(...)". A dump worded otherwise counts nothing, and the test says so.
int mostCommitsOfOneSurface(const std::string& dump) {
  static const std::string request = "-> wl_surface#";
  std::map<std::string, int> commits;
  for (std::size_t at = dump.find(request); at != std::string::npos; at = dump.find(request, at + 1)) {
    const std::size_t id = at + request.size();
    const std::size_t dot = dump.find('.', id);
    if (dot == std::string::npos || dump.compare(dot, 10, ".commit()\n") != 0) continue;
    ++commits[dump.substr(id, dot - id)];
  }
  int most = 0;
  for (const auto& [surface, count] : commits) most = std::max(most, count);
  return most;
}

// Frames drawn per second over `window`: the surface's commits in the dump written meanwhile.
double commitRate(e2e::ViewerProcess& process, std::chrono::milliseconds window) {
  const std::size_t before = process.standardError().size();
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(window);
  const std::string dump = process.standardError();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  return mostCommitsOfOneSurface(dump.substr(before)) / seconds;
}

// Shown, the viewer draws a frame for each frame callback, so no more frames than the output shows;
// hidden, where none come, at most a few a second.
TEST_F(HiddenWindow, DrawsNoMoreFramesThanTheOutputShowsAndFewWhileHidden) {
  e2e::ViewerCommand dumping = e2e::shippedViewer();
  dumping.environment.push_back("WAYLAND_DEBUG=client");
  e2e::Viewer viewer(dumping);
  viewer.window().settle();
  const double refresh = desk_->refreshRate(e2e::firstOutput);
  const double shown = commitRate(viewer.process(), cpuWindow);
  ::testing::Test::RecordProperty("shown_frames_per_second", std::to_string(shown));
  EXPECT_GT(shown, 0.0) << "no commits in the protocol dump (" << viewer.process().standardErrorPath() << ")";
  // A frame may be under way at each end of the count.
  EXPECT_LE(shown, refresh * 1.05 + 2.0 / (cpuWindow.count() / 1000.0))
      << "the output shows " << refresh << " a second";

  hide();
  std::this_thread::sleep_for(hiddenSettling);
  const double hidden = commitRate(viewer.process(), cpuWindow);
  ::testing::Test::RecordProperty("hidden_frames_per_second", std::to_string(hidden));
  EXPECT_LE(hidden, 10.0);
  show();
  viewer.window().requestClose();
  EXPECT_EQ(viewer.process().waitExit(), 0);
}

}  // namespace
