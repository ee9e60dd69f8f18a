// Quellmoor 9: start-up, the frame loop and shutdown.
#include <GLFW/glfw3.h>

#include "app/input.h"
#include "app/scene.h"
#include "app/viewer_state.h"
#include "app/window.h"

int main() {
  if (!startWindowSystem()) return 1;
  GLFWwindow* window = createViewerWindow(viewerState.width, viewerState.height, "Quellmoor 9");
  if (!window || !loadOpenGl()) {
    glfwTerminate();
    return 1;
  }
  glfwSetFramebufferSizeCallback(window, onFramebufferResize);
  glfwSetKeyCallback(window, onKey);
  initScene();

  while (!glfwWindowShouldClose(window)) runFrame(window);

  closeViewerWindow(window);
  return 0;  // the model-matrix stack frees its last entry as the process exits
}
