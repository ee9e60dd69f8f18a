// The shared picture check of picture_checks.h.
#include "tests/support/picture_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/desktop_scale.h"

namespace e2e {

PictureComparison expectPictureOf(const Image& picture, const testmodel::Camera& view, const std::string& where) {
  // The size is converted first, so both tolerances count the picture's own pixels whatever the
  // desktop's scale.
  return expectPictureOfDrawn(picture, inPicturePixels(view, picture), where);
}

PictureComparison expectPictureOfDrawn(const Image& picture, const testmodel::Camera& drawn, const std::string& where) {
  // A picture of nothing but sky gives an empty box; against a model with a wall the edge
  // difference is then INT_MAX, so the check cannot pass on a blank window.
  PictureComparison comparison{nonSkyBox(picture), predictWallBox(drawn), {}};
  EXPECT_LE(largestEdgeDifference(comparison.seen, comparison.modelled), boxTolerance)
      << "seen " << toString(comparison.seen) << ", modelled " << toString(comparison.modelled) << " (" << where << ")";
  comparison.silhouette = compareSilhouette(picture, drawn);
  EXPECT_LE(comparison.silhouette.farthest, outlineTolerance)
      << toString(comparison.silhouette) << " (" << where << ")";
  return comparison;
}

OutputResolution expectDrawnAtOutputResolution(const Image& outputPixels, const testmodel::Camera& view, double scale,
                                               const std::string& where) {
  OutputResolution seen;
  seen.width = outputPixels.width;
  seen.height = outputPixels.height;
  testmodel::Camera atOutput = view;
  // Only the size is scaled, and halves round away from zero: a view 1023 wide at 1.5 is 1534.5,
  // so 1535 output pixels are expected.
  atOutput.width = static_cast<int>(std::lround(view.width * scale));
  atOutput.height = static_cast<int>(std::lround(view.height * scale));
  EXPECT_EQ(seen.width, atOutput.width) << where;
  EXPECT_EQ(seen.height, atOutput.height) << where;
  // The mismatch is already reported; the silhouette and both counts keep their defaults in what
  // is returned.
  if (seen.width != atOutput.width || seen.height != atOutput.height) return seen;

  seen.silhouette = compareSilhouette(outputPixels, atOutput);
  EXPECT_LE(seen.silhouette.farthest, outlineTolerance) << "at " << atOutput.width << " x " << atOutput.height << ": "
                                                        << toString(seen.silhouette) << " (" << where << ")";

  // Each output pixel lies in the window pixel under its centre, as the window captures take it.
  const std::vector<bool> wall = nonSkyMask(outputPixels);
  std::vector<unsigned char> kinds(static_cast<std::size_t>(view.width) * view.height, 0);  // 1 sky, 2 wall
  for (int y = 0; y < seen.height; ++y) {
    // At 1.5, output rows 0, 1 and 2 have their centres at 0.33, 1 and 1.67, so they fall in
    // window rows 0, 1 and 1. The clamp serves sizes that were rounded up: the last of 1535 pixels
    // would land on 1023, one past the end.
    const int row = std::min(view.height - 1, static_cast<int>((y + 0.5) / scale));
    for (int x = 0; x < seen.width; ++x) {
      const int column = std::min(view.width - 1, static_cast<int>((x + 0.5) / scale));
      // The bits gather over a window pixel's output pixels, so 3 means that it holds both sky and
      // wall.
      kinds[static_cast<std::size_t>(row) * view.width + column] |=
          wall[static_cast<std::size_t>(y) * seen.width + x] ? 2 : 1;
    }
  }
  for (const unsigned char kind : kinds) seen.splitWindowPixels += kind == 3 ? 1 : 0;
  seen.blended = wallShades(outputPixels).coloured;
  // At scale 1 each window pixel has a single output pixel and none can be split, so this
  // expectation needs a scale above 1.
  EXPECT_GT(seen.splitWindowPixels, 0u) << "no edge cuts through a window pixel (" << where << ")";
  EXPECT_EQ(seen.blended, 0u) << "pixels that blend sky and wall: " << wallShades(outputPixels).firstColoured << " ("
                              << where << ")";
  return seen;
}

WallShades wallShades(const Image& picture) {
  WallShades shades;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const Rgb p = picture.at(x, y);
      // Sky goes first: its channels differ, so it would otherwise count as coloured.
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
