// Tools run to their end through ViewerProcess, whose output goes to files: nothing can block on a
// full pipe, however much a tool prints (apitrace's dump of a long trace is megabytes).
#include "tests/support/program_output.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "tests/support/viewer_process.h"

namespace e2e {

ProgramResult runProgram(const std::vector<std::string>& argv, Milliseconds timeout,
                         const std::vector<std::string>& environment) {
  static std::atomic<int> runs{0};
  char folder[] = "/tmp/quellmoor-e2e-program.XXXXXX";
  if (!mkdtemp(folder)) throw HarnessError("no temporary folder for the output of " + argv.at(0));
  const std::string stem = std::string(folder) + "/run" + std::to_string(++runs);
  ProgramResult result;
  {
    ViewerProcess program(ViewerCommand{argv, environment}, stem);
    const std::optional<int> status = program.tryWaitExit(timeout);
    if (!status) {  // the process is killed and reaped as it goes
      throw HarnessError(ViewerCommand{argv}.toString() + " did not end within " + std::to_string(timeout.count()) +
                         " ms");
    }
    result = {*status, program.standardOutput(), program.standardError()};
    std::remove(program.standardOutputPath().c_str());
    std::remove(program.standardErrorPath().c_str());
  }
  ::rmdir(folder);
  return result;
}

std::string programOutput(const std::vector<std::string>& argv, Milliseconds timeout,
                          const std::vector<std::string>& environment) {
  ProgramResult result = runProgram(argv, timeout, environment);
  if (result.status != 0) {
    throw HarnessError(ViewerCommand{argv}.toString() + " ended with status " + std::to_string(result.status) + ": " +
                       result.errors);
  }
  return std::move(result.output);
}

}  // namespace e2e
