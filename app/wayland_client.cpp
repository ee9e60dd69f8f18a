// The viewer as a native Wayland client (GLFW 3.4 on Linux): whether it is one, and what it checks
// itself around GLFW there, a seat before GLFW starts and a broken connection after the loop.
#include "app/wayland_client.h"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WAYLAND
#include <GLFW/glfw3native.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
bool waylandClient = false;

void noteSeat(void* found, wl_registry* /*registry*/, uint32_t /*name*/, const char* interface, uint32_t /*version*/) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(found) = true;
}
void ignoreRemoval(void* /*found*/, wl_registry* /*registry*/, uint32_t /*name*/) {}
}  // namespace

// GLFW 3.4 takes it that every Wayland compositor offers a seat, and its glfwInit crashes on one
// that offers none (GLFW issue 2517, open upstream), as weston's headless backend, a kiosk or a
// remote session may. So the viewer asks the compositor GLFW is about to choose before GLFW does:
// an X11 session's X server when XDG_SESSION_TYPE says so, else whichever compositor answers.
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

void noteGlfwPlatform() { waylandClient = glfwGetPlatform() == GLFW_PLATFORM_WAYLAND; }

bool isWaylandClient() { return waylandClient; }

// GLFW closes its windows when the connection breaks, which the loop cannot tell from a close
// request. libwayland keeps the error that broke it, but only once it has read the end of the
// connection: when GLFW found the break by a write instead (EPIPE, which libwayland leaves for a
// read to find), no error is kept yet. A request written now finds the same, without waiting for
// the compositor to answer it.
bool waylandConnectionBroken() {
  wl_display* display = glfwGetWaylandDisplay();
  if (wl_display_get_error(display) != 0) return true;
  wl_callback* probe = wl_display_sync(display);
  const bool broken = wl_display_flush(display) < 0 && errno == EPIPE;
  wl_callback_destroy(probe);
  return broken;
}
