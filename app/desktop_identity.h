// What tells a Linux desktop which program the viewer's window is: the desktop entry's id as the
// Wayland app_id and the X11 class, and the icon on the window itself. Windows has them from the
// exe's resources, and there these do nothing.
#pragma once

struct GLFWwindow;

#if QUELLMOOR_LINUX_DESKTOP
// Before the window is created: names it with the desktop entry's id.
void nameWindowForDesktop();
// Once it is created: puts the icon on it where the window system takes one from the program (X11).
void showWindowIcon(GLFWwindow* window);
#else
inline void nameWindowForDesktop() {}
inline void showWindowIcon(GLFWwindow*) {}
#endif
