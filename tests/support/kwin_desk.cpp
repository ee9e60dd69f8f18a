// KWin's scripting and outputs for the harness (kwin_desk.h): each script is a file that dbus-send
// has KWin load and run; a script answers by printing a line with its token, which KWin writes to
// its log as "js: ...".
#include "tests/support/kwin_desk.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/program_output.h"

namespace e2e {

namespace {
using Clock = std::chrono::steady_clock;

constexpr const char* answerWord = "quellmoor-e2e-answer";

std::vector<std::string> busCall(const std::string& path, const std::string& method,
                                 const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"dbus-send", "--session", "--print-reply=literal", "--dest=org.kde.KWin", path, method};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

std::string scaleText(double scale) {
  std::ostringstream text;
  text << scale;
  return text.str();
}

// kscreen-doctor is a Qt program: it speaks to KWin as a Wayland client.
const std::vector<std::string> kscreenEnvironment{"QT_QPA_PLATFORM=wayland"};

nlohmann::json kscreenOutputs() {
  return nlohmann::json::parse(programOutput({"kscreen-doctor", "-j"}, defaultTimeout, kscreenEnvironment))
      .at("outputs");
}
}  // namespace

KWinDesk::KWinDesk() {
  const char* log = std::getenv("QUELLMOOR_E2E_KWIN_LOG");
  if (!log || !*log) throw HarnessError("QUELLMOOR_E2E_KWIN_LOG is unset (run the test under tests/with-kwin.sh)");
  logPath_ = log;
  if (!std::ifstream(logPath_)) throw HarnessError("KWin's log " + logPath_ + " cannot be read");
  // From its end: what earlier scripts printed is not this desk's.
  std::ifstream in(logPath_, std::ios::binary | std::ios::ate);
  logOffset_ = static_cast<long long>(in.tellg());
}

void KWinDesk::readLog() {
  std::ifstream in(logPath_, std::ios::binary);
  in.seekg(logOffset_);
  std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  logOffset_ += static_cast<long long>(chunk.size());
  partialLine_ += chunk;
  std::size_t start = 0, end;
  while ((end = partialLine_.find('\n', start)) != std::string::npos) {
    const std::string line = partialLine_.substr(start, end - start);
    start = end + 1;
    lastLines_ = (lastLines_.size() > 2000 ? lastLines_.substr(lastLines_.size() - 1000) : lastLines_) + line + "\n";
    if (line.rfind("js: ", 0) != 0) continue;
    std::istringstream words(line.substr(4));
    std::string first;
    words >> first;
    if (first == answerWord) {
      std::string token;
      words >> token;
      std::string rest;
      std::getline(words, rest);
      answers_[token] = rest;
    } else {
      ++printed_[first];
    }
  }
  partialLine_.erase(0, start);
}

void KWinDesk::load(const std::string& name, const std::string& source) {
  // In KWin's own runtime folder, which with-kwin.sh makes private and removes afterwards.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string path = std::string(runtime ? runtime : "/tmp") + "/" + name + ".js";
  std::ofstream(path) << source;
  const std::string reply =
      programOutput(busCall("/Scripting", "org.kde.kwin.Scripting.loadScript", {"string:" + path, "string:" + name}));
  std::istringstream words(reply);
  std::string type;
  int id = -1;
  words >> type >> id;
  if (type != "int32" || id < 0) throw HarnessError("KWin did not load the script " + path + ": " + reply);
  programOutput(busCall("/Scripting/Script" + std::to_string(id), "org.kde.kwin.Script.run", {}));
}

void KWinDesk::unload(const std::string& name) {
  programOutput(busCall("/Scripting", "org.kde.kwin.Scripting.unloadScript", {"string:" + name}));
}

void KWinDesk::start(const std::string& name, const std::string& source) { load(name, source); }

nlohmann::json KWinDesk::evaluate(const std::string& body, Milliseconds timeout) {
  // Never the same twice in this process, whichever desk asks: an answer is told by its token alone.
  static std::atomic<long long> scripts{0};
  const std::string token = std::to_string(::getpid()) + "-" + std::to_string(++scripts);
  const std::string name = "quellmoor_e2e_" + token;
  // JSON.stringify gives undefined for undefined, which the harness reads as null.
  load(name, "(function () {\n  let answer;\n  try {\n    answer = {value: (function () {\n" + body +
                 "\n    })()};\n  } catch (error) {\n    answer = {error: String(error)};\n  }\n  print(\"" +
                 answerWord + " " + token + " \" + JSON.stringify(answer));\n})();\n");
  const auto deadline = Clock::now() + timeout;
  while (true) {
    readLog();
    const auto answer = answers_.find(token);
    if (answer != answers_.end()) {
      const nlohmann::json result = nlohmann::json::parse(answer->second);
      answers_.erase(answer);
      unload(name);
      if (result.contains("error")) {
        throw HarnessError("a KWin script failed: " + result.at("error").get<std::string>() + "\nits body:\n" + body);
      }
      return result.value("value", nlohmann::json());
    }
    if (Clock::now() >= deadline) {
      throw HarnessError("a KWin script gave no answer within " + std::to_string(timeout.count()) + " ms; its body:\n" +
                         body + "\nKWin's latest words:\n" + lastLines_);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

long long KWinDesk::printed(const std::string& word) {
  readLog();
  const auto count = printed_.find(word);
  return count == printed_.end() ? 0 : count->second;
}

std::string KWinDesk::firstOutput() {
  const nlohmann::json outputs = kscreenOutputs();
  if (outputs.empty()) throw HarnessError("kscreen-doctor sees no output");
  return outputs.at(0).at("name").get<std::string>();
}

void KWinDesk::setScale(const std::string& output, double scale) {
  const auto deadline = Clock::now() + defaultTimeout;
  std::string said;
  while (true) {
    // kscreen-doctor (libkscreen 6.3) builds the whole configuration it sends from what it has read
    // of the outputs; on a loaded machine it may send one before it has read that the output is on,
    // which KWin refuses, changing nothing ("applying config failed! Disabling all outputs through
    // configuration changes is not allowed"), and it still ends with status 0. Asked again, it reads
    // anew.
    const ProgramResult set = runProgram({"kscreen-doctor", "output." + output + ".scale." + scaleText(scale)},
                                         defaultTimeout, kscreenEnvironment);
    said = set.output + set.errors;
    if (set.status != 0)
      throw HarnessError("kscreen-doctor ended with status " + std::to_string(set.status) + ": " + said);
    if (said.find("applying config failed") == std::string::npos) break;
    if (Clock::now() >= deadline) break;
  }
  while (true) {
    for (const nlohmann::json& described : kscreenOutputs()) {
      if (described.at("name") == output && described.at("scale").get<double>() == scale) return;
    }
    if (Clock::now() >= deadline) {
      throw HarnessError("KWin did not take the scale " + scaleText(scale) + " on " + output + " within " +
                         std::to_string(defaultTimeout.count()) + " ms; kscreen-doctor said: " + said);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace e2e
