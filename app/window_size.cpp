// The viewer window's size in the desktop's units, and its fit into the monitor's work area before
// it is first shown.
#include "app/window_size.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

#include "app/wayland_client.h"

std::optional<ScreenBox> fittedInto(const ScreenBox& workArea, const FrameEdges& frame, WindowSize size) {
  const int widest = workArea.width - frame.left - frame.right;
  const int tallest = workArea.height - frame.top - frame.bottom;
  if (size.width <= widest && size.height <= tallest) return std::nullopt;
  return ScreenBox{workArea.x + frame.left, workArea.y + frame.top, std::max(1, std::min(size.width, widest)),
                   std::max(1, std::min(size.height, tallest))};
}

// Before the window is first shown, so that it never appears at a size it cannot keep: a screen
// smaller than the window, or a desktop scale that makes it so, would otherwise have the window
// manager cut it down (X11) or leave it running off the screen (Windows) after the first frames.
void fitIntoWorkArea(GLFWwindow* window) {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (!monitor) return;
  ScreenBox workArea{};
  glfwGetMonitorWorkarea(monitor, &workArea.x, &workArea.y, &workArea.width, &workArea.height);
  FrameEdges frame{};
  glfwGetWindowFrameSize(window, &frame.left, &frame.top, &frame.right, &frame.bottom);
  WindowSize size{};
  glfwGetWindowSize(window, &size.width, &size.height);
  if (workArea.width < 1 || workArea.height < 1) return;
  if (const std::optional<ScreenBox> fitted = fittedInto(workArea, frame, size)) {
    glfwSetWindowSize(window, fitted->width, fitted->height);
    glfwSetWindowPos(window, fitted->x, fitted->y);
  }
}

WindowSize inDesktopUnits(int framebufferWidth, int framebufferHeight, float xScale, float yScale) {
  // A content scale of 1 (or none reported) leaves the pixels as they are, to the bit.
  const auto units = [](int pixels, float scale) {
    return scale > 0.0f && scale != 1.0f ? static_cast<int>(std::lround(pixels / static_cast<double>(scale))) : pixels;
  };
  return {units(framebufferWidth, xScale), units(framebufferHeight, yScale)};
}

WindowSize windowSizeFor(GLFWwindow* window, int framebufferWidth, int framebufferHeight) {
  // GLFW sets a Wayland window's size before it reports the framebuffer's (the size times the
  // output's scale), and asks no server for it.
  if (isWaylandClient()) {
    WindowSize size;
    glfwGetWindowSize(window, &size.width, &size.height);
    return size;
  }
  // On X11 and Windows the window's size in screen coordinates is its framebuffer's in pixels, so the
  // desktop's units come from the content scale, which GLFW keeps without asking the server (the
  // window's size would be a round trip on X11, which in a quick run of resizes can already answer
  // with a later size than this event's).
  float xScale = 1.0f, yScale = 1.0f;
  glfwGetWindowContentScale(window, &xScale, &yScale);
  return inDesktopUnits(framebufferWidth, framebufferHeight, xScale, yScale);
}
