// Keyboard and resize handling: pure rules on ViewerState, and the GLFW callbacks that apply them.
#pragma once

#include "app/viewer_state.h"

struct GLFWwindow;

enum class KeyOutcome {
  nothing,      // the event changes nothing
  viewChanged,  // the camera moved: resend the view
  quit,         // close the window
};

// The key table: press and repeat act, anything else is ignored; the angles
// and the distance are neither clamped nor wrapped.
KeyOutcome applyKey(ViewerState& state, int key, int action);

// Takes the window's new size in screen coordinates, widening or narrowing the
// vertical field of view so that the picture keeps its vertical scale on the
// screen. Sizes below 1 (a minimised window) are dropped: returns false and
// changes nothing.
bool applyResize(ViewerState& state, int width, int height);

void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);
// The framebuffer-size callback: the rule on the window's size (windowSizeFor), the viewport on
// the framebuffer's.
void onFramebufferResize(GLFWwindow* window, int width, int height);
