// What the viewer sent (sent_calls.h): apitrace's dump of its trace, and its Wayland connection's
// messages, read line by line.
#include "tests/support/sent_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "tests/support/harness_error.h"
#include "tests/support/program_output.h"

namespace e2e {

namespace {

std::string stemOf(const ViewerProcess& process) {
  const std::string& path = process.standardOutputPath();
  return path.substr(0, path.size() - std::string(".stdout").size());
}

std::string tracePath(const std::string& stem) { return stem + ".trace"; }

bool recorded() { return desktopFromEnvironment() == Desktop::kwin; }

std::vector<double> numbersIn(const std::string& text) {
  static const std::regex number(R"re(-?\d+(?:\.\d+)?(?:e[-+]?\d+)?)re");
  std::vector<double> values;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it) {
    values.push_back(std::stod(it->str()));
  }
  return values;
}

// One call of apitrace's dump: "123 glViewport(x = 0, y = 0, width = 1024, height = 786)", with
// " = result" after a function's, and " // fake" after those apitrace adds itself (the viewport
// that making the context current sets is one of them).
void readTrace(const std::string& dump, SentCalls& sent) {
  static const std::regex location(R"re(glGetUniformLocation\(program = \d+, name = "(\w+)"\) = (-?\d+))re");
  static const std::regex upload(
      R"re(glUniformMatrix4fv\(location = (-?\d+), count = 1, transpose = GL_FALSE, value = \{([^}]*)\}\))re");
  static const std::regex viewport(R"re(glViewport\(x = (-?\d+), y = (-?\d+), width = (\d+), height = (\d+)\))re");
  std::map<int, std::string> uniforms;
  std::istringstream lines(dump);
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    // A look for the name first: a trace of some seconds is a dump of megabytes.
    if (line.find("eglSwapBuffers(") != std::string::npos) {
      ++sent.swaps;
    } else if (line.find("glViewport(") != std::string::npos && std::regex_search(line, match, viewport)) {
      sent.viewport = Viewport{std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4])};
    } else if (line.find("glGetUniformLocation(") != std::string::npos && std::regex_search(line, match, location)) {
      uniforms[std::stoi(match[2])] = match[1];
    } else if (line.find("glUniformMatrix4fv(") != std::string::npos && std::regex_search(line, match, upload)) {
      const auto name = uniforms.find(std::stoi(match[1]));
      if (name == uniforms.end() || (name->second != "view" && name->second != "proj")) continue;
      const std::vector<double> values = numbersIn(match[2]);
      if (values.size() != 16) throw HarnessError("an upload of 4 x 4 not of 16 numbers in the trace: " + line);
      SentCalls::Matrix matrix;
      std::copy(values.begin(), values.end(), matrix.begin());
      (name->second == "view" ? sent.view : sent.projection) = matrix;
    }
  }
}

// libwayland's log of the messages a client sends ("-> wl_surface#33.attach(wl_buffer#42, 0, 0)")
// and gets: the window's surface is the one its xdg_surface was made for; its buffers are wl_shm
// ones (Mesa's software EGL) or dmabufs made at once.
void readWireLog(const std::string& log, SentCalls& sent) {
  static const std::regex xdgSurface(
      R"re(-> xdg_wm_base#\d+\.get_xdg_surface\(new id xdg_surface#\d+, wl_surface#(\d+)\))re");
  static const std::regex shmBuffer(
      R"re(-> wl_shm_pool#\d+\.create_buffer\(new id wl_buffer#(\d+), -?\d+, (\d+), (\d+),)re");
  static const std::regex dmabuf(
      R"re(-> zwp_linux_buffer_params_v1#\d+\.create_immed\(new id wl_buffer#(\d+), (\d+), (\d+),)re");
  static const std::regex attach(R"re(-> wl_surface#(\d+)\.attach\(wl_buffer#(\d+),)re");
  std::map<std::string, WindowSize> buffers;
  std::string window;
  std::istringstream lines(log);
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (line.find("-> ") == std::string::npos) continue;
    if (std::regex_search(line, match, shmBuffer) || std::regex_search(line, match, dmabuf)) {
      buffers[match[1]] = {std::stoi(match[2]), std::stoi(match[3])};
    } else if (std::regex_search(line, match, xdgSurface)) {
      window = match[1];
    } else if (std::regex_search(line, match, attach) && match[1] == window) {
      const auto size = buffers.find(match[2]);
      if (size == buffers.end()) throw HarnessError("a buffer of unknown size attached to the window: " + line);
      if (sent.buffers.empty() || !(sent.buffers.back() == size->second)) sent.buffers.push_back(size->second);
    }
  }
}

