// The picture the viewer starts with, against the walls' corners projected independently with GLM.
#include "tests/support/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/support/picture_checks.h"
#include "tests/support/viewer_window.h"
#include "tests/support/wall_model.h"
#include "tests/support/wall_projection.h"

namespace {

TEST(DefaultPicture, ShowsTheWallsWhereTheModelProjectsThem) {
  e2e::Viewer viewer(e2e::shippedViewer());
  const e2e::Image picture = viewer.window().settle();
  const std::string screenshot = e2e::saveScreenshot(picture, "default");
  EXPECT_FALSE(screenshot.empty());

  const testmodel::Camera view;  // elevation 15, azimuth 45, distance 300, field 30, 1024 x 786
  const e2e::PictureComparison comparison = e2e::expectPictureOf(picture, view, screenshot);
  ::testing::Test::RecordProperty("box_seen", e2e::toString(comparison.seen));
  ::testing::Test::RecordProperty("box_modelled", e2e::toString(comparison.modelled));
  ::testing::Test::RecordProperty("silhouette", e2e::toString(comparison.silhouette));
}

// The walls are grey (0.6, 0.6, 0.6) under a white light, so every wall pixel is a grey; the
// faces turned differently to the light must come out in different shades.
TEST(DefaultPicture, PaintsTheWallsInShadesOfGrey) {
  e2e::Viewer viewer(e2e::shippedViewer());
  const e2e::Image picture = viewer.window().settle();
  const e2e::WallShades wall = e2e::wallShades(picture);
  EXPECT_EQ(wall.coloured, 0u) << "first non-grey wall pixel " << wall.firstColoured;
  const std::map<int, std::size_t>& shades = wall.greys;
  ASSERT_GE(shades.size(), 2u) << "every visible face has the same shade";
  // The long sides fill most of the picture; by design they read back between 100 and 130.
  const auto widest =
      std::max_element(shades.begin(), shades.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  EXPECT_GE(widest->first, 100);
  EXPECT_LE(widest->first, 130);
}

}  // namespace
