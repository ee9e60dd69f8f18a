// Another program run to its end for what it prints: the tools the harness asks things of (dbus-send,
// kscreen-doctor, apitrace).
#pragma once

#include <string>
#include <vector>

#include "tests/support/harness_error.h"

namespace e2e {

struct ProgramResult {
  int status = 0;      // as a shell's $?
  std::string output;  // its stdout
  std::string errors;  // its stderr
};

// Runs argv (the program looked up on PATH) with `environment` (NAME=value) on top of the test's,
// stdin from /dev/null, and waits for its end, killing it and throwing once `timeout` has passed.
ProgramResult runProgram(const std::vector<std::string>& argv, Milliseconds timeout = defaultTimeout,
                         const std::vector<std::string>& environment = {});

// Its stdout; throws, with its stderr, if it ends with any status but 0.
std::string programOutput(const std::vector<std::string>& argv, Milliseconds timeout = defaultTimeout,
                          const std::vector<std::string>& environment = {});

}  // namespace e2e
