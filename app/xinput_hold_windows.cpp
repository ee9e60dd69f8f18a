// Windows only: a hold on XInput to the end of the process, for wine, whose XInput faults when GLFW
// frees it.
#include "app/xinput_hold.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// Freed by glfwTerminate, wine's XInput can be unmapped before its controller thread has returned
// through it, which then faults (docs/ci.md, "Wine's own faults"). A reference of the viewer's own,
// never given back, keeps it mapped until the process ends.
void keepXInputLoaded() { LoadLibraryW(L"xinput1_4.dll"); }
