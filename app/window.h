// The viewer's window: GLFW start-up with its error reporting, the 4.5 context and its entry points.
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

void closeViewerWindow(GLFWwindow* window);
