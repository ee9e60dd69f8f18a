// The session memcheck.py runs the viewer through, on the display server the environment names
// (QUELLMOOR_E2E_DISPLAY_SERVER): start-up, every key callback path, resizes, on Wayland a change of
// the output's scale, and ESC. Prints the viewer's exit status and exits with it (memcheck exits 99
// on any fault no suppression covers), or exits 1 when the session could not be run.
// Usage: reliability_memcheck_session OUTPUT_STEM COMMAND [ARGUMENTS...]
//   (COMMAND: valgrind with its options and the viewer; OUTPUT_STEM: where its stdout and stderr go)
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "tests/support/picture.h"
#include "tests/support/viewer_window.h"
#ifdef QUELLMOOR_E2E_WAYLAND
#include "tests/support/sway_ipc.h"
#endif

// Xlib last: its macros (None, Status, ...) must not reach the headers above.
#include <X11/keysym.h>

namespace {

using e2e::Milliseconds;

// Under memcheck the viewer runs some fifty times slower: a frame takes a good part of a second.
constexpr Milliseconds startUp{180000};
constexpr Milliseconds step{120000};

int session(const e2e::ViewerCommand& command, const std::string& stem) {
  e2e::Viewer viewer(command, stem, startUp);
  e2e::ViewerWindow& window = viewer.window();
  const e2e::Image before = window.settle(step);
  if (e2e::nonSkyBox(before).empty()) throw e2e::HarnessError("the walls did not appear");

  // The four arrows, both zoom keys, and a key outside the table.
  for (const unsigned long key : {XK_Right, XK_Right, XK_Up, XK_Down, XK_Up, XK_equal, XK_minus, XK_equal, XK_q}) {
    window.tapKey(key);
  }
  window.resize(640, 480, step);
  window.resize(1024, 786, step);
#ifdef QUELLMOOR_E2E_WAYLAND
  // A scale change gives the viewer a framebuffer of another size for the same window. The window is
  // not read back meanwhile: the harness's copies are of scale-1 pixels.
  if (window.displayServer() == e2e::DisplayServer::wayland) {
    e2e::SwayIpc sway;
    sway.run("output * scale 2");
    window.waitFrames(3, step);
    sway.run("output * scale 1");
    window.waitFrames(3, step);
  }
#endif
  const e2e::Image after = window.settle(step);
  if (after == before) throw e2e::HarnessError("the picture did not change after the keys: no frame was drawn after them");

  window.tapKey(XK_Escape);
  // Then memcheck looks for leaks, which takes as long as the run did.
  return viewer.process().waitExit(Milliseconds(300000));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_STEM COMMAND [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  e2e::ViewerCommand command;
  for (int i = 2; i < argc; ++i) command.argv.emplace_back(argv[i]);
  try {
    const int status = session(command, argv[1]);
    std::printf("memcheck_session: the viewer ended with status %d on %s\n", status,
                e2e::toString(e2e::displayServerFromEnvironment()));
    return status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "memcheck_session: %s\n", error.what());
    return 1;
  }
}
