// The viewer's window: GLFW start-up with its error reporting, the 4.5 context and its entry points,
// the window's size in the desktop's units, and the end of the window system.
#pragma once

#include <optional>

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
// with its current 4.5 context, fitted into its monitor's work area before it is shown, and the
// entry points. Null when a step fails (reported on stderr), with GLFW terminated again.
GLFWwindow* openViewerWindow();

// Once the loop has ended: whether it ended because the connection to the display server broke
// rather than by a close request, said on stderr if so. (Xlib ends the process itself on a lost X
// server; only a Wayland client gets here with its connection gone.)
bool displayConnectionLost();

void closeViewerWindow(GLFWwindow* window);

// Whether the viewer's window is a native Wayland client's (GLFW 3.4 and later), known once
// startWindowSystem has succeeded.
bool isWaylandClient();

struct WindowSize {
  int width;
  int height;
  friend bool operator==(WindowSize a, WindowSize b) { return a.width == b.width && a.height == b.height; }
};

// A framebuffer's size in the desktop's units at a content scale: the pixels divided by the scale,
// to the nearest unit. At a scale of 1 it is the framebuffer's size itself.
WindowSize inDesktopUnits(int framebufferWidth, int framebufferHeight, float xScale, float yScale);

// The viewer window's size in the desktop's units, the ones a user sees and sets, when its
// framebuffer has the given size in pixels: as a Wayland client its size in screen coordinates
// (1024 x 786 for a 2048 x 1572 framebuffer at scale 2); on X11 and Windows the framebuffer over
// the window's current content scale (1024 x 786 for 1536 x 1179 pixels at 150 %).
WindowSize windowSizeFor(GLFWwindow* window, int framebufferWidth, int framebufferHeight);

// A box on the screen, and the edges a window's frame adds around its content, in screen
// coordinates.
struct ScreenBox {
  int x, y, width, height;
};
struct FrameEdges {
  int left, top, right, bottom;
};

// Where a window whose content is `size` goes so that it and its frame lie wholly inside a
// monitor's work area: at the area's top-left corner, cut to what fits. Nothing when it fits as it
// is, and may stay where the window system puts it.
std::optional<ScreenBox> fittedInto(const ScreenBox& workArea, const FrameEdges& frame, WindowSize size);
