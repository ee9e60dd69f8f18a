// Where the walls should land on screen, worked out apart from the viewer: GLM's lookAt and
// perspective in double precision on the walls' world corners.
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "viewer_harness.h"

namespace e2e {

ViewParams ViewParams::turned(int right, int up) const {
  ViewParams next = *this;
  next.azimuth += right;
  next.elevation += up;
  return next;
}

ViewParams ViewParams::zoomed(int zoomIn) const {
  ViewParams next = *this;
  next.distance /= std::pow(1.05, zoomIn);
  return next;
}

ViewParams ViewParams::resized(int newWidth, int newHeight) const {
  ViewParams next = *this;
  const double halfTangent = std::tan(glm::radians(fieldOfView) / 2.0);
  next.fieldOfView = glm::degrees(2.0 * std::atan(halfTangent * newHeight / height));
  next.width = newWidth;
  next.height = newHeight;
  return next;
}

std::array<glm::dvec3, 16> wallCorners() {
  std::array<glm::dvec3, 16> corners;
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
  const glm::dvec3 eye = view.distance * glm::dvec3(std::sin(a) * std::cos(e), std::sin(e), std::cos(a) * std::cos(e));
  const glm::dmat4 camera = glm::lookAt(eye, glm::dvec3(0.0), glm::dvec3(0.0, 1.0, 0.0));
  const glm::dmat4 lens = glm::perspective(glm::radians(view.fieldOfView),
                                           static_cast<double>(view.width) / view.height, 0.1, 1000.0);
  const glm::dvec4 clip = lens * camera * glm::dvec4(world, 1.0);
  if (clip.w <= 0.0) throw HarnessError("a wall corner is behind the eye: the box model does not apply");
  const glm::dvec3 ndc = glm::dvec3(clip) / clip.w;
  // GL's window y grows upwards from the bottom edge; X's and the captures' grow downwards.
  return {(ndc.x + 1.0) * 0.5 * view.width, (1.0 - ndc.y) * 0.5 * view.height};
}

Box predictWallBox(const ViewParams& view) {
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
  return box.empty() ? Box{} : box;
}

}  // namespace e2e
