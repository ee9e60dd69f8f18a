// What the benchmarks share: the viewer opened through the program's own start-up functions,
// the bare GLFW yardstick it is measured against, and readings of the process's memory.
#pragma once

#include <cstdint>

struct GLFWwindow;

// The viewer's own start-up, as app/main.cpp takes it up to its loop:
// openViewerWindow (app/window.h), the callbacks, the frame pacing, initScene and the read-back of
// the window's size. Null, after saying why on
// stderr, when a step fails, and also when the shader pair did not build,
// since a viewer without shading would make every figure meaningless.
GLFWwindow* openViewer();

// True when initScene built the shader pair; said on stderr otherwise.
bool viewerHasShading();

// The yardstick: the few OpenGL entry points a bare program needs, taken
// from the current context one by one (no loader).
struct BareGl {
  void (*clearColor)(float, float, float, float);
  void (*clear)(unsigned);
};
bool loadBareGl(BareGl& gl);

// A bare GLFW program's start-up: GLFW, a window of the viewer's size with a
// 4.5 context, its entry points and the viewer's sky colour. Null on failure.
GLFWwindow* openBare(BareGl& gl);

// A bare frame: clear colour and depth, present, handle the window's events.
void bareFrame(GLFWwindow* window, const BareGl& gl);

// A round trip to the X server: when it returns, the server has handled every
// request sent before it, the last presented frame's image included.
void waitForServer(GLFWwindow* window);

// Draws one viewer frame without presenting it and checks that the walls
// cover part of the middle row; false (said on stderr) when only sky is there.
bool viewerDrawsWalls();

// A field of /proc/self/status in KiB (VmRSS, VmHWM, ...); -1 if absent.
long statusKiB(const char* field);

// Resident KiB of the mappings of this executable's own file (code and data).
long ownImageRssKiB();

// Monotonic wall clock in nanoseconds.
std::int64_t nowNs();
