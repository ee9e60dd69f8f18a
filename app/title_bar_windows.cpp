// Windows only: the dark title bar where Windows' app theme is dark, asked of DWM before the
// viewer's window is first shown.
#include "app/title_bar.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

namespace {
// DWMWA_USE_IMMERSIVE_DARK_MODE: 20 from Windows 10 20H1 on; the builds from 1809 to 1909 knew it as
// 19 and refuse 20.
constexpr DWORD darkModeAttribute = 20;
constexpr DWORD darkModeAttributeBefore20H1 = 19;

// Settings > Personalisation > Colours, "Choose your default app mode": AppsUseLightTheme 0 is dark.
// Windows without the setting (before 10 1809) has only the light one.
bool appThemeIsDark() {
  DWORD light = 1;
  DWORD size = sizeof light;
  return RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) == ERROR_SUCCESS &&
         light == 0;
}
}  // namespace

void matchTitleBarToAppTheme(GLFWwindow* window) {
  if (!appThemeIsDark()) return;
  // dwmapi.dll is found at run time, as GLFW finds it, so that the exe imports nothing more than it did.
  HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
  if (!dwm) return;
  using SetWindowAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  // Through void (*)(), which GCC lets any function pointer become, not FARPROC's own type.
  const auto setAttribute =
      reinterpret_cast<SetWindowAttribute>(reinterpret_cast<void (*)()>(GetProcAddress(dwm, "DwmSetWindowAttribute")));
  if (setAttribute) {
    const HWND handle = glfwGetWin32Window(window);
    const BOOL dark = TRUE;
    if (FAILED(setAttribute(handle, darkModeAttribute, &dark, sizeof dark)))
      setAttribute(handle, darkModeAttributeBefore20H1, &dark, sizeof dark);
  }
  // The window keeps the attribute once it is set.
  FreeLibrary(dwm);
}
