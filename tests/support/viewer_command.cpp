// Viewer command lines for the tests: parsed from the environment, or the built viewer.
#include "tests/support/viewer_command.h"

#include <cstdlib>

#include "tests/support/harness_error.h"

namespace e2e {

bool ViewerCommand::underWine() const {
  if (argv.empty()) return false;
  const std::string& program = argv.front();
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole word is the
  // name; "/usr/bin/wine64" gives "wine64".
  const std::string name = program.substr(program.find_last_of('/') + 1);
  return name == "wine" || name == "wine64";
}

std::string ViewerCommand::onConsole(std::string_view text) const {
  if (!underWine()) return std::string(text);
  std::string written;
  for (const char c : text) {
    if (c == '\n') written += '\r';
    written += c;
  }
  return written;
}

std::string ViewerCommand::toString() const {
  std::string line;
  // Words are not quoted, so one that holds a space cannot be told from two here.
  for (const std::string& word : argv) line += (line.empty() ? "" : " ") + word;
  return line;
}

ViewerCommand parseCommandLine(std::string_view line) {
  ViewerCommand command;
  std::string word;
  // inWord is kept apart from word.empty() so that "" yields an empty argument, while a run of
  // spaces yields none. Quotes may also open inside a word: a"b c"d is the one word ab cd.
  bool inWord = false, quoted = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord) command.argv.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) throw HarnessError("unbalanced double quote in the viewer command '" + std::string(line) + "'");
  // The last word has no space after it to end it.
  if (inWord) command.argv.push_back(word);
  if (command.argv.empty()) throw HarnessError("the viewer command is empty");
  return command;
}

std::string environmentOr(const char* variable, const std::string& otherwise) {
  const char* value = std::getenv(variable);
  return value && *value ? value : otherwise;
}

ViewerCommand viewerCommand(const char* variable, const std::string& built) {
  const char* line = std::getenv(variable);
  if (line && *line) return parseCommandLine(line);
  // The path is taken as one word without parsing, so spaces in it survive.
  return ViewerCommand{{built}};
}

const ViewerCommand& shippedViewer() {
  // The environment is read on the first call only; later changes to the variable have no effect
  // once that call has succeeded.
  static const ViewerCommand command = viewerCommand("QUELLMOOR_E2E_VIEWER_COMMAND", QUELLMOOR_E2E_VIEWER);
  return command;
}

}  // namespace e2e
