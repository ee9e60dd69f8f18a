// The viewer stops in order when it cannot have its window: status 1, GLFW's own words and ours on stderr.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "tests/support/named_rows.h"
#include "tests/support/picture.h"
#include "tests/support/viewer_process.h"
#include "tests/support/window_backend.h"

namespace {

// Sets (or, with no value, removes) an environment variable for the viewer about to start.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct FailureCase {
  const char* name;
  const char* variable;           // set for the viewer (X11 and under wine)
  const char* variableOnWayland;  // the same on Wayland
  std::optional<std::string> value;
  const char* glfwSays;           // part of GLFW's own description, from its X11 backend
  const char* glfwSaysOnWindows;  // the same from its Win32 backend, under wine
  const char* glfwSaysOnWayland;  // the same from its Wayland backend (no X server behind it)
  const char* viewerSays;
  const char* whyNotUnderWine = nullptr;  // set where the case cannot be made for the Windows build
};
using testtable::operator<<;  // prints a row as its name

const FailureCase failureCases[] = {
    {"NoDisplay", "DISPLAY", "WAYLAND_DISPLAY", std::nullopt, "DISPLAY", nullptr,
     "Failed to detect any supported platform", "the window system could not be initialised",
     "a Windows program always has its window system; wine needs DISPLAY to start one at all, and one "
     "started without it leaves the wine session without a desktop for the programs after it"},
    // The driver then offers no more than OpenGL 4.3 (under wine too: WGL sits on the host's GLX).
    {"NoOpenGl45", "MESA_GL_VERSION_OVERRIDE", "MESA_GL_VERSION_OVERRIDE", "4.3", "GLX", "WGL", "EGL",
     "no 1024 x 786 window with an OpenGL 4.5 context could be created"},
};

class StartupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailure, EndsWithStatusOneAndSaysWhy) {
  const FailureCase& c = GetParam();
  const bool windows = e2e::shippedViewer().underWine();
  if (windows && c.whyNotUnderWine) GTEST_SKIP() << c.whyNotUnderWine;
  const bool wayland = e2e::displayServerFromEnvironment() == e2e::DisplayServer::wayland;
  const ScopedEnvironment environment(wayland ? c.variableOnWayland : c.variable, c.value);
  e2e::ViewerProcess viewer(e2e::shippedViewer(), e2e::outputPath(std::string("startup-failure-") + c.name));
  EXPECT_EQ(viewer.waitExit(), 1);

  const std::string errors = viewer.standardError();
  EXPECT_NE(errors.find("quellmoor: GLFW error"), std::string::npos) << errors;
  EXPECT_NE(errors.find(windows   ? c.glfwSaysOnWindows
                        : wayland ? c.glfwSaysOnWayland
                                  : c.glfwSays),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find(std::string("quellmoor: ") + c.viewerSays), std::string::npos) << errors;
  EXPECT_EQ(viewer.standardOutput(), "") << "no greeting without a scene";
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupFailure, ::testing::ValuesIn(failureCases), testtable::byName);

}  // namespace
