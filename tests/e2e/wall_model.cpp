// Where the walls should land on screen, worked out apart from the viewer: GLM's lookAt and
// perspective in double precision on the walls' world corners.
#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "viewer_harness.h"

namespace e2e {

// Predicts where the two walls appear in the window for a given view and measures how far a
// captured picture departs from that. World corners pass through projectToWindow, and from the
// resulting points predictWallBox takes a bounding box and wallOutlines one convex outline per
// wall. compareSilhouette then tests each pixel centre against those outlines. The ViewParams
// methods return changed copies, so calls can be chained from one starting view.
ViewParams ViewParams::turned(int right, int up) const {
  ViewParams next = *this;
  next.azimuth += right;
  next.elevation += up;
  return next;
}

ViewParams ViewParams::zoomed(int zoomIn) const {
  ViewParams next = *this;
  // Each step divides the distance by 1.05, so 300 becomes about 272.1 after two steps; a negative
  // count moves the eye away.
  next.distance /= std::pow(1.05, zoomIn);
  return next;
}

ViewParams ViewParams::resized(int newWidth, int newHeight) const {
  ViewParams next = *this;
  const double halfTangent = std::tan(glm::radians(fieldOfView) / 2.0);
  // Keeps the tangent of the half angle proportional to the height, so a wall keeps its size in
  // pixels: 30 degrees at height 786 becomes about 56.4 at 1572.
  next.fieldOfView = glm::degrees(2.0 * std::atan(halfTangent * newHeight / height));
  next.width = newWidth;
  next.height = newHeight;
  return next;
}

std::array<glm::dvec3, 16> wallCorners() {
  std::array<glm::dvec3, 16> corners;
  // z varies slowest, so indices 0 to 7 are the wall at positive z and 8 to 15 the other;
  // wallOutlines slices the array on that order.
  std::size_t i = 0;
  for (const double zNear : {7.5, -9.5})  // each wall is 2 thick: z 7.5..9.5 and -9.5..-7.5
    for (const double z : {zNear, zNear + 2.0})
      for (const double y : {0.0, 12.0})
        for (const double x : {-50.0, 50.0}) corners[i++] = {x, y, z};
  return corners;
}

glm::dvec2 projectToWindow(const ViewParams& view, const glm::dvec3& world) {
  const double e = glm::radians(view.elevation);
  const double a = glm::radians(view.azimuth);
  // Azimuth 0 looks from +z and 90 from +x. Distance 300, azimuth 45 and elevation 15 put the eye
  // near (204.9, 77.6, 204.9).
  const glm::dvec3 eye = view.distance * glm::dvec3(std::sin(a) * std::cos(e), std::sin(e), std::cos(a) * std::cos(e));
  const glm::dmat4 camera = glm::lookAt(eye, glm::dvec3(0.0), glm::dvec3(0.0, 1.0, 0.0));
  const glm::dmat4 lens = glm::perspective(glm::radians(view.fieldOfView),
                                           static_cast<double>(view.width) / view.height, 0.1, 1000.0);
  const glm::dvec4 clip = lens * camera * glm::dvec4(world, 1.0);
  // w is the depth in front of the eye; dividing by a negative one would mirror the point, by zero
  // give no finite position.
  if (clip.w <= 0.0) throw HarnessError("a wall corner is behind the eye: the box model does not apply");
  const glm::dvec3 ndc = glm::dvec3(clip) / clip.w;
  // GL's window y grows upwards from the bottom edge; X's and the captures' grow downwards.
  return {(ndc.x + 1.0) * 0.5 * view.width, (1.0 - ndc.y) * 0.5 * view.height};
}

Box predictWallBox(const ViewParams& view) {
  // Projection keeps a box in front of the eye convex, so its extremes lie at corners.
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
  // Bounds are inclusive pixel indices: edges at 10.2 and 20.2 give 10 and 19, whose centres 10.5
  // and 19.5 lie between them.
  box.left = std::max(box.left, 0);
  box.top = std::max(box.top, 0);
  box.right = std::min(box.right, view.width - 1);
  box.bottom = std::min(box.bottom, view.height - 1);
  return box.empty() ? Box{} : box;
}

namespace {
// Twice the signed area of triangle o, a, b: positive when the turn runs from +x towards +y, zero
// when the points are collinear.
double cross(const glm::dvec2& o, const glm::dvec2& a, const glm::dvec2& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Andrew's monotone chain.
std::vector<glm::dvec2> convexHull(std::vector<glm::dvec2> points) {
  std::sort(points.begin(), points.end(),
            [](const glm::dvec2& a, const glm::dvec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  std::vector<glm::dvec2> hull(2 * points.size());
  std::size_t k = 0;
  // Popping on zero as well drops duplicate and collinear points, so no hull edge has zero length.
  for (const glm::dvec2& p : points) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  // Walks back from the second-last point, as the last is already in the hull; `lower` stops the
  // pops from eating into the first chain.
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  // The second chain ends on the starting point again, so that repeat is cut off.
  hull.resize(k - 1);
  return hull;
}

// Relies on convexHull's winding, which puts the interior on the positive side of each edge;
// points on an edge count as inside.
bool inside(const std::vector<glm::dvec2>& hull, const glm::dvec2& p) {
  for (std::size_t i = 0; i < hull.size(); ++i) {
    if (cross(hull[i], hull[(i + 1) % hull.size()], p) < 0) return false;
  }
  return true;
}

double distanceToEdges(const std::vector<glm::dvec2>& hull, const glm::dvec2& p) {
  double nearest = HUGE_VAL;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const glm::dvec2 a = hull[i];
    const glm::dvec2 ab = hull[(i + 1) % hull.size()] - a;
    // Clamping keeps the nearest point on the segment: for an edge (0,0) to (10,0) and p (13,4), t
    // falls from 1.3 to 1 and the distance is 5.
    const double t = std::clamp(glm::dot(p - a, ab) / glm::dot(ab, ab), 0.0, 1.0);
    nearest = std::min(nearest, glm::length(p - (a + t * ab)));
  }
  return nearest;
}
}  // namespace

std::array<std::vector<glm::dvec2>, 2> wallOutlines(const ViewParams& view) {
  const std::array<glm::dvec3, 16> corners = wallCorners();
  std::array<std::vector<glm::dvec2>, 2> outlines;
  for (std::size_t wall = 0; wall < 2; ++wall) {
    std::vector<glm::dvec2> points;
    for (std::size_t i = 8 * wall; i < 8 * wall + 8; ++i) points.push_back(projectToWindow(view, corners[i]));
    outlines[wall] = convexHull(points);
  }
  return outlines;
}

SilhouetteDifference compareSilhouette(const Image& picture, const ViewParams& view) {
  // The mask is indexed with the picture's width and the outlines are in the view's pixels, so
  // both sizes must agree.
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
      const bool modelled = inside(outlines[0], centre) || inside(outlines[1], centre);
      const bool drawn = seen[static_cast<std::size_t>(y) * picture.width + x];
      // Counted before the skip below, so this total includes pixels that match.
      difference.modelled += modelled ? 1 : 0;
      if (modelled == drawn) continue;
      ++(modelled ? difference.missing : difference.extra);
      // Takes the nearer outline, even where that edge is hidden behind the other wall.
      difference.farthest = std::max(
          difference.farthest, std::min(distanceToEdges(outlines[0], centre), distanceToEdges(outlines[1], centre)));
    }
  }
  return difference;
}

std::string toString(const SilhouetteDifference& difference) {
  return std::to_string(difference.modelled) + " px modelled, " + std::to_string(difference.missing) +
         " missing, " + std::to_string(difference.extra) + " extra, farthest " +
         std::to_string(difference.farthest) + " px from an edge";
}

}  // namespace e2e
