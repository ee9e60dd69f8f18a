// The GLM model of the walls (wall_projection.h) applied to window captures: where the walls should
// land in the window for a camera (testmodel::Camera, which also gives the camera a test expects
// after its keys and resizes), and how far a captured picture's silhouette is from the model's.
#pragma once

#include <array>
#include <cstddef>
#include <glm/glm.hpp>
#include <string>
#include <vector>

#include "tests/support/picture.h"
#include "tests/support/wall_projection.h"

namespace e2e {

// The 16 corners of the two walls in world coordinates.
std::array<glm::dvec3, 16> wallCorners();
// A world point in window pixels: x to the right, y downwards from the top edge (continuous,
// pixel (i, j) spans [i, i+1) x [j, j+1)). Throws HarnessError for a point behind the eye.
glm::dvec2 projectToWindow(const testmodel::Camera& view, const glm::dvec3& world);
// The pixels whose centres fall inside the projected corners' extent, clipped to the window.
Box predictWallBox(const testmodel::Camera& view);

// Each wall's outline on screen: the convex hull of its 8 projected corners, in window pixels. A
// box seen from outside covers exactly its hull (the open bottom changes nothing: the other five
// faces still cover it).
std::array<std::vector<glm::dvec2>, 2> wallOutlines(const testmodel::Camera& view);

// How a picture's non-sky pixels differ from the model's silhouette (pixels whose centres lie in
// either outline). A faithful picture differs only in pixels whose centres sit on an outline edge.
struct SilhouetteDifference {
  std::size_t modelled = 0;  // pixels the model covers
  std::size_t missing = 0;   // modelled, but sky in the picture
  std::size_t extra = 0;     // not modelled, but not sky in the picture
  double farthest = 0.0;     // largest distance of a differing pixel's centre from an outline edge, px
};
SilhouetteDifference compareSilhouette(const Image& picture, const testmodel::Camera& view);
std::string toString(const SilhouetteDifference& difference);

}  // namespace e2e
