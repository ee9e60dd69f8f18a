// The shipped viewer from the outside: its window, its console output, and the two ways a user ends it.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/expected_greeting.h"
#include "tests/support/named_rows.h"
#include "tests/support/picture.h"
#include "tests/support/viewer_window.h"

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

}  // namespace
