// GLFW's start-up and shutdown for the one viewer window: the window system, the window with its
// OpenGL 4.5 context and entry points, the end of the loop and of the window system.
#pragma once

struct GLFWwindow;

// Installs the error reporter and initialises GLFW; false (reported on stderr) on failure.
bool startWindowSystem();

// A window of width x height in the desktop's units, opaque, with a current OpenGL 4.5 context;
// null (reported on stderr) when it cannot be had. Shown or not as the GLFW_VISIBLE hint says.
GLFWwindow* createViewerWindow(int width, int height, const char* title);

// Resolves the OpenGL entry points of the current context and checks that it
// offers 4.5; false (reported on stderr) otherwise.
bool loadOpenGl();

// The viewer's start-up up to its callbacks, step by step: the window system, the viewer's window
// with its current 4.5 context, named and given its icon for the desktop (desktop_identity.h), fitted
// into its monitor's work area before it is shown, and the entry points. Null when a step fails (reported on stderr,
// and in a message box on Windows), with GLFW terminated again.
GLFWwindow* openViewerWindow();

// Once the loop has ended: whether it ended because the connection to the display server broke
// rather than by a close request, said on stderr if so. (Xlib ends the process itself on a lost X
// server; only a Wayland client gets here with its connection gone.)
bool displayConnectionLost();

void closeViewerWindow(GLFWwindow* window);
