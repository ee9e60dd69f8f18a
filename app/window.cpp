// GLFW's start-up and shutdown for the one viewer window: the window system, the window with its
// OpenGL 4.5 context and entry points, the end of the loop and of the window system.
#include "app/window.h"

#include <GLFW/glfw3.h>

#include <cstdio>

#include "app/desktop_identity.h"
#include "app/failure_report.h"
#include "app/title_bar.h"
#include "app/viewer_state.h"
#include "app/wayland_client.h"
#include "app/window_size.h"
#include "app/xinput_hold.h"
#include "gl/gl.h"

namespace {
// The start has failed: what it said on stderr goes into the box too, once GLFW is gone.
GLFWwindow* failedStart() {
  reportFailedStart();
  return nullptr;
}
}  // namespace

bool startWindowSystem() {
  glfwSetErrorCallback(reportGlfwError);
  keepXInputLoaded();
  if (waylandSeatMissing()) {
    say("quellmoor: the Wayland compositor offers no seat for keyboard and pointer, and GLFW cannot start without "
        "one");
    return false;
  }
  if (!glfwInit()) {
    say("quellmoor: the window system could not be initialised");
    return false;
  }
  noteGlfwPlatform();
  return true;
}

GLFWwindow* createViewerWindow(int width, int height, const char* title) {
  // The viewer draws with OpenGL 4.5 entry points; the profile is left to the driver.
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
  // The sky is cleared with alpha 0: into a framebuffer with an alpha channel that is a hole a
  // compositor shows whatever lies behind through, and a screenshot keeps.
  glfwWindowHint(GLFW_ALPHA_BITS, 0);
  // The size is in the desktop's units: on Windows and X11 a scaled desktop (125 %, 150 %) has more
  // pixels to the unit, which GLFW counts in when asked to; a Wayland compositor scales by itself.
  if (!isWaylandClient()) glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(width, height, title, nullptr, nullptr);
  if (!window) {
    say("quellmoor: no %d x %d window with an OpenGL 4.5 context could be created", width, height);
    return nullptr;
  }
  glfwMakeContextCurrent(window);
  return window;
}

bool loadOpenGl() {
  const int version = gladLoadGL(glfwGetProcAddress);
  if (version == 0) {
    say("quellmoor: the OpenGL entry points could not be loaded");
    return false;
  }
  const int major = GLAD_VERSION_MAJOR(version);
  const int minor = GLAD_VERSION_MINOR(version);
  if (major < 4 || (major == 4 && minor < 5)) {
    say("quellmoor: OpenGL 4.5 is needed, the driver offers %d.%d", major, minor);
    return false;
  }
  return true;
}

GLFWwindow* openViewerWindow() {
  if (!startWindowSystem()) return failedStart();
  // A Wayland client places and sizes nothing itself: there the compositor's size holds.
  const bool fitted = !isWaylandClient();
  if (fitted) glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  nameWindowForDesktop();
  GLFWwindow* window = createViewerWindow(viewerState.width, viewerState.height, "Quellmoor 9");
  if (!window || !loadOpenGl()) {
    glfwTerminate();
    return failedStart();
  }
  showWindowIcon(window);
  if (fitted) {
    fitIntoWorkArea(window);
    matchTitleBarToAppTheme(window);  // on Windows, drawn as asked from its first showing
    glfwShowWindow(window);
  }
  startSucceeded();
  return window;
}

bool displayConnectionLost() {
  if (isWaylandClient() && waylandConnectionBroken()) {
    std::fprintf(stderr, "quellmoor: the connection to the Wayland compositor was lost\n");
    return true;
  }
  return false;
}

void closeViewerWindow(GLFWwindow* window) {
  glfwDestroyWindow(window);
  glfwTerminate();
}
