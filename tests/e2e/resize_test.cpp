// Resizing the real window: the walls keep their size in pixels and move to the new centre, as
// the resize rule (the vertical field widens with the height) and the GLM model predict; under sway
// on outputs of other scales too, where pixels are the window's (logical) ones, and on a scaled X11
// or Windows desktop (QUELLMOOR_E2E_DPI), where the sizes are in the desktop's units and the
// window is that many times the scale in pixels; under KWin, which shows no picture here, the
// projection and viewport the viewer sent must be those of the new size.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "tests/support/desktop_scale.h"
#include "tests/support/named_rows.h"
#include "tests/support/output_scales.h"
#include "tests/support/picture.h"
#include "tests/support/picture_checks.h"
#include "tests/support/viewer_window.h"
#include "tests/support/wall_model.h"
#include "tests/support/wall_projection.h"

namespace {

constexpr int sizeTolerance = 2;  // px, the walls' extent before and after a resize
// Pixels allowed to differ between the start picture moved to the new centre and the resized one:
// the field of view goes through single precision, which may flip pixels lying on an edge.
constexpr std::size_t edgeFlips = 100;

const testmodel::Camera startView;

struct NewSize {
  const char* name;
  int width;
  int height;
};

using testtable::operator<<;  // prints a row as its name

// Each row at an output scale.
class Resized : public ::testing::TestWithParam<std::tuple<NewSize, double>> {};

TEST_P(Resized, KeepsTheWallsSizeInPixelsAndRecentresThem) {
  const auto& [size, scale] = GetParam();
  const e2e::OutputScale output(scale);
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  const e2e::Image first = window.settle();
  const e2e::WindowSize asked = e2e::inDesktopPixels({size.width, size.height});
  window.resize(asked.width, asked.height);
  // Against the model with the widened (or narrowed) field of view.
  window.expectShows(startView.resized(size.width, size.height), "after-resize", e2e::SentStandIn::projection, scale,
                     [&](const e2e::Image& after, const std::string&) {
                       ASSERT_TRUE(e2e::isDesktopSize({first.width, first.height}, {startView.width, startView.height}))
                           << "the window opened at " << first.width << " x " << first.height
                           << " pixels, not at 1024 x 786 units at " << e2e::desktopDpi() << " DPI";
                       ASSERT_EQ(after.width, asked.width);
                       ASSERT_EQ(after.height, asked.height);

                       // Against the start picture: the same extent, its centre as far from the window's centre as
                       // before.
                       const e2e::Box before = e2e::nonSkyBox(first);
                       const e2e::Box now = e2e::nonSkyBox(after);
                       EXPECT_NEAR(now.height(), before.height(), sizeTolerance)
                           << e2e::toString(before) << " -> " << e2e::toString(now);
                       EXPECT_NEAR(now.width(), before.width(), sizeTolerance)
                           << e2e::toString(before) << " -> " << e2e::toString(now);
                       EXPECT_NEAR(now.centreX() - after.width / 2.0, before.centreX() - first.width / 2.0, 1.0);
                       EXPECT_NEAR(now.centreY() - after.height / 2.0, before.centreY() - first.height / 2.0, 1.0);

                       // Where the sizes differ by even numbers of pixels (always at 96 DPI), the start picture moved
                       // by whole pixels must be the new one; at a fractional output scale only where the move is whole
                       // in the output's own pixels too (elsewhere the two pictures sample the walls half a pixel
                       // apart, and the model alone judges).
                       const int growX = after.width - first.width, growY = after.height - first.height;
                       if (growX % 2 != 0 || growY % 2 != 0) return;
                       const double moveX = growX / 2 * scale, moveY = growY / 2 * scale;
                       if (moveX != std::floor(moveX) || moveY != std::floor(moveY)) return;
                       const e2e::Image moved = e2e::translated(first, after.width, after.height, growX / 2, growY / 2);
                       const std::size_t differing = e2e::differingPixels(moved, after);
                       ::testing::Test::RecordProperty("differing_from_moved_start", static_cast<int>(differing));
                       // On a scaled desktop the edges are that many times longer in pixels, and a rounding of the
                       // field moves them that many times farther: the flips grow with the square of the scale.
                       const double flipsAllowed =
                           static_cast<double>(edgeFlips) * e2e::desktopScale() * e2e::desktopScale();
                       EXPECT_LE(static_cast<double>(differing), flipsAllowed)
                           << "in " << e2e::toString(e2e::differenceBox(moved, after));
                     });
}

const NewSize windowSizes[] = {NewSize{"Taller", 1024, 1200}, NewSize{"Shorter", 1024, 600},
                               NewSize{"Wider", 1400, 786},   NewSize{"Narrower", 800, 786},
                               NewSize{"Smaller", 640, 480},  NewSize{"Larger", 1500, 1100}};

INSTANTIATE_TEST_SUITE_P(WindowSizes, Resized,
                         ::testing::Combine(::testing::ValuesIn(windowSizes), ::testing::Values(1.0)),
                         e2e::byNameAtScale);
// Empty on X11, which has no output scale.
INSTANTIATE_TEST_SUITE_P(ScaledWindowSizes, Resized,
                         ::testing::Combine(::testing::ValuesIn(windowSizes),
                                            ::testing::ValuesIn(e2e::scaledOutputs())),
                         e2e::byNameAtScale);

// Keys after a resize work on the resized projection.
TEST(ResizedWindow, TakesKeysWithTheNewFieldOfView) {
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  window.resize(1024, 1200);
  window.settle();
  window.tapKey(XK_Right, 10);
  window.tapKey(XK_Up, 5);
  window.tapKey(XK_equal, 3);
  const e2e::Image after = window.settle();
  e2e::expectPictureOf(after, startView.resized(1024, 1200).turned(10, 5).zoomed(3),
                       e2e::saveScreenshot(after, "resized-then-keys"));
}

// Through several sizes and back: the field of view is rescaled at every step, so it may come back
// a rounding off 30 degrees, and the picture nearly (not necessarily exactly) the start one.
TEST(ResizedWindow, ComesBackToTheStartPictureAtTheStartSize) {
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  const e2e::Image first = window.settle();
  testmodel::Camera view = startView;
  for (const auto& [width, height] : {std::pair{1024, 1200}, {640, 480}, {1500, 1100}, {1024, 786}}) {
    window.resize(width, height);
    window.settle();
    view = view.resized(width, height);
  }
  const e2e::Image back = window.settle();
  ASSERT_EQ(back.width, 1024);
  ASSERT_EQ(back.height, 786);
  const std::size_t differing = e2e::differingPixels(first, back);
  ::testing::Test::RecordProperty("differing_pixels", static_cast<int>(differing));
  EXPECT_LE(differing, edgeFlips) << "in " << e2e::toString(e2e::differenceBox(first, back));
  EXPECT_NEAR(view.fieldOfView, startView.fieldOfView, 1e-9);
  e2e::expectPictureOf(back, startView, e2e::saveScreenshot(back, "back"));
}

}  // namespace