// Single precision's rounding in the viewer's own arithmetic, relative to the largest entry of a
// column (the view's translation is the eye's distance, 300, and its rounding reaches the column's
// entries near 0): a degree of turn or a step of zoom moves the matrices by a hundred times more.
constexpr double sentTolerance = 1e-5;

void expectSentMatrix(const std::optional<SentCalls::Matrix>& sent, const glm::dmat4& model, const char* name) {
  ASSERT_TRUE(sent) << "the viewer sent no " << name;
  std::ostringstream both;
  bool equal = true;
  for (int column = 0; column < 4; ++column) {
    double largest = 0.0;
    for (int row = 0; row < 4; ++row) largest = std::max(largest, std::abs(model[column][row]));
    for (int row = 0; row < 4; ++row) {
      const double got = (*sent)[static_cast<std::size_t>(column * 4 + row)], want = model[column][row];
      equal = equal && std::abs(got - want) <= sentTolerance * (1.0 + largest);
      both << " [" << column << "][" << row << "] " << got << " / " << want;
    }
  }
  EXPECT_TRUE(equal) << name << " sent / modelled:" << both.str();
}

}  // namespace

ViewerCommand recordingSentCalls(const ViewerCommand& command, [[maybe_unused]] const std::string& stem) {
  if (!recorded()) return command;
#ifndef QUELLMOOR_E2E_EGL_TRACE_WRAPPER
  throw HarnessError("this harness was built without apitrace's EGL wrapper, which records what the viewer sends");
#else
  // The wrapper answers GLFW's request for libEGL.so.1 with itself, and records each call into the file.
  ViewerCommand recording = command;
  const char* preloaded = std::getenv("LD_PRELOAD");
  std::string preload = QUELLMOOR_E2E_EGL_TRACE_WRAPPER;
  if (preloaded && *preloaded) preload += std::string(":") + preloaded;
  recording.environment.push_back("LD_PRELOAD=" + preload);
  recording.environment.push_back("TRACE_FILE=" + tracePath(stem));
  return recording;
#endif
}

ViewerCommand withWireLog(ViewerCommand command) {
  if (recorded()) command.environment.push_back("WAYLAND_DEBUG=client");
  return command;
}

SentCalls sentCalls(const ViewerProcess& process) {
  const std::string trace = tracePath(stemOf(process));
  if (!std::ifstream(trace)) throw HarnessError("the viewer left no trace at " + trace + " (was it recorded?)");
  SentCalls sent;
  readTrace(programOutput({"apitrace", "dump", "--color=never", trace}, Milliseconds(120000)), sent);
  readWireLog(process.standardError(), sent);
  return sent;
}

void expectSentViewOf(const SentCalls& sent, const testmodel::Camera& camera) {
  expectSentMatrix(sent.view, testmodel::viewMatrix(camera), "view");
}

void expectSentProjectionOf(const SentCalls& sent, const testmodel::Camera& camera) {
  expectSentMatrix(sent.projection, testmodel::projectionMatrix(camera), "projection");
}

std::string toString(const Viewport& viewport) {
  return "(" + std::to_string(viewport.x) + "," + std::to_string(viewport.y) + ") " + std::to_string(viewport.width) +
         " x " + std::to_string(viewport.height);
}

}  // namespace e2e
