// Windows only: the viewer's console set to UTF-8, the encoding of all it writes, for as long as the
// viewer runs.
#include "app/console.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>

namespace {
UINT codePageBefore = 0;

bool isConsole(DWORD standardHandle) {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(standardHandle), &mode) != 0;
}

void restoreCodePage() { SetConsoleOutputCP(codePageBefore); }
}  // namespace

void writeUtf8OnConsole() {
  // A console shows the bytes written to it in its output code page, the OEM one (437, 850) unless
  // told otherwise, where a path's "Ü" comes out as two other letters. A pipe or a file keeps the
  // bytes, and whoever reads it knows them as UTF-8.
  if (!isConsole(STD_OUTPUT_HANDLE) && !isConsole(STD_ERROR_HANDLE)) return;
  codePageBefore = GetConsoleOutputCP();
  if (codePageBefore == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  // A console shared with a Command Prompt gets its own code page back, for what runs in it next.
  std::atexit(restoreCodePage);
}
