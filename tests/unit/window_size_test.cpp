// The window's size in the desktop's units, and its fit into a monitor's work area.
#include "app/window_size.h"

#include <gtest/gtest.h>

namespace {

TEST(InDesktopUnits, FramebufferOverTheContentScaleToTheNearestUnit) {
  struct Case {
    int width, height;
    float scale;
    WindowSize expected;
  };
  const Case cases[] = {
      {1024, 786, 1.0f, {1024, 786}},   // 100 %: the pixels themselves
      {1280, 983, 1.25f, {1024, 786}},  // 125 %: 786 x 1.25 = 982.5, rounded up by the window system
      {1280, 982, 1.25f, {1024, 786}},  // or cut down
      {1536, 1179, 1.5f, {1024, 786}},
      {2048, 1572, 2.0f, {1024, 786}},
      {2048, 1200, 2.0f, {1024, 600}},  // a resized window at 200 %
      {1, 1, 2.0f, {1, 1}},             // half a unit counts as one
      {1024, 786, 0.0f, {1024, 786}},   // no scale reported
  };
  for (const Case& c : cases) {
    const WindowSize size = inDesktopUnits(c.width, c.height, c.scale, c.scale);
    EXPECT_EQ(size.width, c.expected.width) << c.width << " x " << c.height << " at " << c.scale;
    EXPECT_EQ(size.height, c.expected.height) << c.width << " x " << c.height << " at " << c.scale;
  }
}

TEST(FittedInto, AWindowThatFitsStaysWhereTheWindowSystemPutsIt) {
  const ScreenBox screen{0, 0, 1920, 1080};
  EXPECT_FALSE(fittedInto(screen, {0, 0, 0, 0}, {1024, 786}));
  EXPECT_FALSE(fittedInto(screen, {4, 23, 4, 4}, {1912, 1053}));  // to the pixel, frame and all
}

TEST(FittedInto, ATooLargeWindowIsCutToTheWorkAreaWithItsFrame) {
  struct Case {
    const char* name;
    ScreenBox workArea;
    FrameEdges frame;
    WindowSize size;
    ScreenBox expected;
  };
  const Case cases[] = {
      // 150 % on a 1920 x 1080 screen with a 40 pixel task bar below: only the height is cut.
      {"taller", {0, 0, 1920, 1040}, {8, 31, 8, 8}, {1536, 1179}, {8, 31, 1536, 1001}},
      {"wider and taller", {0, 0, 1024, 768}, {1, 20, 1, 1}, {2048, 1572}, {1, 20, 1022, 747}},
      // A work area that starts below a panel, on a second monitor.
      {"offset work area", {1920, 32, 1280, 1000}, {0, 0, 0, 0}, {1536, 1179}, {1920, 32, 1280, 1000}},
      // Never below one pixel, however large the frame.
      {"all frame", {0, 0, 10, 10}, {10, 10, 10, 10}, {1024, 786}, {10, 10, 1, 1}},
  };
  for (const Case& c : cases) {
    const std::optional<ScreenBox> fitted = fittedInto(c.workArea, c.frame, c.size);
    ASSERT_TRUE(fitted) << c.name;
    EXPECT_EQ(fitted->x, c.expected.x) << c.name;
    EXPECT_EQ(fitted->y, c.expected.y) << c.name;
    EXPECT_EQ(fitted->width, c.expected.width) << c.name;
    EXPECT_EQ(fitted->height, c.expected.height) << c.name;
  }
}

}  // namespace
