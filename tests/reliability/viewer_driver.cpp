// The viewer under a script's control, through the end-to-end harness: starts it, finds its window
// on the display server the environment names (X11, or Wayland under sway), and types the keys the
// script asks for, so that a Python check gets the harness's keyboard on both servers.
//
// Usage: reliability_viewer_driver OUTPUT_STEM VIEWER [ARGS...]
// The viewer's stdout and stderr go to OUTPUT_STEM.stdout and .stderr. Once the window is there the
// driver writes "started PID". Then it reads one command a line from stdin and answers each:
//   key NAME   a press and release of the X keysym NAME ("Right", "equal", "Escape"); "ok"
//   exit       waits for the viewer to end; "exited STATUS"
// Anything that goes wrong is answered "error WHAT", and the driver ends with status 1.
#include <X11/Xlib.h>

#include <iostream>
#include <string>
#include <vector>

#include "tests/support/viewer_process.h"
#include "tests/support/viewer_window.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: " << argv[0] << " OUTPUT_STEM VIEWER [ARGS...]\n";
    return 2;
  }
  try {
    e2e::ViewerCommand command;
    command.argv.assign(argv + 2, argv + argc);
    e2e::ViewerProcess viewer(command, argv[1]);
    e2e::ViewerWindow window(viewer, e2e::viewerTitle);
    std::cout << "started " << viewer.pid() << std::endl;
    std::string verb;
    while (std::cin >> verb) {
      if (verb == "key") {
        std::string name;
        std::cin >> name;
        const KeySym keysym = XStringToKeysym(name.c_str());
        if (keysym == NoSymbol) throw e2e::HarnessError("no key named '" + name + "'");
        window.tapKey(keysym);
        std::cout << "ok" << std::endl;
      } else if (verb == "exit") {
        std::cout << "exited " << viewer.waitExit() << std::endl;
        return 0;
      } else {
        throw e2e::HarnessError("unknown command '" + verb + "'");
      }
    }
    throw e2e::HarnessError("stdin ended before the exit command");
  } catch (const std::exception& error) {
    std::cout << "error " << error.what() << std::endl;
    return 1;
  }
}
