// KWin as the harness speaks to it: JavaScript run inside KWin through its scripting interface on the
// session bus (org.kde.KWin /Scripting), the results read back from KWin's log, where its scripts
// print (tests/with-kwin.sh names it in QUELLMOOR_E2E_KWIN_LOG); and the outputs' scale set through
// kscreen-doctor, as a user's display settings set it.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/harness_error.h"

namespace e2e {

class KWinDesk {
 public:
  // Throws HarnessError when QUELLMOOR_E2E_KWIN_LOG is unset or unreadable. It reads what KWin
  // prints from now on.
  KWinDesk();

  // Runs `body`, the body of a JavaScript function, in KWin and returns what it returns, as JSON
  // (null for undefined); throws with KWin's words if it throws, or if no answer comes in time.
  nlohmann::json evaluate(const std::string& body, Milliseconds timeout = defaultTimeout);
  // Loads and runs a script that stays until unloaded, for its signal handlers; printed() counts
  // the lines it prints.
  void start(const std::string& name, const std::string& source);
  void unload(const std::string& name);
  // How many lines KWin's scripts have printed so far whose first word is `word`.
  long long printed(const std::string& word);

  // The first output's name, and its scale set (kscreen-doctor keeps its mode: its logical size
  // shrinks as the scale grows). Returns once KWin reports the scale.
  std::string firstOutput();
  void setScale(const std::string& output, double scale);

 private:
  void load(const std::string& name, const std::string& source);
  void readLog();

  std::string logPath_;
  long long logOffset_ = 0;
  std::string partialLine_;
  std::map<std::string, std::string> answers_;  // by token
  std::map<std::string, long long> printed_;    // by first word
  std::string lastLines_;                       // KWin's latest words, for messages
};

}  // namespace e2e
