// Saying what failed: each sentence on stderr, and those of a start that fails repeated in the
// message box once GLFW is gone.
#include "app/failure_report.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/message_box.h"

namespace {
// What the start-up has said on stderr, for the message box of a start that fails. Once the window is
// open, GLFW's errors go to stderr alone.
std::string startupSentences;
bool started = false;
}  // namespace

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

void reportFailedStart() { repeatInMessageBox(MessageKind::error, startupSentences); }

void startSucceeded() {
  started = true;
  startupSentences.clear();
}
