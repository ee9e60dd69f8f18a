// How the Wayland sides of the harness hand what they queued to the compositor at once.
#pragma once

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>

namespace e2e {

// The socket's buffer is small: a run of keys fills it. Everything queued goes out now, waiting for
// room whenever the socket is full.
inline void flushFully(wl_display* display) {
  while (wl_display_flush(display) < 0 && errno == EAGAIN) {
    pollfd connection{wl_display_get_fd(display), POLLOUT, 0};
    ::poll(&connection, 1, 20);
  }
}

}  // namespace e2e
