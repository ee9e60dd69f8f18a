// The viewer's start-up through the program's functions, the bare yardstick, and /proc readings.
#include "bench/bench_common.h"

#include <GLFW/glfw3.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "app/frame_pacing.h"
#include "app/input.h"
#include "app/scene.h"
#include "app/viewer_state.h"
#include "app/window.h"
#include "gl/gl.h"

// Opens either the full viewer or a bare GLFW window that only clears, so that one can be measured
// against the other. Each opener that succeeds leaves its context current, which the frame and
// pixel-reading functions rely on. The shading check reads the program handle initScene stores, so
// it must come after that call. The memory and clock readings need no window.
bool viewerHasShading() {
  if (sceneHandles.program != 0) return true;
  std::fprintf(stderr, "bench: the viewer's shader pair did not build; nothing worth measuring\n");
  return false;
}

GLFWwindow* openViewer() {
  GLFWwindow* window = openViewerWindow();
  if (!window) return nullptr;
  listenToInput(window);
  startFramePacing(window);
  initScene();
  // Comes after initScene because it may resend the projection, which needs the program and
  // uniform locations set there.
  followFramebufferSize(window);
  return viewerHasShading() ? window : nullptr;
}

bool loadBareGl(BareGl& gl) {
  gl.clearColor = reinterpret_cast<void (*)(float, float, float, float)>(glfwGetProcAddress("glClearColor"));
  gl.clear = reinterpret_cast<void (*)(unsigned)>(glfwGetProcAddress("glClear"));
  return gl.clearColor && gl.clear;
}

GLFWwindow* openBare(BareGl& gl) {
  if (!glfwInit()) return nullptr;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
  GLFWwindow* window = glfwCreateWindow(viewerState.width, viewerState.height, "bare", nullptr, nullptr);
  if (!window) return nullptr;
  glfwMakeContextCurrent(window);
  if (!loadBareGl(gl)) return nullptr;
  gl.clearColor(0.0f, 0.5f, 0.9f, 0.0f);
  return window;
}

void bareFrame(GLFWwindow* window, const BareGl& gl) {
  gl.clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glfwSwapBuffers(window);
  glfwPollEvents();
}

void waitForServer(GLFWwindow* window) {
  // GLFW has no XSync of its own; asking where the pointer is waits for the reply.
  double x = 0.0, y = 0.0;
  glfwGetCursorPos(window, &x, &y);
}

bool viewerDrawsWalls() {
  drawFrame();
  const int width = viewerState.width;
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 4);
  // Nothing has been swapped yet, so this reads the frame just drawn; at four bytes a pixel the
  // row meets GL's default 4-byte pack alignment.
  glReadPixels(0, viewerState.height / 2, width, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
  int wall = 0;
  for (int x = 0; x < width; ++x) {
    const unsigned char* p = &row[static_cast<std::size_t>(x) * 4];
    // Sky reads back as (0, 128, 230); lit grey walls have plenty of red.
    if (p[0] > 40) ++wall;
  }
  // At a width of 1024, fewer than 256 wall pixels fail.
  if (wall < width / 4) {
    std::fprintf(stderr, "bench: the viewer drew walls over only %d of %d pixels of the middle row\n", wall, width);
    return false;
  }
  return true;
}

long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    // The colon in the prefix rules out longer field names; from "VmRSS:   5120 kB" stol skips the
    // blanks, stops at the unit and gives 5120.
    if (line.compare(0, prefix.size(), prefix) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

long ownImageRssKiB() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) return -1;
  // readlink writes no terminator; the byte held back from its size leaves room for this one.
  self[length] = '\0';
  // smaps: a mapping's header line ends with its path; its Rss line follows.
  std::ifstream smaps("/proc/self/smaps");
  long total = 0;
  bool ours = false;
  for (std::string line; std::getline(smaps, line);) {
    if (line.empty()) continue;
    const std::string first = line.substr(0, line.find(' '));
    // Field lines start with a name ending in a colon, headers with an address range, so ours
    // holds from one header to the next.
    if (first.back() == ':') {
      if (ours && first == "Rss:") total += std::stol(line.substr(first.size()));
    } else {
      const std::size_t slash = line.find('/');
      ours = slash != std::string::npos && line.compare(slash, std::string::npos, self) == 0;
    }
  }
  return total;
}

std::int64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  // Widened before multiplying, so 3 s and 5 ns give 3000000005 even where time_t has 32 bits.
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}
