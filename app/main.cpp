// Quellmoor 9: start-up, the frame loop and shutdown.
#include <GLFW/glfw3.h>

#include "app/console.h"
#include "app/frame_pacing.h"
#include "app/input.h"
#include "app/scene.h"
#include "app/window.h"

int main() {
  writeUtf8OnConsole();  // before the first sentence
  // The window system, the window fitted to its screen with its context, the OpenGL entry points.
  GLFWwindow* window = openViewerWindow();
  if (!window) return 1;
  listenToInput(window);
  startFramePacing(window);
  initScene();
  followFramebufferSize(window);  // a size the window took before the callbacks were set

  while (!glfwWindowShouldClose(window)) runFrame(window);

  const bool lost = displayConnectionLost();  // rather than closed
  closeViewerWindow(window);
  return lost ? 1 : 0;  // the model-matrix stack frees its last entry as the process exits
}
