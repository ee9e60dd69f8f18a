// The console the viewer writes its sentences and greeting on: on Windows told that they are UTF-8
// (console_windows.cpp); elsewhere a terminal reads the bytes in the locale's character set.
#pragma once

// Where stdout or stderr is a console, sets its output code page to UTF-8 until the viewer ends;
// pipes and files get the bytes as they are, and so does a console elsewhere.
#ifdef _WIN32
void writeUtf8OnConsole();
#else
inline void writeUtf8OnConsole() {}
#endif
