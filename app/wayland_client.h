// The viewer as a native Wayland client (GLFW 3.4 on Linux, wayland_client.cpp): whether it is one,
// and what it checks itself around GLFW there. Elsewhere it is never one and has nothing to check.
#pragma once

#if QUELLMOOR_WAYLAND_CLIENT
// Before glfwInit: whether the compositor GLFW is about to choose offers no seat, without which
// GLFW 3.4's glfwInit crashes.
bool waylandSeatMissing();

// Once glfwInit has succeeded: notes whether GLFW chose Wayland.
void noteGlfwPlatform();

// Whether the viewer's window is a native Wayland client's, known once noteGlfwPlatform has run.
bool isWaylandClient();

// Once the loop has ended: whether the connection to the compositor is broken.
bool waylandConnectionBroken();
#else
inline bool waylandSeatMissing() { return false; }
inline void noteGlfwPlatform() {}
inline bool isWaylandClient() { return false; }
inline bool waylandConnectionBroken() { return false; }
#endif
