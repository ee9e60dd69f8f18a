// Checks a screenshot of the viewer's default view taken outside the suite (scripts/run.sh's, on a
// fresh machine) with the end-to-end tests' own picture checks against the GLM model.
// Usage: e2e_screenshot_check PICTURE.png|PICTURE.ppm [gtest flags]
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "tests/support/picture.h"
#include "tests/support/picture_checks.h"
#include "tests/support/wall_projection.h"

namespace {

std::string picturePath;

TEST(Screenshot, ShowsTheDefaultViewWhereTheModelPutsIt) {
  const e2e::Image picture = e2e::loadPicture(picturePath);
  const testmodel::Camera view;  // the viewer's start: elevation 15, azimuth 45, distance 300, 1024 x 786
  ASSERT_EQ(picture.width, view.width);
  ASSERT_EQ(picture.height, view.height);
  e2e::expectPictureOf(picture, view, picturePath);

  // The walls are grey under a white light; faces turned differently to it differ in shade.
  const e2e::WallShades shades = e2e::wallShades(picture);
  EXPECT_EQ(shades.coloured, 0u) << "wall pixels that are not grey; the first: " << shades.firstColoured;
  EXPECT_GE(shades.greys.size(), 2u) << "every visible face has the same shade";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " PICTURE.png|PICTURE.ppm [gtest flags]\n";
    return 2;
  }
  picturePath = argv[1];
  return RUN_ALL_TESTS();
}
