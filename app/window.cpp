// GLFW start-up and shutdown for the one viewer window, and its input callbacks; every failure is
// said on stderr.
#include "app/window.h"

#include <GLFW/glfw3.h>

#include <cstdio>

#include "app/frame_pacing.h"
#include "app/input.h"
#include "app/viewer_state.h"
#include "gl/gl.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {
bool waylandClient = false;

void reportGlfwError(int code, const char* description) {
  std::fprintf(stderr, "quellmoor: GLFW error 0x%X: %s\n", static_cast<unsigned>(code), description);
}

#ifdef _WIN32
// GLFW loads XInput to look for game controllers and frees it again in glfwTerminate. Wine's XInput
// (wine 8) answers the first controller query by starting a thread of its own, and when freed it
// stops that thread by waiting for the thread's last signal, after which the thread still has to
// return through the DLL's code: freed and unmapped at once, the DLL can be gone before the thread
// is scheduled again, most often on a busy machine. The thread then faults, wine says so on stderr,
// and the viewer's own end races wine's ending of the faulted process, whose exit status is then that
// of a SIGKILL (137). A reference of the viewer's own, never given back, keeps XInput mapped until
// the process ends, which it would be anyway but for GLFW's free.
void keepXInputLoaded() { LoadLibraryW(L"xinput1_4.dll"); }
#endif
}  // namespace

bool startWindowSystem() {
  glfwSetErrorCallback(reportGlfwError);
#ifdef _WIN32
  keepXInputLoaded();
#endif
  if (glfwInit()) return true;
  std::fprintf(stderr, "quellmoor: the window system could not be initialised\n");
  return false;
}

GLFWwindow* createViewerWindow(int width, int height, const char* title) {
  // The viewer draws with OpenGL 4.5 entry points; the profile is left to the driver.
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
  GLFWwindow* window = glfwCreateWindow(width, height, title, nullptr, nullptr);
  if (!window) {
    std::fprintf(stderr, "quellmoor: no %d x %d window with an OpenGL 4.5 context could be created\n", width, height);
    return nullptr;
  }
  glfwMakeContextCurrent(window);
  return window;
}

bool loadOpenGl() {
  const int version = gladLoadGL(glfwGetProcAddress);
  if (version == 0) {
    std::fprintf(stderr, "quellmoor: the OpenGL entry points could not be loaded\n");
    return false;
  }
  const int major = GLAD_VERSION_MAJOR(version);
  const int minor = GLAD_VERSION_MINOR(version);
  if (major < 4 || (major == 4 && minor < 5)) {
    std::fprintf(stderr, "quellmoor: OpenGL 4.5 is needed, the driver offers %d.%d\n", major, minor);
    return false;
  }
  return true;
}

GLFWwindow* openViewerWindow() {
  if (!startWindowSystem()) return nullptr;
  GLFWwindow* window = createViewerWindow(viewerState.width, viewerState.height, "Quellmoor 9");
  if (!window || !loadOpenGl()) {
    glfwTerminate();
    return nullptr;
  }
#if QUELLMOOR_WAYLAND_CLIENT
  waylandClient = glfwGetPlatform() == GLFW_PLATFORM_WAYLAND;
#endif
  glfwSetFramebufferSizeCallback(window, onFramebufferResize);
  glfwSetKeyCallback(window, onKey);
  startFramePacing(window);
  return window;
}

bool isWaylandClient() { return waylandClient; }

WindowSize windowSizeFor(GLFWwindow* window, int framebufferWidth, int framebufferHeight) {
  // Elsewhere the window's size in screen coordinates is its framebuffer's in pixels. It is taken
  // from the event rather than asked for again: on X11 that is a round trip to the server, which in
  // a quick run of resizes can already answer with a later size than this event's.
  if (!waylandClient) return {framebufferWidth, framebufferHeight};
  // GLFW sets the window's size before it reports the framebuffer's (the size times the output's
  // scale), and asks no server for it.
  WindowSize size;
  glfwGetWindowSize(window, &size.width, &size.height);
  return size;
}

void closeViewerWindow(GLFWwindow* window) {
  glfwDestroyWindow(window);
  glfwTerminate();
}
