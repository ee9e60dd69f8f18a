// When the frame loop draws its next frame: at once while the window is shown, not at all while it
// is minimised, and as a Wayland client once the compositor has shown the last one.
#pragma once

struct GLFWwindow;

// Sets pacing up for the viewer's window, whose context is current: a minimised window is noticed
// through GLFW's iconify callback; a Wayland client swaps without waiting (swap interval 0) and is
// paced by the compositor's frame callbacks instead, which a wait can give up on.
void startFramePacing(GLFWwindow* window);

// Just before the buffer swap: as a Wayland client, asks the compositor to say when it shows the
// frame about to be presented. Does nothing elsewhere.
void askWhenFrameShown(GLFWwindow* window);

// After a frame's events are handled: returns once the next frame may be drawn, or as soon as the
// window is to close. Every wait reads the window's events.
void waitForNextFrame(GLFWwindow* window);
