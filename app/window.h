// The viewer's window: GLFW start-up with its error reporting, the 4.5 context and its entry points,
// and the input callbacks that make it the viewer's.
#pragma once

#include <string>

struct GLFWwindow;

// Installs the error reporter and initialises GLFW; false (reported on stderr) on failure.
bool startWindowSystem();

// A window of width x height with a current OpenGL 4.5 context; null
// (reported on stderr) when it cannot be had.
GLFWwindow* createViewerWindow(int width, int height, const char* title);

// Resolves the OpenGL entry points of the current context and checks that it
// offers 4.5; false (reported on stderr) otherwise.
bool loadOpenGl();

// The viewer's start-up up to its scene, step by step: the window system, the viewer's window with
// its current 4.5 context, the entry points, the key and resize callbacks and the frame pacing
// (app/frame_pacing.h). Null when a step fails
// (reported on stderr), with GLFW terminated again.
GLFWwindow* openViewerWindow();

void closeViewerWindow(GLFWwindow* window);

enum class MessageKind { error, warning };

// Repeats what the viewer has just said on stderr in a message box titled "Quellmoor 9", with an
// error or a warning icon, and returns once the user has closed it. Only on Windows, and only where
// that stderr is a console the viewer's process has to itself; elsewhere it does nothing.
void repeatInMessageBox(MessageKind kind, const std::string& text);

// Whether the viewer's window is a native Wayland client's (GLFW 3.4 and later), known once
// openViewerWindow has made it.
bool isWaylandClient();

struct WindowSize {
  int width;
  int height;
};

// The viewer window's size in screen coordinates, the units a user sees and sets, when its
// framebuffer has the given size in pixels. The two differ on a scaled Wayland output (2048 x 1572
// pixels for a 1024 x 786 window at scale 2) and are the same everywhere else.
WindowSize windowSizeFor(GLFWwindow* window, int framebufferWidth, int framebufferHeight);
