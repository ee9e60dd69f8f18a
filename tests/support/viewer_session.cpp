// A session of the real viewer spelled out as steps, for the scripts that run it under a tool (valgrind
// in tests/reliability/memcheck.py, apitrace in tests/gl/) or at their own pace (the long run,
// tests/reliability/long_run.py, which has gdb sample the viewer meanwhile): started, driven through
// the steps in order on the desktop its wrapper names (QUELLMOOR_E2E_DESKTOP, window_backend.h), and
// ended with ESC. Prints "started PID" once the window is there, then the viewer's exit status, and
// exits with it, or exits 1 when the session could not be run (saying why on stderr).
// Usage: quellmoor_viewer_session OUTPUT_STEM STEP... -- COMMAND [ARGUMENTS...]
//   key:NAME[:COUNT]  COUNT presses (1 unless given) of the X keysym NAME, "shift+NAME" with Shift held
//   resize:WxH        the window resized, waited for until it has the size
//   scale:S           on Wayland, sway's outputs set to scale S (nothing on X11)
//   layout:L          the keyboard switched to the xkb layout L while the viewer runs (X11: the
//                     server's keymap; Wayland: a new keymap for the viewer); the keys after it are
//                     named as that layout shows them (key:ssharp after layout:de)
//   workspace:N       on Wayland, sway shows workspace N (nothing on X11); the window is on 1, so any
//                     other hides it
//   frames:N          N frames drawn
//   picture           the picture read back once it has settled; the walls must show in it
//   changed           the picture, once settled, differs from the one the step picture read
//   -                 the steps read from stdin, one a line, until it ends; each is answered on stdout
//                     "ok" once it is done or "error WHAT", after which the session ends
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/picture.h"
#include "tests/support/viewer_window.h"
#ifdef QUELLMOOR_E2E_WAYLAND
#include "tests/support/sway_desk.h"
#include "tests/support/sway_ipc.h"
#endif

// Xlib last: its macros (None, Status, ...) must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using e2e::HarnessError;
using e2e::Milliseconds;

// The viewer may run under valgrind, some fifty times slower, where a frame takes a good part of a
// second; memcheck then looks for leaks after ESC, which takes as long as the run did.
constexpr Milliseconds eachWait{180000};
constexpr Milliseconds exitWait{300000};

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == at) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

int number(const std::string& text, const std::string& step) {
  std::size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || value < 0)
    throw HarnessError("step '" + step + "': '" + text + "' is no count");
  return value;
}

void pressKey(e2e::ViewerWindow& window, const std::string& step, const std::vector<std::string>& parts) {
  if (parts.size() < 2 || parts.size() > 3) throw HarnessError("step '" + step + "': key:NAME[:COUNT]");
  std::string name = parts[1];
  unsigned mods = e2e::noModifiers;
  if (name.rfind("shift+", 0) == 0) {
    mods = e2e::shift;
    name = name.substr(6);
  }
  const KeySym keysym = XStringToKeysym(name.c_str());
  if (keysym == NoSymbol) throw HarnessError("step '" + step + "': no X keysym is called '" + name + "'");
  window.tapKey(keysym, parts.size() == 3 ? number(parts[2], step) : 1, mods);
}

// Sway's workspace N shown on the window's output, on Wayland only (nothing on X11). Without its
// Wayland side the harness has already refused to open a Wayland window.
void showWorkspace(e2e::ViewerWindow& window, [[maybe_unused]] int workspace) {
  if (window.displayServer() != e2e::DisplayServer::wayland) return;
#ifdef QUELLMOOR_E2E_WAYLAND
  e2e::openSwayDesk()->showWorkspace(window.output(), std::to_string(workspace));
#endif
}

// What the steps so far have left for the ones after them.
struct Progress {
  std::optional<e2e::Image> first;  // the step picture's
};

void take(e2e::ViewerWindow& window, const std::string& step, Progress& progress) {
  const std::vector<std::string> parts = split(step, ':');
  const std::string& kind = parts[0];
  if (kind == "key") {
    pressKey(window, step, parts);
  } else if (kind == "resize" && parts.size() == 2) {
    const std::vector<std::string> size = split(parts[1], 'x');
    if (size.size() != 2) throw HarnessError("step '" + step + "': resize:WxH");
    window.resize(number(size[0], step), number(size[1], step), eachWait);
  } else if (kind == "scale" && parts.size() == 2) {
    window.setOutputScale(std::stod(parts[1]));  // as a user's display settings do; nothing on X11
  } else if (kind == "layout" && parts.size() == 2) {
    window.switchLayout(parts[1]);
  } else if (kind == "workspace" && parts.size() == 2) {
    showWorkspace(window, number(parts[1], step));
  } else if (kind == "frames" && parts.size() == 2) {
    window.waitFrames(number(parts[1], step), eachWait);
  } else if (kind == "changed" && parts.size() == 1) {
    if (!progress.first) throw HarnessError("step 'changed' needs a step 'picture' before it");
    if (window.settle(eachWait) == *progress.first) {
      throw HarnessError("the picture did not change after the steps before 'changed': no frame was drawn after them");
    }
  } else if (kind == "picture" && parts.size() == 1) {
    progress.first = window.settle(eachWait);
    if (e2e::nonSkyBox(*progress.first).empty()) throw HarnessError("the walls did not appear");
  } else {
    throw HarnessError("unknown step '" + step + "'");
  }
}

// A script reading the answers waits for each before it sends the next step: every line is flushed.
void answer(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

void takeFromStdin(e2e::ViewerWindow& window, Progress& progress) {
  std::string step;
  while (std::getline(std::cin, step)) {
    try {
      take(window, step, progress);
    } catch (const std::exception& error) {
      answer(std::string("error ") + error.what());
      throw;
    }
    answer("ok");
  }
}

int run(const std::string& stem, const std::vector<std::string>& steps, const e2e::ViewerCommand& command) {
  e2e::Viewer viewer(command, stem, eachWait);
  e2e::ViewerWindow& window = viewer.window();
#ifdef QUELLMOOR_E2E_WAYLAND
  // sway keeps floating windows at least 75 x 50 unless told otherwise; a session may go down to 1 x 1.
  if (window.displayServer() == e2e::DisplayServer::wayland) e2e::SwayIpc().run("floating_minimum_size 1 x 1");
#endif
  answer("started " + std::to_string(viewer.process().pid()));
  Progress progress;
  for (const std::string& step : steps) {
    if (step == "-") {
      takeFromStdin(window, progress);
    } else {
      take(window, step, progress);
    }
  }
  window.tapKey(XK_Escape);
  return viewer.process().waitExit(exitWait);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> steps;
  int at = 2;
  while (at < argc && std::string(argv[at]) != "--") steps.emplace_back(argv[at++]);
  if (argc < 2 || at + 1 >= argc) {
    std::fprintf(stderr, "usage: %s OUTPUT_STEM STEP... -- COMMAND [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  e2e::ViewerCommand command;
  for (++at; at < argc; ++at) command.argv.emplace_back(argv[at]);
  try {
    const int status = run(argv[1], steps, command);
    std::printf("viewer_session: the viewer ended with status %d on %s\n", status,
                e2e::toString(e2e::displayServerFromEnvironment()));
    return status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "viewer_session: %s\n", error.what());
    return 1;
  }
}
