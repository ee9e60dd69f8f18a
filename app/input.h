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

// Takes the window's new size in the desktop's units, widening or narrowing the
// vertical field of view so that the picture keeps its vertical scale on the
// screen. Sizes below 1 (a minimised window) are dropped: returns false and
// changes nothing.
bool applyResize(ViewerState& state, int width, int height);

void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);
// The framebuffer-size callback: the rule on the window's size in the desktop's units
// (windowSizeFor), the viewport on the framebuffer's.
void onFramebufferResize(GLFWwindow* window, int width, int height);

// Registers onFramebufferResize and onKey for the viewer's window.
void listenToInput(GLFWwindow* window);

// Once the callbacks are set and the scene is built: reads the framebuffer's size back and handles
// it as a size event if the window is not the size the viewer believes. A compositor may send its
// scale inside glfwCreateWindow, and a desktop may make the window smaller than it asked, before
// any callback was there to hear of it.
void followFramebufferSize(GLFWwindow* window);
