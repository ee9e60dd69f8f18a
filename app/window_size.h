// The viewer window's size in the desktop's units, and its fit into the monitor's work area before
// it is first shown.
#pragma once

#include <optional>

struct GLFWwindow;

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

// Sizes and places the window as fittedInto says for the primary monitor's work area; a window that
// fits is left as it is.
void fitIntoWorkArea(GLFWwindow* window);
