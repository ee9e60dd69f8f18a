// The walls' projection of wall_projection.h: GLM's lookAt and perspective on the boxes' corners.
#include "tests/support/wall_projection.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace testmodel {

// Models an orbiting camera and tells where it puts the walls in a window. The camera methods
// return changed copies and leave the original untouched. A box goes through its eight corners,
// each projected by the view and then the projection matrix, to a convex hull in window pixels.
// The two polygon tests at the end take such a hull and rely on its counter-clockwise order.
Camera Camera::turned(int right, int up) const {
  Camera next = *this;
  next.azimuth += right;
  next.elevation += up;
  return next;
}

Camera Camera::zoomed(int zoomIn) const {
  Camera next = *this;
  next.distance /= std::pow(1.05, zoomIn);
  return next;
}

Camera Camera::resized(int newWidth, int newHeight) const {
  Camera next = *this;
  const double halfTangent = std::tan(glm::radians(fieldOfView) / 2.0);
  // Keeps height / tan(field / 2) constant, which fixes the pixel scale: going from 786 to 1572
  // high doubles the tangent, so 30 degrees become about 56.4, not 60.
  next.fieldOfView = glm::degrees(2.0 * std::atan(halfTangent * newHeight / height));
  next.width = newWidth;
  next.height = newHeight;
  return next;
}

Camera Camera::inPixels(double scale, int pixelWidth, int pixelHeight) const {
  Camera next = *this;
  const double unitsHigh = pixelHeight / scale;
  // A whole number of units (always, at scale 1) keeps the field exactly: tan and atan need not
  // give it back to the last bit.
  if (unitsHigh != height) {
    const double halfTangent = std::tan(glm::radians(fieldOfView) / 2.0);
    next.fieldOfView = glm::degrees(2.0 * std::atan(halfTangent * unitsHigh / height));
  }
  next.width = pixelWidth;
  next.height = pixelHeight;
  return next;
}

std::array<WorldBox, 2> wallBoxes() {
  return {{{{-50.0, 0.0, 7.5}, {50.0, 12.0, 9.5}}, {{-50.0, 0.0, -9.5}, {50.0, 12.0, -7.5}}}};
}

std::array<glm::dvec3, 8> corners(const WorldBox& box) {
  std::array<glm::dvec3, 8> points;
  for (std::size_t i = 0; i < points.size(); ++i) {
    // The bits of i pick the sides: i = 5 (binary 101) takes high x, low y, high z.
    points[i] = {i & 1 ? box.high.x : box.low.x, i & 2 ? box.high.y : box.low.y, i & 4 ? box.high.z : box.low.z};
  }
  return points;
}

glm::dmat4 viewMatrix(const Camera& camera) {
  const double e = glm::radians(camera.elevation);
  const double a = glm::radians(camera.azimuth);
  const glm::dvec3 eye =
      camera.distance * glm::dvec3(std::sin(a) * std::cos(e), std::sin(e), std::cos(a) * std::cos(e));
  return glm::lookAt(eye, glm::dvec3(0.0), glm::dvec3(0.0, 1.0, 0.0));
}

glm::dmat4 projectionMatrix(const Camera& camera) {
  // Without the cast the aspect would be an integer division: 1024 / 786 would give 1.
  return glm::perspective(glm::radians(camera.fieldOfView), static_cast<double>(camera.width) / camera.height, 0.1,
                          1000.0);
}

std::optional<glm::dvec2> projectToWindow(const Camera& camera, const glm::dvec3& world, WindowY y) {
  const glm::dvec4 clip = projectionMatrix(camera) * viewMatrix(camera) * glm::dvec4(world, 1.0);
  // w is the depth in front of the eye; dividing by a negative one would mirror the point into
  // view.
  if (clip.w <= 0.0) return std::nullopt;
  const glm::dvec3 ndc = glm::dvec3(clip) / clip.w;
  const double x = (ndc.x + 1.0) * 0.5 * camera.width;
  return glm::dvec2(x, y == WindowY::down ? (1.0 - ndc.y) * 0.5 * camera.height : (ndc.y + 1.0) * 0.5 * camera.height);
}

std::optional<Polygon> projectedOutline(const Camera& camera, const WorldBox& box, WindowY y) {
  std::vector<glm::dvec2> points;
  for (const glm::dvec3& corner : corners(box)) {
    const std::optional<glm::dvec2> p = projectToWindow(camera, corner, y);
    if (!p) return std::nullopt;
    points.push_back(*p);
  }
  return convexHull(points);
}

double cross(const glm::dvec2& o, const glm::dvec2& a, const glm::dvec2& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Sorts its own copy of the points, which must not be empty: size() - 1 below would wrap around.
Polygon convexHull(std::vector<glm::dvec2> points) {
  std::sort(points.begin(), points.end(),
            [](const glm::dvec2& a, const glm::dvec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  // Room for both chains: each pass pushes a point at most once.
  Polygon hull(2 * points.size());
  std::size_t k = 0;
  for (const glm::dvec2& p : points) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  // The test decrements i first, so the pass starts at the last point but one; lower keeps it from
  // popping the finished lower chain.
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  // The way back ends on the starting point again, so the last entry is dropped: a square's 5
  // entries become 4.
  hull.resize(k - 1);
  return hull;
}

bool insideConvex(const Polygon& polygon, const glm::dvec2& p) {
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    // Inside is left of each edge; a zero cross product, on the edge's line, does not reject p.
    if (cross(polygon[i], polygon[(i + 1) % polygon.size()], p) < 0) return false;
  }
  return true;
}

double distanceToEdges(const Polygon& polygon, const glm::dvec2& p) {
  double nearest = HUGE_VAL;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const glm::dvec2 a = polygon[i];
    const glm::dvec2 ab = polygon[(i + 1) % polygon.size()] - a;
    // Clamping keeps the nearest point on the edge itself, not on its line beyond the ends.
    const double t = std::clamp(glm::dot(p - a, ab) / glm::dot(ab, ab), 0.0, 1.0);
    nearest = std::min(nearest, glm::length(p - (a + t * ab)));
  }
  return nearest;
}

}  // namespace testmodel
