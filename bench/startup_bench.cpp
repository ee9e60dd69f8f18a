// Start-up and resident memory of one process: the viewer's start-up through the program's own
// functions, or the bare GLFW yardstick's, then a number of frames; prints one JSON line.
// Usage: quellmoor_bench_startup bare|viewer [frames]
#include <GLFW/glfw3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/frame_pacing.h"
#include "app/input.h"
#include "app/scene.h"
#include "app/window.h"
#include "bench/bench_common.h"
#include "gl/gl.h"

namespace {
// The frames after the first, apart so that a profiler can be told to count
// them alone (callgrind's --toggle-collect).
__attribute__((noinline)) void steadyViewerFrames(GLFWwindow* window, int count) {
  for (int i = 0; i < count; ++i) runFrame(window);
}

__attribute__((noinline)) void steadyBareFrames(GLFWwindow* window, const BareGl& gl, int count) {
  for (int i = 0; i < count; ++i) bareFrame(window, gl);
}
}  // namespace

int main(int argc, char** argv) {
  const bool viewer = argc > 1 && std::strcmp(argv[1], "viewer") == 0;
  if (argc < 2 || (!viewer && std::strcmp(argv[1], "bare") != 0)) {
    std::fprintf(stderr, "usage: %s bare|viewer [frames]\n", argv[0]);
    return 2;
  }
  const int frames = argc > 2 ? std::atoi(argv[2]) : 300;

  // From GLFW's initialisation to the first frame the X server has shown;
  // both sides read their memory at the same three points.
  const std::int64_t start = nowNs();
  BareGl bare{};
  GLFWwindow* window = viewer ? openViewerWindow() : openBare(bare);
  if (!window) return 1;
  const std::int64_t windowReady = nowNs();
  const long windowRssKiB = statusKiB("VmRSS");
  if (viewer) {
    listenToInput(window);
    startFramePacing(window);
    initScene();
    followFramebufferSize(window);
    if (!viewerHasShading()) return 1;
  }
  const std::int64_t sceneReady = nowNs();
  const long sceneRssKiB = statusKiB("VmRSS");
  if (viewer) {
    runFrame(window);
  } else {
    bareFrame(window, bare);
  }
  waitForServer(window);
  const std::int64_t shown = nowNs();
  const long firstFrameRssKiB = statusKiB("VmRSS");

  if (viewer) {
    steadyViewerFrames(window, frames - 1);
  } else {
    steadyBareFrames(window, bare, frames - 1);
  }
  waitForServer(window);

  // The bare side loads no entry points of its own beyond the two it uses.
  const char* renderer = viewer ? reinterpret_cast<const char*>(glGetString(GL_RENDERER)) : "";
  const char* version = viewer ? reinterpret_cast<const char*>(glGetString(GL_VERSION)) : "";
  std::printf(
      "{\"mode\": \"%s\", \"startup_ns\": %lld, \"window_ns\": %lld, \"scene_ns\": %lld, \"first_frame_ns\": %lld, "
      "\"frames\": %d, \"window_rss_kib\": %ld, \"scene_rss_kib\": %ld, \"first_frame_rss_kib\": %ld, "
      "\"rss_kib\": %ld, \"hwm_kib\": %ld, \"image_rss_kib\": %ld, \"renderer\": \"%s\", \"version\": \"%s\"}\n",
      viewer ? "viewer" : "bare", static_cast<long long>(shown - start), static_cast<long long>(windowReady - start),
      static_cast<long long>(sceneReady - windowReady), static_cast<long long>(shown - sceneReady), frames,
      windowRssKiB, sceneRssKiB, firstFrameRssKiB, statusKiB("VmRSS"), statusKiB("VmHWM"), ownImageRssKiB(), renderer,
      version);
  std::fflush(stdout);
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
