// GLFW start-up and shutdown for the one viewer window, and its input callbacks; every failure is
// said on stderr, and on Windows repeated in a message box where that console is the viewer's own.
#include "app/window.h"

#include <GLFW/glfw3.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/frame_pacing.h"
#include "app/input.h"
#include "app/viewer_state.h"
#include "gl/gl.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {
bool waylandClient = false;

// What the start-up has said on stderr, for the message box of a start that fails. Once the window is
// open, GLFW's errors go to stderr alone.
std::string startupSentences;
bool started = false;

// Writes one sentence on stderr and, while the viewer starts, keeps it for that box.
#ifdef __GNUC__
__attribute__((format(printf, 1, 2)))
#endif
void say(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  std::string sentence(static_cast<std::size_t>(std::vsnprintf(nullptr, 0, format, args)), '\0');
  std::vsnprintf(sentence.data(), sentence.size() + 1, format, again);
  va_end(again);
  va_end(args);
  std::fprintf(stderr, "%s\n", sentence.c_str());
  if (started) return;
  if (!startupSentences.empty()) startupSentences += '\n';
  startupSentences += sentence;
}

void reportGlfwError(int code, const char* description) {
  say("quellmoor: GLFW error 0x%X: %s", static_cast<unsigned>(code), description);
}

// The start has failed: what it said on stderr goes into the box too, once GLFW is gone.
GLFWwindow* failedStart() {
  repeatInMessageBox(MessageKind::error, startupSentences);
  return nullptr;
}

#ifdef _WIN32
// GLFW loads XInput to look for game controllers and frees it again in glfwTerminate. Wine's XInput
// (wine 8) answers the first controller query by starting a thread of its own, and when freed it
// stops that thread by waiting for the thread's last signal, after which the thread still has to
// return through the DLL's code: freed and unmapped at once, the DLL can be gone before the thread
// is scheduled again, most often on a busy machine. The thread then faults, wine says so on stderr,
// and the viewer's own end races wine's ending of the faulted process, whose exit status is then that
// of a SIGKILL (137). A reference of the viewer's own, never given back, keeps XInput mapped until
// the process ends, which it would be anyway but for GLFW's free.
void keepXInputLoaded() { LoadLibraryW(L"xinput1_4.dll"); }
#endif
}  // namespace

bool startWindowSystem() {
  glfwSetErrorCallback(reportGlfwError);
#ifdef _WIN32
  keepXInputLoaded();
#endif
  if (glfwInit()) return true;
  say("quellmoor: the window system could not be initialised");
  return false;
}

GLFWwindow* createViewerWindow(int width, int height, const char* title) {
  // The viewer draws with OpenGL 4.5 entry points; the profile is left to the driver.
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
  GLFWwindow* window = glfwCreateWindow(width, height, title, nullptr, nullptr);
  if (!window) {
    say("quellmoor: no %d x %d window with an OpenGL 4.5 context could be created", width, height);
    return nullptr;
  }
  glfwMakeContextCurrent(window);
  return window;
}

bool loadOpenGl() {
  const int version = gladLoadGL(glfwGetProcAddress);
  if (version == 0) {
    say("quellmoor: the OpenGL entry points could not be loaded");
    return false;
  }
  const int major = GLAD_VERSION_MAJOR(version);
  const int minor = GLAD_VERSION_MINOR(version);
  if (major < 4 || (major == 4 && minor < 5)) {
    say("quellmoor: OpenGL 4.5 is needed, the driver offers %d.%d", major, minor);
    return false;
  }
  return true;
}

GLFWwindow* openViewerWindow() {
  if (!startWindowSystem()) return failedStart();
  GLFWwindow* window = createViewerWindow(viewerState.width, viewerState.height, "Quellmoor 9");
  if (!window || !loadOpenGl()) {
    glfwTerminate();
    return failedStart();
  }
#if QUELLMOOR_WAYLAND_CLIENT
  waylandClient = glfwGetPlatform() == GLFW_PLATFORM_WAYLAND;
#endif
  glfwSetFramebufferSizeCallback(window, onFramebufferResize);
  glfwSetKeyCallback(window, onKey);
  startFramePacing(window);
  started = true;
  startupSentences.clear();
  return window;
}

bool isWaylandClient() { return waylandClient; }

WindowSize windowSizeFor(GLFWwindow* window, int framebufferWidth, int framebufferHeight) {
  // Elsewhere the window's size in screen coordinates is its framebuffer's in pixels. It is taken
  // from the event rather than asked for again: on X11 that is a round trip to the server, which in
  // a quick run of resizes can already answer with a later size than this event's.
  if (!waylandClient) return {framebufferWidth, framebufferHeight};
  // GLFW sets the window's size before it reports the framebuffer's (the size times the output's
  // scale), and asks no server for it.
  WindowSize size;
  glfwGetWindowSize(window, &size.width, &size.height);
  return size;
}

void repeatInMessageBox(MessageKind kind, const std::string& text) {
#ifdef _WIN32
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
#else
  (void)kind;
  (void)text;
#endif
}

void closeViewerWindow(GLFWwindow* window) {
  glfwDestroyWindow(window);
  glfwTerminate();
}
