// Windows only: a hold on XInput to the end of the process (xinput_hold_windows.cpp), for wine,
// whose XInput faults when GLFW frees it; elsewhere there is nothing to hold.
#pragma once

// Loads XInput once more and never frees it, before GLFW first loads it.
#ifdef _WIN32
void keepXInputLoaded();
#else
inline void keepXInputLoaded() {}
#endif
