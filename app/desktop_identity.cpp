// What tells a Linux desktop which program the viewer's window is: the desktop entry's id as the
// Wayland app_id and the X11 class, and the icon on the window itself.
#include "app/desktop_identity.h"

#include <GLFW/glfw3.h>

#include "app/wayland_client.h"
#include "app/window_icon_pixels.h"

void nameWindowForDesktop() {
  // The desktop matches a window to its entry by these: GNOME's and KDE's docks, task bars and
  // window switchers then show the entry's name and icon. GLFW would take the class from the title.
#ifdef GLFW_WAYLAND_APP_ID  // GLFW 3.4 on
  glfwWindowHintString(GLFW_WAYLAND_APP_ID, QUELLMOOR_DESKTOP_ID);
#endif
  glfwWindowHintString(GLFW_X11_CLASS_NAME, QUELLMOOR_DESKTOP_ID);
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, QUELLMOOR_DESKTOP_ID);
}

void showWindowIcon(GLFWwindow* window) {
  // A Wayland client has no icon of its own to set (GLFW would report GLFW_FEATURE_UNAVAILABLE):
  // the compositor takes it from the entry its app_id names.
  if (isWaylandClient()) return;
  GLFWimage images[windowIconImageCount];
  for (int i = 0; i < windowIconImageCount; ++i) {
    // GLFW copies the pixels and never writes them.
    images[i] = {windowIconImages[i].size, windowIconImages[i].size,
                 const_cast<unsigned char*>(windowIconImages[i].rgba)};
  }
  glfwSetWindowIcon(window, windowIconImageCount, images);
}
