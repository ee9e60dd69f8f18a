// Which viewer a test starts and how: the one built with the tests, or a command line from the
// environment, such as the installed Windows viewer under wine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace e2e {

struct ViewerCommand {
  // The program and its arguments; a program without a slash is looked up on PATH.
  std::vector<std::string> argv;
  // NAME=value settings that the program gets on top of the test's own environment.
  std::vector<std::string> environment = {};

  // The program is wine: the viewer is the Windows build, whose console output has the C runtime's
  // text-mode line ends and whose window system is wine's, on the test's X server.
  bool underWine() const;
  // `text` as this viewer writes it to a redirected stdout or stderr: on Windows each "\n" as "\r\n".
  std::string onConsole(std::string_view text) const;
  // The words joined by spaces, for messages.
  std::string toString() const;
};

// Words separated by spaces; double quotes group words and keep everything between them as it is,
// backslashes included, so that `wine "C:\Program Files\Quellmoor 9\quellmoor.exe"` is two words.
ViewerCommand parseCommandLine(std::string_view line);

// The environment variable `variable` when it is set and not empty, otherwise `otherwise`.
std::string environmentOr(const char* variable, const std::string& otherwise);

// The command line in the environment variable `variable` when it is set and not empty, otherwise
// the executable `built`.
ViewerCommand viewerCommand(const char* variable, const std::string& built);

// The shipped viewer: QUELLMOOR_E2E_VIEWER_COMMAND, or the one built with the tests.
const ViewerCommand& shippedViewer();

}  // namespace e2e
