// GLFW start-up and shutdown for the one viewer window, its size in the desktop's units, and every
// failure of the window system said on stderr.
#include "app/window.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/viewer_state.h"
#include "gl/gl.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#if QUELLMOOR_WAYLAND_CLIENT
#define GLFW_EXPOSE_NATIVE_WAYLAND
#include <GLFW/glfw3native.h>
#include <wayland-client.h>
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

#if QUELLMOOR_WAYLAND_CLIENT
// GLFW 3.4 takes it that every Wayland compositor offers a seat, and its glfwInit crashes on one
// that offers none (GLFW issue 2517, open upstream), as weston's headless backend, a kiosk or a
// remote session may. So the viewer asks the compositor GLFW is about to choose before GLFW does:
// an X11 session's X server when XDG_SESSION_TYPE says so, else whichever compositor answers.
void noteSeat(void* found, wl_registry* /*registry*/, uint32_t /*name*/, const char* interface, uint32_t /*version*/) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(found) = true;
}
void ignoreRemoval(void* /*found*/, wl_registry* /*registry*/, uint32_t /*name*/) {}

bool waylandSeatMissing() {
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if (session && std::strcmp(session, "x11") == 0 && std::getenv("DISPLAY")) return false;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  bool seat = false;
  static const wl_registry_listener listener = {noteSeat, ignoreRemoval};
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, &seat);
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return answered && !seat;
}

// GLFW closes its windows when the connection breaks, which the loop cannot tell from a close
// request. libwayland keeps the error that broke it, but only once it has read the end of the
// connection: when GLFW found the break by a write instead (EPIPE, which libwayland leaves for a
// read to find), no error is kept yet. A request written now finds the same, without waiting for
// the compositor to answer it.
bool waylandConnectionBroken(wl_display* display) {
  if (wl_display_get_error(display) != 0) return true;
  wl_callback* probe = wl_display_sync(display);
  const bool broken = wl_display_flush(display) < 0 && errno == EPIPE;
  wl_callback_destroy(probe);
  return broken;
}
#endif

// Before the window is first shown, so that it never appears at a size it cannot keep: a screen
// smaller than the window, or a desktop scale that makes it so, would otherwise have the window
// manager cut it down (X11) or leave it running off the screen (Windows) after the first frames.
void fitIntoWorkArea(GLFWwindow* window) {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (!monitor) return;
  ScreenBox workArea{};
  glfwGetMonitorWorkarea(monitor, &workArea.x, &workArea.y, &workArea.width, &workArea.height);
  FrameEdges frame{};
  glfwGetWindowFrameSize(window, &frame.left, &frame.top, &frame.right, &frame.bottom);
  WindowSize size{};
  glfwGetWindowSize(window, &size.width, &size.height);
  if (workArea.width < 1 || workArea.height < 1) return;
  if (const std::optional<ScreenBox> fitted = fittedInto(workArea, frame, size)) {
    glfwSetWindowSize(window, fitted->width, fitted->height);
    glfwSetWindowPos(window, fitted->x, fitted->y);
  }
}
}  // namespace

bool startWindowSystem() {
  glfwSetErrorCallback(reportGlfwError);
#ifdef _WIN32
  keepXInputLoaded();
#endif
#if QUELLMOOR_WAYLAND_CLIENT
  if (waylandSeatMissing()) {
    std::fprintf(stderr,
                 "quellmoor: the Wayland compositor offers no seat for keyboard and pointer, and GLFW cannot start "
                 "without one\n");
    return false;
  }
#endif
  if (!glfwInit()) {
    std::fprintf(stderr, "quellmoor: the window system could not be initialised\n");
    return false;
  }
#if QUELLMOOR_WAYLAND_CLIENT
  waylandClient = glfwGetPlatform() == GLFW_PLATFORM_WAYLAND;
#endif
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
  if (!waylandClient) glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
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
  // A Wayland client places and sizes nothing itself: there the compositor's size holds.
  const bool fitted = !waylandClient;
  if (fitted) glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = createViewerWindow(viewerState.width, viewerState.height, "Quellmoor 9");
  if (!window || !loadOpenGl()) {
    glfwTerminate();
    return nullptr;
  }
  if (fitted) {
    fitIntoWorkArea(window);
    glfwShowWindow(window);
  }
  return window;
}

bool displayConnectionLost() {
#if QUELLMOOR_WAYLAND_CLIENT
  if (waylandClient && waylandConnectionBroken(glfwGetWaylandDisplay())) {
    std::fprintf(stderr, "quellmoor: the connection to the Wayland compositor was lost\n");
    return true;
  }
#endif
  return false;
}

void closeViewerWindow(GLFWwindow* window) {
  glfwDestroyWindow(window);
  glfwTerminate();
}

bool isWaylandClient() { return waylandClient; }

std::optional<ScreenBox> fittedInto(const ScreenBox& workArea, const FrameEdges& frame, WindowSize size) {
  const int widest = workArea.width - frame.left - frame.right;
  const int tallest = workArea.height - frame.top - frame.bottom;
  if (size.width <= widest && size.height <= tallest) return std::nullopt;
  return ScreenBox{workArea.x + frame.left, workArea.y + frame.top, std::max(1, std::min(size.width, widest)),
                   std::max(1, std::min(size.height, tallest))};
}

WindowSize inDesktopUnits(int framebufferWidth, int framebufferHeight, float xScale, float yScale) {
  // A content scale of 1 (or none reported) leaves the pixels as they are, to the bit.
  const auto units = [](int pixels, float scale) {
    return scale > 0.0f && scale != 1.0f ? static_cast<int>(std::lround(pixels / static_cast<double>(scale))) : pixels;
  };
  return {units(framebufferWidth, xScale), units(framebufferHeight, yScale)};
}

WindowSize windowSizeFor(GLFWwindow* window, int framebufferWidth, int framebufferHeight) {
  // GLFW sets a Wayland window's size before it reports the framebuffer's (the size times the
  // output's scale), and asks no server for it.
  if (waylandClient) {
    WindowSize size;
    glfwGetWindowSize(window, &size.width, &size.height);
    return size;
  }
  // On X11 and Windows the window's size in screen coordinates is its framebuffer's in pixels, so the
  // desktop's units come from the content scale, which GLFW keeps without asking the server (the
  // window's size would be a round trip on X11, which in a quick run of resizes can already answer
  // with a later size than this event's).
  float xScale = 1.0f, yScale = 1.0f;
  glfwGetWindowContentScale(window, &xScale, &yScale);
  return inDesktopUnits(framebufferWidth, framebufferHeight, xScale, yScale);
}
