// Starts a Start-menu shortcut as Explorer does, for scripts/windows-check.sh: the shortcut read
// through the shell (IShellLink), its target handed to ShellExecuteEx with a console of its own, and
// its exit status waited for. wine's own `start` returns at once for a shortcut, /wait or not.
//
// Usage: start_as_explorer.exe SHORTCUT [--from-command-prompt]
//   Prints the shortcut's target and icon location, then the target's status, which is also its own.
//   --from-command-prompt starts the target from a Command Prompt window (cmd /c) instead: the
//   console is then cmd's, and the target shares it. Ends with 124 if the target is still running
//   after a minute.
#define WIN32_LEAN_AND_MEAN
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {
constexpr DWORD waitLimitMilliseconds = 60000;

struct Shortcut {
  std::wstring target;
  std::wstring arguments;
  std::wstring folder;
  std::wstring iconPath;
  int iconIndex = 0;
};

bool readShortcut(const wchar_t* path, Shortcut* shortcut) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return false;
  IPersistFile* file = nullptr;
  bool read = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
              SUCCEEDED(file->Load(path, STGM_READ));
  wchar_t text[MAX_PATH * 4];
  if (read && SUCCEEDED(link->GetPath(text, MAX_PATH * 4, nullptr, 0))) shortcut->target = text;
  if (read && SUCCEEDED(link->GetArguments(text, MAX_PATH * 4))) shortcut->arguments = text;
  if (read && SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH * 4))) shortcut->folder = text;
  if (read && SUCCEEDED(link->GetIconLocation(text, MAX_PATH * 4, &shortcut->iconIndex))) shortcut->iconPath = text;
  if (file) file->Release();
  link->Release();
  return read && !shortcut->target.empty();
}
}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const bool fromCommandPrompt = argc == 3 && std::wcscmp(argv[2], L"--from-command-prompt") == 0;
  if (argc != 2 && !fromCommandPrompt) {
    std::fprintf(stderr, "usage: start_as_explorer.exe SHORTCUT [--from-command-prompt]\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Shortcut shortcut;
  if (!readShortcut(argv[1], &shortcut)) {
    std::fprintf(stderr, "start_as_explorer: cannot read the shortcut %ls\n", argv[1]);
    return 2;
  }
  std::printf("target: %ls\nicon: %ls,%d\n", shortcut.target.c_str(), shortcut.iconPath.c_str(), shortcut.iconIndex);
  std::fflush(stdout);

  // As from Explorer, a console program gets a console of its own, with that console's handles:
  // ShellExecuteEx makes one unless told SEE_MASK_NO_CONSOLE.
  std::wstring file = shortcut.target, parameters = shortcut.arguments;
  if (fromCommandPrompt) {
    file = L"cmd.exe";
    parameters = L"/c \"\"" + shortcut.target + L"\" " + shortcut.arguments + L"\"";
  }
  SHELLEXECUTEINFOW start = {};
  start.cbSize = sizeof start;
  start.fMask = SEE_MASK_NOCLOSEPROCESS;
  start.lpVerb = L"open";
  start.lpFile = file.c_str();
  start.lpParameters = parameters.c_str();
  start.lpDirectory = shortcut.folder.empty() ? nullptr : shortcut.folder.c_str();
  start.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&start) || !start.hProcess) {
    std::fprintf(stderr, "start_as_explorer: ShellExecuteEx failed with error %lu\n", GetLastError());
    return 2;
  }
  if (WaitForSingleObject(start.hProcess, waitLimitMilliseconds) != WAIT_OBJECT_0) {
    std::printf("still running after %lu ms\n", waitLimitMilliseconds);
    TerminateProcess(start.hProcess, 124);
    return 124;
  }
  DWORD status = 0;
  GetExitCodeProcess(start.hProcess, &status);
  std::printf("status: %lu\n", status);
  return static_cast<int>(status);
}
