// The viewer's window: GLFW start-up with its error reporting, the 4.5 context and its entry points,
// and the input callbacks that make it the viewer's.
#pragma once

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
// its current 4.5 context, the entry points, the key and resize callbacks. Null when a step fails
// (reported on stderr), with GLFW terminated again.
GLFWwindow* openViewerWindow();

void closeViewerWindow(GLFWwindow* window);
