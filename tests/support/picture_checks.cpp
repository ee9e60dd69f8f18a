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

}  // namespace e2e
