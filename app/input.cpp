// The key table and the resize rule, with the callbacks that resend the camera and projection and
// the read-back that catches up with a size no callback reported.
#include "app/input.h"

#include <GLFW/glfw3.h>

#include <cmath>

#include "app/viewer_state.h"
#include "app/window_size.h"
#include "gl/gl.h"
#include "render/camera.h"

namespace {
constexpr float orbitStepDegrees = 1.0f;
constexpr float zoomFactor = 1.05f;
}  // namespace

KeyOutcome applyKey(ViewerState& state, int key, int action) {
  if (action != GLFW_PRESS && action != GLFW_REPEAT) return KeyOutcome::nothing;
  switch (key) {
    case GLFW_KEY_MINUS: state.distance = state.distance * zoomFactor; break;
    case GLFW_KEY_EQUAL: state.distance = state.distance / zoomFactor; break;
    case GLFW_KEY_RIGHT: state.azimuth = state.azimuth + orbitStepDegrees; break;
    case GLFW_KEY_LEFT: state.azimuth = state.azimuth - orbitStepDegrees; break;
    case GLFW_KEY_DOWN: state.elevation = state.elevation - orbitStepDegrees; break;
    case GLFW_KEY_UP: state.elevation = state.elevation + orbitStepDegrees; break;
    case GLFW_KEY_ESCAPE: return KeyOutcome::quit;
    default: return KeyOutcome::nothing;
  }
  return KeyOutcome::viewChanged;
}

bool applyResize(ViewerState& state, int width, int height) {
  if (width < 1 || height < 1) return false;
  const float heightRatio = static_cast<float>(height) / static_cast<float>(state.height);
  const float halfAngle =
      static_cast<float>(std::atan(static_cast<double>(halfFieldTangent(state.fieldOfView) * heightRatio)));
  state.width = width;
  state.height = height;
  state.fieldOfView = (halfAngle + halfAngle) * degreesPerRadian;
  return true;
}

void onKey(GLFWwindow* window, int key, int /*scancode*/, int action, int /*mods*/) {
  switch (applyKey(viewerState, key, action)) {
    case KeyOutcome::viewChanged: updateView(); break;
    case KeyOutcome::quit: glfwSetWindowShouldClose(window, GLFW_TRUE); break;
    case KeyOutcome::nothing: break;
  }
}

void onFramebufferResize(GLFWwindow* window, int width, int height) {
  // The picture's scale is the one the user sees, so the rule counts the window's screen
  // coordinates; GL draws into the framebuffer's pixels, which on a scaled output are more.
  const WindowSize seen = windowSizeFor(window, width, height);
  if (!applyResize(viewerState, seen.width, seen.height)) return;
  updateProjection();
  glViewport(0, 0, width, height);
}

void listenToInput(GLFWwindow* window) {
  glfwSetFramebufferSizeCallback(window, onFramebufferResize);
  glfwSetKeyCallback(window, onKey);
}

void followFramebufferSize(GLFWwindow* window) {
  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  const WindowSize seen = windowSizeFor(window, width, height);
  // The window got the size it asked for, in pixels as in the desktop's units: the viewport the
  // context started with is the whole framebuffer, and the projection already fits it.
  if (seen == WindowSize{viewerState.width, viewerState.height} && seen == WindowSize{width, height}) return;
  onFramebufferResize(window, width, height);
}
