// The shared picture check of picture_checks.h.
#include "tests/support/picture_checks.h"

#include <gtest/gtest.h>

namespace e2e {

PictureComparison expectPictureOf(const Image& picture, const testmodel::Camera& view, const std::string& where) {
  PictureComparison comparison{nonSkyBox(picture), predictWallBox(view), {}};
  EXPECT_LE(largestEdgeDifference(comparison.seen, comparison.modelled), boxTolerance)
      << "seen " << toString(comparison.seen) << ", modelled " << toString(comparison.modelled) << " (" << where << ")";
  comparison.silhouette = compareSilhouette(picture, view);
  EXPECT_LE(comparison.silhouette.farthest, outlineTolerance)
      << toString(comparison.silhouette) << " (" << where << ")";
  return comparison;
}

WallShades wallShades(const Image& picture) {
  WallShades shades;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const Rgb p = picture.at(x, y);
      if (p == sky) continue;
      if (p.r == p.g && p.g == p.b) {
        ++shades.greys[p.r];
      } else if (shades.coloured++ == 0) {
        shades.firstColoured = toString(p) + " at " + std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  return shades;
}

}  // namespace e2e
