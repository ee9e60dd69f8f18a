// Quellmoor 9: start-up, the frame loop and shutdown.
#include <GLFW/glfw3.h>

#include "app/scene.h"
#include "app/window.h"

int main() {
  // The window system, the window and its context, the OpenGL entry points, the input callbacks.
  GLFWwindow* window = openViewerWindow();
  if (!window) return 1;
  initScene();

  while (!glfwWindowShouldClose(window)) runFrame(window);

  closeViewerWindow(window);
  return 0;  // the model-matrix stack frees its last entry as the process exits
}
