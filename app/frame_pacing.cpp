// When the frame loop draws: never while the window is minimised, and as a Wayland client paced by
// the compositor's frame callbacks, waited for with a time limit.
#include "app/frame_pacing.h"

#include <GLFW/glfw3.h>

#include "app/wayland_client.h"

#if QUELLMOOR_WAYLAND_CLIENT
#define GLFW_EXPOSE_NATIVE_WAYLAND
#include <GLFW/glfw3native.h>
#include <wayland-client.h>
#endif

namespace {
// Set by GLFW's iconify callback: on X11 from the window manager's WM_STATE, on Windows from
// WM_SIZE. A Wayland client is never told, and a hidden one is handled by the frame callbacks below.
bool minimised = false;

void onIconify(GLFWwindow* /*window*/, int iconified) { minimised = iconified == GLFW_TRUE; }

#if QUELLMOOR_WAYLAND_CLIENT
// With a swap interval of 1 Mesa's EGL waits inside the swap for the compositor's frame callback,
// and a compositor sends those only to surfaces it shows: a window on another workspace, or
// minimised, would stop in glfwSwapBuffers, reading no events, deaf to a close request and to the
// compositor's pings. So the viewer swaps without waiting and asks for the callback itself, on
// GLFW's own event queue, which makes its arrival one of the events that end a GLFW wait.
//
// How long a frame waits for its callback before the next one is drawn anyway: no compositor is
// bound to send it, and a hidden window then draws one frame a second, a few milliseconds of a
// core, instead of none at all while its events are read.
constexpr double frameShownLimitSeconds = 1.0;

wl_callback* frameShown = nullptr;  // the callback asked for and not yet sent

void onFrameShown(void* /*data*/, wl_callback* callback, uint32_t /*time*/) {
  wl_callback_destroy(callback);
  frameShown = nullptr;
}
const wl_callback_listener frameShownListener = {onFrameShown};
#endif
}  // namespace

void startFramePacing(GLFWwindow* window) {
  glfwSetWindowIconifyCallback(window, onIconify);
#if QUELLMOOR_WAYLAND_CLIENT
  if (isWaylandClient()) glfwSwapInterval(0);
#endif
}

void askWhenFrameShown([[maybe_unused]] GLFWwindow* window) {
#if QUELLMOOR_WAYLAND_CLIENT
  // One callback at a time: one still waiting (the last wait gave up on it) comes with the next
  // frame the compositor shows, which is what the loop wants to know.
  if (!isWaylandClient() || frameShown) return;
  frameShown = wl_surface_frame(glfwGetWaylandWindow(window));
  wl_callback_add_listener(frameShown, &frameShownListener, nullptr);
#endif
}

void waitForNextFrame(GLFWwindow* window) {
  // A restore, a key or a close request ends each wait; a restore is followed by a frame at once.
  while (minimised && !glfwWindowShouldClose(window)) glfwWaitEvents();
#if QUELLMOOR_WAYLAND_CLIENT
  const double giveUpAt = glfwGetTime() + frameShownLimitSeconds;
  while (frameShown && !glfwWindowShouldClose(window)) {
    const double left = giveUpAt - glfwGetTime();
    if (left <= 0) break;
    glfwWaitEventsTimeout(left);
  }
#endif
}
