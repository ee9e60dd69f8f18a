// The viewer as a child process of the test: started with its output going to files, waited for
// with a bound, killed and reaped when the test is done with it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "tests/support/harness_error.h"
#include "tests/support/viewer_command.h"

namespace e2e {

// Runs a command line (viewer_command.h) with stdin from /dev/null, stdout and stderr into files (so
// that nothing can block on a full pipe), and the test's environment (DISPLAY included) with the
// command's settings on top. The destructor kills and reaps it if it is still running.
class ViewerProcess {
 public:
  // `outputStem` gets ".stdout" and ".stderr" appended; throws if the program cannot be started.
  ViewerProcess(const ViewerCommand& command, const std::string& outputStem);
  ~ViewerProcess();
  ViewerProcess(const ViewerProcess&) = delete;
  ViewerProcess& operator=(const ViewerProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();

  // The exit code, or 128 + signal number for a death by signal, like a shell's $?. waitExit kills
  // the process and throws on timeout; tryWaitExit returns nothing and leaves it running.
  int waitExit(Milliseconds timeout = defaultTimeout);
  std::optional<int> tryWaitExit(Milliseconds timeout);
  void kill(int signal);
  // The processor time, user and system, that the process has used so far in all its threads, in
  // seconds: Linux's /proc/PID/stat, counted in clock ticks (10 ms). Throws once it has been reaped.
  double cpuSeconds() const;

  std::string standardOutput() const;
  // Without the lines apitrace's wrapper adds where it records the program (sent_calls.h).
  std::string standardError() const;
  const std::string& standardOutputPath() const { return stdoutPath_; }
  const std::string& standardErrorPath() const { return stderrPath_; }

 private:
  bool reap(bool block);

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string stdoutPath_;
  std::string stderrPath_;
};

}  // namespace e2e
