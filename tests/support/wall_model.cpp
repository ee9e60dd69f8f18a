// Where the walls should land on screen, worked out apart from the viewer: GLM's lookAt and
// perspective in double precision on the walls' world corners (tests/support/wall_projection.h).
#include "tests/support/wall_model.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "tests/support/harness_error.h"
#include "tests/support/wall_projection.h"

namespace e2e {

namespace {
const char* const behindTheEye = "a wall corner is behind the eye: the box model does not apply";
}  // namespace

// Two walls of eight corners fill the array in wall order, the first wall in 0 to 7 and the second
// in 8 to 15. The index is not checked against the size, so wallBoxes and corners must together
// give 16 points.
std::array<glm::dvec3, 16> wallCorners() {
  std::array<glm::dvec3, 16> all;
  std::size_t i = 0;
  for (const testmodel::WorldBox& wall : testmodel::wallBoxes())
    for (const glm::dvec3& corner : testmodel::corners(wall)) all[i++] = corner;
  return all;
}

// Turns the empty result for a point behind the eye into an exception, so predictWallBox needs no
// check of its own and one such corner ends its whole prediction.
glm::dvec2 projectToWindow(const testmodel::Camera& view, const glm::dvec3& world) {
  // Rows from the top, as the captures have them.
  const std::optional<glm::dvec2> p = testmodel::projectToWindow(view, world, testmodel::WindowY::down);
  if (!p) throw HarnessError(behindTheEye);
  return *p;
}

// Takes the extent of all 16 projected corners, both walls together. Both edges of the box are
// included: for x from 10.2 to 20.4 the columns run from ceil(9.7) = 10 to floor(19.9) = 19.
Box predictWallBox(const testmodel::Camera& view) {
  // Starting from the infinities lets the first corner set all four edges.
  double left = HUGE_VAL, right = -HUGE_VAL, top = HUGE_VAL, bottom = -HUGE_VAL;
  for (const glm::dvec3& corner : wallCorners()) {
    const glm::dvec2 p = projectToWindow(view, corner);
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  // A pixel is drawn when its centre (i + 0.5) lies inside the primitive.
  Box box{static_cast<int>(std::ceil(left - 0.5)), static_cast<int>(std::ceil(top - 0.5)),
          static_cast<int>(std::floor(right - 0.5)), static_cast<int>(std::floor(bottom - 0.5))};
  box.left = std::max(box.left, 0);
  box.top = std::max(box.top, 0);
  box.right = std::min(box.right, view.width - 1);
  box.bottom = std::min(box.bottom, view.height - 1);
  // Walls wholly outside the window leave edges that have crossed after clipping; every such
  // result becomes the same default Box.
  return box.empty() ? Box{} : box;
}

std::array<std::vector<glm::dvec2>, 2> wallOutlines(const testmodel::Camera& view) {
  const std::array<testmodel::WorldBox, 2> walls = testmodel::wallBoxes();
  std::array<std::vector<glm::dvec2>, 2> outlines;
  for (std::size_t wall = 0; wall < 2; ++wall) {
    std::optional<testmodel::Polygon> outline =
        testmodel::projectedOutline(view, walls[wall], testmodel::WindowY::down);
    if (!outline) throw HarnessError(behindTheEye);
    outlines[wall] = std::move(*outline);
  }
  return outlines;
}

SilhouetteDifference compareSilhouette(const Image& picture, const testmodel::Camera& view) {
  // Must come first: the loops compare picture and model pixel by pixel at the same coordinates,
  // which means nothing if the sizes differ.
  if (picture.width != view.width || picture.height != view.height) {
    throw HarnessError("the picture is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                       ", the model's window " + std::to_string(view.width) + " x " + std::to_string(view.height));
  }
  const std::array<std::vector<glm::dvec2>, 2> outlines = wallOutlines(view);
  const std::vector<bool> seen = nonSkyMask(picture);
  SilhouetteDifference difference;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const glm::dvec2 centre(x + 0.5, y + 0.5);
      // A pixel inside both outlines, where one wall hides part of the other, counts once.
      const bool modelled =
          testmodel::insideConvex(outlines[0], centre) || testmodel::insideConvex(outlines[1], centre);
      const bool drawn = seen[static_cast<std::size_t>(y) * picture.width + x];
      difference.modelled += modelled ? 1 : 0;
      // Pixels that agree skip the distance work, and farthest stays 0 when all of them do.
      if (modelled == drawn) continue;
      ++(modelled ? difference.missing : difference.extra);
      // The nearer wall counts: a differing pixel 0.4 px from one outline and 30 px from the other
      // adds 0.4, so an error at one wall's edge is not measured from the other wall.
      difference.farthest = std::max(difference.farthest, std::min(testmodel::distanceToEdges(outlines[0], centre),
                                                                   testmodel::distanceToEdges(outlines[1], centre)));
    }
  }
  return difference;
}

std::string toString(const SilhouetteDifference& difference) {
  return std::to_string(difference.modelled) + " px modelled, " + std::to_string(difference.missing) + " missing, " +
         std::to_string(difference.extra) + " extra, farthest " + std::to_string(difference.farthest) +
         " px from an edge";
}

}  // namespace e2e
