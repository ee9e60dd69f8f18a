// The viewer stops in order when it cannot have its window: status 1, GLFW's own words and ours on stderr.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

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

// A new empty folder of mode 0700 for XDG_RUNTIME_DIR, removed afterwards: a desktop session's
// runtime folder, but with no compositor's socket in it.
class EmptyRuntimeFolder {
 public:
  explicit EmptyRuntimeFolder(const std::string& path) : path_(path) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
  }
  ~EmptyRuntimeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  EmptyRuntimeFolder(const EmptyRuntimeFolder&) = delete;
  EmptyRuntimeFolder& operator=(const EmptyRuntimeFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// GLFW's own words for each failure, by the GLFW release the viewer is built with. It covers GLFW 3.3
// (Debian 12) and 3.4 (Debian 13); a new release gets a row here.
struct GlfwWording {
  const char* release;  // major.minor
  const char* noDisplay;
  const char* noOpenGl45OnX11;
  const char* noOpenGl45OnWayland;  // none: no Wayland backend
};
const GlfwWording glfwWordings[] = {
    // 3.3 has X11 alone, which says what it lacks.
    {"3.3", "X11: The DISPLAY environment variable is missing", "GLX: Failed to create context", nullptr},
    // 3.4 tries each platform it is built with, Wayland first, and says only that none answered.
    {"3.4", "Failed to detect any supported platform", "GLX: Failed to create context",
     "EGL: Failed to create context"},
};

// The row of the GLFW the viewer is built with (from CMake's glfw3 package), or nothing.
const GlfwWording* builtGlfwWording() {
  const std::string version = QUELLMOOR_E2E_GLFW_VERSION;
  for (const GlfwWording& row : glfwWordings)
    if (version == row.release || version.rfind(std::string(row.release) + ".", 0) == 0) return &row;
  return nullptr;
}

std::string coveredReleases() {
  std::string releases;
  for (const GlfwWording& row : glfwWordings) releases += (releases.empty() ? "" : ", ") + std::string(row.release);
  return releases;
}

// Which failure's words, of a row.
using GlfwWords = const char* GlfwWording::*;

struct Setting {
  const char* name;
  std::optional<std::string> value;  // none: removed
};

struct FailureCase {
  const char* name;
  std::vector<Setting> environment;
  bool emptyRuntimeFolder;  // XDG_RUNTIME_DIR is a new empty folder, so that no Wayland socket is found
  GlfwWords glfwSaysOnX11;
  GlfwWords glfwSaysOnWayland;    // where the test runs with WAYLAND_DISPLAY, which GLFW 3.4 tries first
  const char* glfwSaysOnWindows;  // GLFW's description from its Win32 backend, under wine
  const char* viewerSays;
  const char* whyNotUnderWine = nullptr;  // set where the case cannot be made for the Windows build
};
using testtable::operator<<;  // prints a row as its name

const FailureCase failureCases[] = {
    // No window system at all: neither an X server nor a Wayland compositor can be reached.
    {"NoDisplay",
     {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
     true,
     &GlfwWording::noDisplay,
     &GlfwWording::noDisplay,
     nullptr,
     "the window system could not be initialised",
     "a Windows program always has its window system; wine needs DISPLAY to start one at all, and one "
     "started without it leaves the wine session without a desktop for the programs after it"},
    // The driver then offers no more than OpenGL 4.3 (under wine too: WGL sits on the host's GLX).
    {"NoOpenGl45",
     {{"MESA_GL_VERSION_OVERRIDE", "4.3"}},
     false,
     &GlfwWording::noOpenGl45OnX11,
     &GlfwWording::noOpenGl45OnWayland,
     "WGL",
     "no 1024 x 786 window with an OpenGL 4.5 context could be created"},
};

class StartupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailure, EndsWithStatusOneAndSaysWhy) {
  const FailureCase& c = GetParam();
  const bool windows = e2e::shippedViewer().underWine();
  if (windows && c.whyNotUnderWine) GTEST_SKIP() << c.whyNotUnderWine;
  const GlfwWording* wording = builtGlfwWording();
  const char* glfwSays = windows ? c.glfwSaysOnWindows : nullptr;
  if (!windows) {
    ASSERT_NE(wording, nullptr) << "the viewer is built with GLFW " << QUELLMOOR_E2E_GLFW_VERSION
                                << ", whose words this test does not know: it covers " << coveredReleases();
    const bool wayland = e2e::displayServerFromEnvironment() == e2e::DisplayServer::wayland;
    glfwSays = wording->*(wayland ? c.glfwSaysOnWayland : c.glfwSaysOnX11);
    ASSERT_NE(glfwSays, nullptr) << "GLFW " << wording->release << " has no Wayland backend";
  }
  std::vector<std::unique_ptr<ScopedEnvironment>> environment;
  for (const Setting& setting : c.environment)
    environment.push_back(std::make_unique<ScopedEnvironment>(setting.name, setting.value));
  std::optional<EmptyRuntimeFolder> runtimeFolder;
  if (c.emptyRuntimeFolder) {
    runtimeFolder.emplace(e2e::outputPath(std::string("startup-failure-") + c.name + "-runtime"));
    environment.push_back(std::make_unique<ScopedEnvironment>("XDG_RUNTIME_DIR", runtimeFolder->path()));
  }
  e2e::ViewerProcess viewer(e2e::shippedViewer(), e2e::outputPath(std::string("startup-failure-") + c.name));
  EXPECT_EQ(viewer.waitExit(), 1);

  const std::string errors = viewer.standardError();
  EXPECT_NE(errors.find("quellmoor: GLFW error"), std::string::npos) << errors;
  EXPECT_NE(errors.find(glfwSays), std::string::npos) << errors;
  EXPECT_NE(errors.find(std::string("quellmoor: ") + c.viewerSays), std::string::npos) << errors;
  EXPECT_EQ(viewer.standardOutput(), "") << "no greeting without a scene";
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupFailure, ::testing::ValuesIn(failureCases), testtable::byName);

}  // namespace
