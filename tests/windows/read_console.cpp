// Runs a program on a console of this program's own making, for scripts/windows-check.sh, and reads
// back the console's output code page while it runs and once it has ended, with what the console
// shows.
//
// Usage: read_console.exe TEXT PROGRAM [STDERR-FILE]
//   Starts PROGRAM, a console program, on this console (its stdout, and its stderr unless that is to
//   go to STDERR-FILE), waits up to half a minute for a line holding TEXT to show there, then asks
//   the program's windows to close (WM_CLOSE) and waits for it to end. Prints, on the stdout it was
//   started with, "code page before: N", "code page while running: N", the console's lines that are not blank as
//   "shown: ..." in UTF-8, "code page after: N" and "status: N". Its own status is 0, or 2 if the
//   program could not be started or TEXT never showed.
//
// What a console shows under wine is not what Windows' would: wine's msvcrt turns a program's bytes
// into text in its own code page before the console sees them, where Windows' msvcrt hands the
// console the bytes. The code pages and the bytes written to a file are the same as on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {
constexpr DWORD waitLimitMilliseconds = 30000;

std::string utf8(const std::wstring& text) {
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr, nullptr);
  return bytes;
}

// The console's lines as it shows them, trailing blanks cut, blank lines left out.
std::vector<std::wstring> shownLines(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO screen;
  std::vector<std::wstring> lines;
  if (!GetConsoleScreenBufferInfo(console, &screen)) return lines;
  const SHORT width = screen.dwSize.X;
  std::wstring row(static_cast<std::size_t>(width), L' ');
  for (SHORT y = 0; y < screen.dwSize.Y; ++y) {
    DWORD read = 0;
    if (!ReadConsoleOutputCharacterW(console, row.data(), static_cast<DWORD>(width), COORD{0, y}, &read)) break;
    std::wstring line = row.substr(0, read);
    line.erase(line.find_last_not_of(L' ') + 1);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

BOOL CALLBACK closeWindowOf(HWND window, LPARAM process) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(process)) PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}
}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: read_console.exe TEXT PROGRAM [STDERR-FILE]\n");
    return 2;
  }
  // The report goes where this program's stdout went; the program gets a console of this one's making.
  const HANDLE report = GetStdHandle(STD_OUTPUT_HANDLE);
  auto say = [report](const std::string& line) {
    DWORD written = 0;
    const std::string text = line + "\n";
    WriteFile(report, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  };
  FreeConsole();
  if (!AllocConsole()) {
    std::fprintf(stderr, "read_console: no console could be made (error %lu)\n", GetLastError());
    return 2;
  }
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherited, OPEN_EXISTING, 0, nullptr);
  const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherited, OPEN_EXISTING, 0, nullptr);
  const HANDLE errors = argc == 4 ? CreateFileW(argv[3], GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                                FILE_ATTRIBUTE_NORMAL, nullptr)
                                  : output;
  if (errors == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "read_console: %ls cannot be written (error %lu)\n", argv[3], GetLastError());
    return 2;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  say("code page before: " + std::to_string(GetConsoleOutputCP()));
  PROCESS_INFORMATION started = {};
  std::wstring commandLine = L"\"" + std::wstring(argv[2]) + L"\"";
  if (!CreateProcessW(argv[2], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started)) {
    std::fprintf(stderr, "read_console: %ls could not be started (error %lu)\n", argv[2], GetLastError());
    return 2;
  }

  const std::wstring awaited = argv[1];
  bool shown = false;
  std::vector<std::wstring> lines;
  for (DWORD waited = 0; !shown && waited < waitLimitMilliseconds; waited += 100) {
    lines = shownLines(output);
    for (const std::wstring& line : lines) shown = shown || line.find(awaited) != std::wstring::npos;
    if (!shown && WaitForSingleObject(started.hProcess, 100) == WAIT_OBJECT_0) break;
  }
  say("code page while running: " + std::to_string(GetConsoleOutputCP()));
  for (const std::wstring& line : lines) say("shown: " + utf8(line));
  EnumWindows(closeWindowOf, static_cast<LPARAM>(started.dwProcessId));
  if (WaitForSingleObject(started.hProcess, waitLimitMilliseconds) != WAIT_OBJECT_0) {
    TerminateProcess(started.hProcess, 124);
    WaitForSingleObject(started.hProcess, INFINITE);
  }
  DWORD status = 0;
  GetExitCodeProcess(started.hProcess, &status);
  say("code page after: " + std::to_string(GetConsoleOutputCP()));
  say("status: " + std::to_string(status));
  return shown ? 0 : 2;
}
