// The viewer as a child process: started with its output going to files, waited for with a bound,
// killed and reaped when a test is done with it.
#include "tests/support/viewer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {

namespace {
std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int shellStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}
}  // namespace

ViewerProcess::ViewerProcess(const ViewerCommand& command, const std::string& outputStem)
    : stdoutPath_(outputStem + ".stdout"), stderrPath_(outputStem + ".stderr") {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, stdoutPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const std::string& word : command.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // The command's settings first: of two with one name, the program reads the first.
  std::vector<char*> environment;
  for (const std::string& setting : command.environment) environment.push_back(const_cast<char*>(setting.c_str()));
  for (char** setting = environ; *setting; ++setting) environment.push_back(*setting);
  environment.push_back(nullptr);
  // wine execs the Windows program's loader in its own process, so the pid stays the viewer's.
  const int error = posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&files);
  if (error != 0) {
    pid_ = -1;
    throw HarnessError("cannot start " + command.toString() + ": " + std::strerror(error));
  }
}

ViewerProcess::~ViewerProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
}

bool ViewerProcess::reap(bool block) {
  if (status_) return true;
  int waitStatus = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &waitStatus, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return false;
  status_ = shellStatus(waitStatus);
  return true;
}

bool ViewerProcess::running() { return !reap(false); }

std::optional<int> ViewerProcess::tryWaitExit(Milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!reap(false)) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status_;
}

int ViewerProcess::waitExit(Milliseconds timeout) {
  if (const std::optional<int> status = tryWaitExit(timeout)) return *status;
  ::kill(pid_, SIGKILL);
  reap(true);
  throw HarnessError("the viewer (pid " + std::to_string(pid_) + ") did not exit within " +
                     std::to_string(timeout.count()) + " ms and was killed");
}

void ViewerProcess::kill(int signal) {
  if (!status_) ::kill(pid_, signal);
}

double ViewerProcess::cpuSeconds() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) throw HarnessError("no /proc entry for pid " + std::to_string(pid_));
  // The command name in parentheses may hold spaces; the fields after it are the state (3rd), then
  // numbers up to utime and stime, the 14th and 15th.
  const std::size_t nameEnd = line.rfind(')');
  std::istringstream fields(line.substr(nameEnd == std::string::npos ? 0 : nameEnd + 1));
  std::string field;
  unsigned long long userTicks = 0, systemTicks = 0;
  for (int number = 3; number <= 13 && fields >> field; ++number) {
  }
  if (!(fields >> userTicks >> systemTicks)) throw HarnessError("cannot read the times in /proc/PID/stat: " + line);
  return static_cast<double>(userTicks + systemTicks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string ViewerProcess::standardOutput() const { return readWhole(stdoutPath_); }
std::string ViewerProcess::standardError() const {
  // apitrace's wrapper, where it records what the viewer sends (sent_calls.h), says what it does on
  // the same stderr, each line headed with its name; the viewer's own words are the rest.
  const std::string whole = readWhole(stderrPath_);
  if (whole.rfind("apitrace: ", 0) != 0 && whole.find("\napitrace: ") == std::string::npos) return whole;
  std::istringstream lines(whole);
  std::string line, own;
  while (std::getline(lines, line)) {
    if (line.rfind("apitrace: ", 0) == 0) continue;
    own += line;
    if (!lines.eof()) own += '\n';
  }
  return own;
}

}  // namespace e2e
