// Camera and projection from the viewer's state, in single precision with double-precision trigonometry.
#include "render/camera.h"

#include <cmath>

#include "app/viewer_state.h"
#include "gl/gl.h"

Vec3 eye;
const Vec3 centre = {0.0f, 0.0f, 0.0f};
Mat4 view;
Mat4 projection;

namespace {
float narrowedCos(float radians) { return static_cast<float>(std::cos(static_cast<double>(radians))); }
float narrowedSin(float radians) { return static_cast<float>(std::sin(static_cast<double>(radians))); }
}  // namespace

float halfFieldTangent(float fieldOfViewDegrees) {
  const float halfAngle = fieldOfViewDegrees * 0.5f * radiansPerDegree;
  return static_cast<float>(std::tan(static_cast<double>(halfAngle)));
}

Vec3 eyePosition(float elevationDegrees, float azimuthDegrees, float distance, const Vec3& centre) {
  const float e = elevationDegrees * radiansPerDegree;
  const float a = azimuthDegrees * radiansPerDegree;
  const float ce = narrowedCos(e);
  const float se = narrowedSin(e);
  const float sa = narrowedSin(a);
  const float ca = narrowedCos(a);
  return {distance * (sa * ce) + centre.x, distance * se + centre.y, distance * (ca * ce) + centre.z};
}

Mat4 perspectiveProjection(float fieldOfViewDegrees, int width, int height) {
  const float f = 1.0f / halfFieldTangent(fieldOfViewDegrees);
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  Mat4 p{};
  p[0] = f / aspect;
  p[5] = f;
  p[10] = (farPlane + nearPlane) / (nearPlane - farPlane);
  p[11] = -1.0f;
  p[14] = 2.0f * farPlane * nearPlane / (nearPlane - farPlane);
  return p;
}

// Without a program in use (the shader pair could not be built) GL rejects every glUniform*, even to
// location -1, so the camera and projection are then computed and kept but not sent.
void updateView() {
  eye = eyePosition(viewerState.elevation, viewerState.azimuth, viewerState.distance, centre);
  view = lookAt(eye, centre, viewerState.up);
  if (sceneHandles.program == 0) return;
  glUniformMatrix4fv(sceneHandles.viewLocation, 1, GL_FALSE, view.m);
  glUniform3fv(sceneHandles.eyeLocation, 1, &eye.x);
}

void updateProjection() {
  projection = perspectiveProjection(viewerState.fieldOfView, viewerState.width, viewerState.height);
  if (sceneHandles.program == 0) return;
  glUniformMatrix4fv(sceneHandles.projLocation, 1, GL_FALSE, projection.m);
}
