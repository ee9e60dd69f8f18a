// Windows only: the message box that repeats what the viewer said on stderr, where that console is
// the viewer's own.
#include "app/message_box.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

void repeatInMessageBox(MessageKind kind, const std::string& text) {
  // Alone on its console, the viewer has the one Explorer gives a console program started from a
  // shortcut or a double-click: the viewer's window covers it, and it closes as the viewer ends,
  // before anyone can read it. A console shared with a Command Prompt is read there, and a stderr
  // that is no console at all (a pipe, a file) is read by whoever made it; neither waits for a box.
  DWORD consoleProcesses[2];
  DWORD consoleMode;
  if (GetConsoleProcessList(consoleProcesses, 2) != 1 || !GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &consoleMode))
    return;
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  MessageBoxW(nullptr, wide.c_str(), L"Quellmoor 9",
              MB_OK | (kind == MessageKind::error ? MB_ICONERROR : MB_ICONWARNING));
}
