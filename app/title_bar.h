// The viewer's title bar in the desktop's app theme: on Windows the dark one where Windows' app theme
// is dark (title_bar_windows.cpp); elsewhere the window manager or compositor draws it as it likes.
#pragma once

struct GLFWwindow;

// Asks DWM for the dark title bar if Windows' app theme is dark, before the window is first shown;
// with the light theme it leaves the window as it is. The theme is read once: a change while the
// viewer runs reaches it only at its next start.
#ifdef _WIN32
void matchTitleBarToAppTheme(GLFWwindow* window);
#else
inline void matchTitleBarToAppTheme(GLFWwindow* /*window*/) {}
#endif
