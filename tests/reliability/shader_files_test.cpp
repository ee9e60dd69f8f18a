// Shader files as users really leave them after editing by hand: each case fills the folder of its
// own viewer, which must keep its window open and cleared (or draw the normal picture, where the
// files are still good), say on stderr what is wrong and where, and end with status 0 on ESC.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/expected_greeting.h"
#include "tests/support/named_rows.h"
#include "tests/support/picture.h"
#include "tests/support/viewer_window.h"

namespace {

namespace fs = std::filesystem;

struct FixtureViewer {
  const char* name;
  const char* executable;  // a viewer built to read its pair from `folder`
  const char* folder;
};

const FixtureViewer fixtureViewers[] = {
#include "shader_fixture_viewers.inc"
};

const FixtureViewer& viewerFor(std::string_view name) {
  for (const FixtureViewer& viewer : fixtureViewers)
    if (name == viewer.name) return viewer;
  throw std::runtime_error("no viewer is built for the shader fixture " + std::string(name));
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string shippedVertex() { return readFile(fs::path(QUELLMOOR_SHIPPED_SHADER_DIR) / "Quellmoor.vert"); }
std::string shippedFragment() { return readFile(fs::path(QUELLMOOR_SHIPPED_SHADER_DIR) / "Quellmoor.frag"); }

fs::path vertexIn(const fs::path& folder) { return folder / "Quellmoor.vert"; }
fs::path fragmentIn(const fs::path& folder) { return folder / "Quellmoor.frag"; }

// The folder, made if need be, holding the pair with these bytes.
void writePair(const fs::path& folder, const std::string& vertexBytes, const std::string& fragmentBytes) {
  fs::create_directories(folder);
  writeFile(vertexIn(folder), vertexBytes);
  writeFile(fragmentIn(folder), fragmentBytes);
}

// Bytes from a fixed seed, so that a failure can be reproduced; none is zero when `withZeros` is
// false, so that the compiler sees the whole file rather than the text up to the first zero.
std::string randomBytes(std::size_t count, bool withZeros) {
  std::mt19937 generator(20240917u);
  std::uniform_int_distribution<int> byte(withZeros ? 0 : 1, 255);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(byte(generator));
  return bytes;
}

constexpr std::size_t largeFileBytes = 16u << 20;

// The shipped source with comment lines appended until the file holds at least 16 MiB.
std::string paddedWithComments(std::string source) {
  if (source.empty() || source.back() != '\n') source += '\n';
  const std::string line = "// Notes kept in the file by hand, line after line, until it is very large.\n";
  source.reserve(largeFileBytes + line.size());
  while (source.size() < largeFileBytes) source += line;
  return source;
}

std::string withCrlfLineEnds(const std::string& source) {
  std::string converted;
  for (const char c : source) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

// The fragment stage with its entry point renamed: it compiles alone, but a program without a
// fragment main cannot be linked.
std::string withoutFragmentMain(const std::string& source) {
  const std::string renamed = std::regex_replace(source, std::regex(R"(\bmain\s*\()"), "shade(");
  if (renamed == source) throw std::runtime_error("the shipped fragment stage has no main to rename");
  return renamed;
}

// The 1-based line of the first semicolon inside main, which a typo removes.
struct Typo {
  std::string source;
  int line = 0;
};
Typo withFirstSemicolonOfMainRemoved(const std::string& source) {
  const std::size_t mainAt = source.find("main");
  const std::size_t semicolon = mainAt == std::string::npos ? mainAt : source.find(';', mainAt);
  if (semicolon == std::string::npos) throw std::runtime_error("the shipped fragment stage has no statement in main");
  Typo typo{source, 1 + static_cast<int>(std::count(source.begin(), source.begin() + semicolon, '\n'))};
  typo.source.erase(semicolon, 1);
  return typo;
}

// What the case leaves the viewer with: no program (the window is only cleared), or the shipped
// picture, because the files still hold the shipped sources in a form GLSL accepts.
enum class Outcome { unshaded, shippedPicture };

using testtable::operator<<;  // prints a row as its name

struct ShaderFileCase {
  const char* name;
  std::function<void(const fs::path& folder)> fill;
  Outcome outcome;
  // Checks of the viewer's stderr; it must say what is wrong and where.
  std::function<void(const fs::path& folder, const std::string& stderrText)> checkMessage;
};

std::string noShading(const std::string& diagnostics) { return "quellmoor: no shading: " + diagnostics + "\n"; }

// The loader's read failures are fixed texts: the whole of stderr is known.
auto saysExactly(std::function<std::string(const fs::path&)> message) {
  return [message](const fs::path& folder, const std::string& stderrText) {
    EXPECT_EQ(stderrText, noShading(message(folder)));
  };
}

// A stage the compiler rejected: the file and stage are named, the compiler's own log follows.
auto saysDidNotCompile(bool vertexStage, const std::string& remark = "") {
  return [vertexStage, remark](const fs::path& folder, const std::string& stderrText) {
    const std::string path = (vertexStage ? vertexIn(folder) : fragmentIn(folder)).string();
    const std::string head = "quellmoor: no shading: " + path + ": the " + (vertexStage ? "vertex" : "fragment") +
                             " shader did not compile" + remark + ":\n";
    ASSERT_EQ(stderrText.substr(0, head.size()), head) << stderrText;
    EXPECT_NE(stderrText.find("error", head.size()), std::string::npos) << "no compiler log after the head:\n"
                                                                        << stderrText;
  };
}

void silent(const fs::path&, const std::string& stderrText) { EXPECT_EQ(stderrText, ""); }

const std::string byteOrderMark = "\xEF\xBB\xBF";

std::vector<ShaderFileCase> shaderFileCases() {
  return {
      {"MissingFolder", [](const fs::path&) {}, Outcome::unshaded,
       saysExactly([](const fs::path& f) { return vertexIn(f).string() + ": cannot be opened"; })},
      {"MissingVertexFile",
       [](const fs::path& f) {
         fs::create_directories(f);
         writeFile(fragmentIn(f), shippedFragment());
       },
       Outcome::unshaded, saysExactly([](const fs::path& f) { return vertexIn(f).string() + ": cannot be opened"; })},
      {"MissingFragmentFile",
       [](const fs::path& f) {
         fs::create_directories(f);
         writeFile(vertexIn(f), shippedVertex());
       },
       Outcome::unshaded, saysExactly([](const fs::path& f) { return fragmentIn(f).string() + ": cannot be opened"; })},
      {"EmptyFiles", [](const fs::path& f) { writePair(f, "", ""); }, Outcome::unshaded, saysDidNotCompile(true)},
      {"LoneZeroByte", [](const fs::path& f) { writePair(f, shippedVertex(), std::string(1, '\0')); },
       Outcome::unshaded, saysDidNotCompile(false)},
      {"RandomBytes", [](const fs::path& f) { writePair(f, randomBytes(4096, true), shippedFragment()); },
       Outcome::unshaded, saysDidNotCompile(true)},
      {"FolderForVertexFile",
       [](const fs::path& f) {
         fs::create_directories(vertexIn(f));
         writeFile(fragmentIn(f), shippedFragment());
       },
       Outcome::unshaded, saysExactly([](const fs::path& f) {
         return vertexIn(f).string() + ": is not a regular file whose length can be determined";
       })},
      {"FolderForFragmentFile",
       [](const fs::path& f) {
         fs::create_directories(fragmentIn(f));
         writeFile(vertexIn(f), shippedVertex());
       },
       Outcome::unshaded, saysExactly([](const fs::path& f) {
         return fragmentIn(f).string() + ": is not a regular file whose length can be determined";
       })},
      {"LargeValidFile",
       [](const fs::path& f) {
         writePair(f, paddedWithComments(shippedVertex()), paddedWithComments(shippedFragment()));
       },
       Outcome::shippedPicture, silent},
      {"LargeRandomFile",
       [](const fs::path& f) { writePair(f, randomBytes(largeFileBytes, false), shippedFragment()); },
       Outcome::unshaded, saysDidNotCompile(true)},
      {"ByteOrderMark", [](const fs::path& f) { writePair(f, byteOrderMark + shippedVertex(), shippedFragment()); },
       Outcome::unshaded,
       saysDidNotCompile(true, " (the file starts with a UTF-8 byte-order mark, which GLSL does not allow)")},
      {"CrlfLineEnds",
       [](const fs::path& f) { writePair(f, withCrlfLineEnds(shippedVertex()), withCrlfLineEnds(shippedFragment())); },
       Outcome::shippedPicture, silent},
      {"CompilesButDoesNotLink",
       [](const fs::path& f) { writePair(f, shippedVertex(), withoutFragmentMain(shippedFragment())); },
       Outcome::unshaded,
       [](const fs::path&, const std::string& stderrText) {
         const std::string head = "quellmoor: no shading: the shader program did not link:\n";
         ASSERT_EQ(stderrText.substr(0, head.size()), head) << stderrText;
         EXPECT_NE(stderrText.find("main", head.size()), std::string::npos) << "the linker's log names no main:\n"
                                                                            << stderrText;
         // Both stages compile cleanly: no stage's own log follows the linker's.
         EXPECT_EQ(stderrText.find("shader's log"), std::string::npos) << stderrText;
       }},
      {"TypoInFragmentStage",
       [](const fs::path& f) {
         writePair(f, shippedVertex(), withFirstSemicolonOfMainRemoved(shippedFragment()).source);
       },
       Outcome::unshaded,
       [](const fs::path& f, const std::string& stderrText) {
         saysDidNotCompile(false)(f, stderrText);
         // The compiler places the error on the line of the missing semicolon or on the next one,
         // where it meets the token that should have followed it.
         const int typoLine = withFirstSemicolonOfMainRemoved(shippedFragment()).line;
         std::smatch where;
         ASSERT_TRUE(std::regex_search(stderrText, where, std::regex(R"(0:(\d+)[(:])"))) << stderrText;
         const int reported = std::stoi(where[1]);
         EXPECT_TRUE(reported == typoLine || reported == typoLine + 1)
             << "the log points at line " << reported << ", the typo is on line " << typoLine << ":\n"
             << stderrText;
       }},
  };
}

struct Pictures {
  e2e::Image first, resized, restored;
};

// A user goes on using the viewer: turning, zooming and resizing must not upset it either.
Pictures use(e2e::Viewer& viewer) {
  e2e::ViewerWindow& window = viewer.window();
  Pictures pictures;
  pictures.first = window.settle();
  window.tapKey(XK_Right, 3);
  window.tapKey(XK_equal, 2);
  window.tapKey(XK_minus, 2);
  window.tapKey(XK_Left, 3);
  window.resize(700, 500);
  pictures.resized = window.settle();
  window.resize(1024, 786);
  pictures.restored = window.settle();
  return pictures;
}

void expectSamePicture(const e2e::Image& seen, const e2e::Image& shipped, const std::string& label) {
  EXPECT_EQ(e2e::differingPixels(seen, shipped), 0u)
      << label << ": differs in " << e2e::toString(e2e::differenceBox(seen, shipped)) << " ("
      << e2e::saveScreenshot(seen, label) << ", " << e2e::saveScreenshot(shipped, label + "-shipped") << ")";
}

class UserEditedShaderFiles : public ::testing::TestWithParam<ShaderFileCase> {};

TEST_P(UserEditedShaderFiles, KeepTheWindowOpenSayWhatIsWrongAndEndWithStatusZero) {
  const ShaderFileCase& fixture = GetParam();
  const FixtureViewer& built = viewerFor(fixture.name);
  const fs::path folder = built.folder;
  fs::remove_all(folder);
  fixture.fill(folder);

  e2e::Viewer viewer(built.executable);
  EXPECT_EQ(viewer.window().size(), (e2e::WindowSize{1024, 786}));
  const Pictures seen = use(viewer);
  EXPECT_TRUE(viewer.process().running());
  viewer.window().tapKey(XK_Escape);
  EXPECT_EQ(viewer.process().waitExit(), 0);

  const std::string stdoutText = viewer.process().standardOutput();
  EXPECT_EQ(stdoutText.substr(0, testmodel::expectedGreetingFirstLine.size()), testmodel::expectedGreetingFirstLine)
      << "the greeting must still be printed:\n"
      << stdoutText;
  fixture.checkMessage(folder, viewer.process().standardError());

  if (fixture.outcome == Outcome::unshaded) {
    for (const auto& [picture, label] : {std::pair{&seen.first, "first"}, std::pair{&seen.resized, "resized"},
                                         std::pair{&seen.restored, "restored"}}) {
      EXPECT_EQ(e2e::nonSkyCount(*picture), 0u) << label << " (" << e2e::saveScreenshot(*picture, label) << ")";
    }
  } else {
    // The shipped viewer, used in the same way, is the reference.
    e2e::Viewer shippedViewer(QUELLMOOR_E2E_VIEWER);
    const Pictures shipped = use(shippedViewer);
    shippedViewer.window().tapKey(XK_Escape);
    EXPECT_EQ(shippedViewer.process().waitExit(), 0);
    expectSamePicture(seen.first, shipped.first, "first");
    expectSamePicture(seen.resized, shipped.resized, "resized");
    expectSamePicture(seen.restored, shipped.restored, "restored");
  }
}

INSTANTIATE_TEST_SUITE_P(ShaderFiles, UserEditedShaderFiles, ::testing::ValuesIn(shaderFileCases()), testtable::byName);

}  // namespace
