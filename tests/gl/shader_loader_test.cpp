// The shader loader on a real context: what each kind of failure leaves behind, as the GL itself
// reports it (glIsShader, glIsProgram, compile and link status), and what the diagnostics say.
#include "render/shader_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/shader_directory.h"
#include "tests/gl/gl_fixture.h"
#include "tests/support/named_rows.h"

namespace {

namespace fs = std::filesystem;
using gltest::liveProgramNames;
using gltest::liveShaderNames;
using testtable::operator<<;  // prints a table's row as its name

const std::string vertexSource =
    "#version 450 core\n"
    "layout(location = 0) in vec3 position;\n"
    "out vec3 shade;\n"
    "void main() {\n"
    "    shade = position * 0.5 + 0.5;\n"
    "    gl_Position = vec4(position, 1.0);\n"
    "}\n";
const std::string fragmentSource =
    "#version 450 core\n"
    "in vec3 shade;\n"
    "out vec4 colour;\n"
    "void main() { colour = vec4(shade, 1.0); }\n";
// Compiles on its own, but reads `shade` as a vec4 where the vertex stage writes a vec3.
const std::string mismatchedFragmentSource =
    "#version 450 core\n"
    "in vec4 shade;\n"
    "out vec4 colour;\n"
    "void main() { colour = shade; }\n";
// Compiles, with a warning in its log: an unknown extension asked for with `warn`.
const std::string warnedVertexSource =
    "#version 450 core\n"
    "#extension GL_QUELLMOOR_no_such_extension : warn\n" +
    vertexSource.substr(vertexSource.find('\n') + 1);
const std::string brokenSource =
    "#version 450 core\n"
    "out vec4 colour;\n"
    "void main() { colour = undeclaredThing; }\n";

GLint shaderInt(GLuint shader, GLenum what) {
  GLint value = -1;
  glGetShaderiv(shader, what, &value);
  return value;
}

GLint programInt(GLuint program, GLenum what) {
  GLint value = -1;
  glGetProgramiv(program, what, &value);
  return value;
}

// A shader's or a program's info log, through glGetShaderInfoLog or glGetProgramInfoLog.
std::string infoLog(PFNGLGETSHADERINFOLOGPROC getLog, GLuint name) {
  std::string log(4096, '\0');
  GLsizei length = 0;
  getLog(name, static_cast<GLsizei>(log.size()), &length, log.data());
  log.resize(static_cast<std::size_t>(length));
  return log;
}

std::string shaderInfoLog(GLuint shader) { return infoLog(glGetShaderInfoLog, shader); }
std::string programInfoLog(GLuint program) { return infoLog(glGetProgramInfoLog, program); }

std::vector<GLuint> attachedShaders(GLuint program) {
  GLuint names[8] = {};
  GLsizei count = 0;
  glGetAttachedShaders(program, 8, &count, names);
  return std::vector<GLuint>(names, names + count);
}

template <typename T>
std::set<T> minus(const std::set<T>& after, const std::set<T>& before) {
  std::set<T> added;
  for (const T& name : after)
    if (!before.count(name)) added.insert(name);
  return added;
}

class ShaderLoaderTest : public gltest::GlTest {
 protected:
  void SetUp() override {
    gltest::GlTest::SetUp();
    std::string pattern = (fs::temp_directory_path() / "quellmoor-shaders-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    programsBefore = liveProgramNames();
    shadersBefore = liveShaderNames();
  }

  void TearDown() override {
    // Whatever a case left behind goes, so that the next case's scan starts clean.
    for (GLuint program : minus(liveProgramNames(), programsBefore)) glDeleteProgram(program);
    for (GLuint shader : minus(liveShaderNames(), shadersBefore)) glDeleteShader(shader);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    gltest::GlTest::TearDown();
  }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string pathOf(const std::string& name) const { return (folder / name).string(); }

  // The program objects that appeared since SetUp: how a failure's leftover program is found,
  // since the loader does not return its name.
  std::set<GLuint> newPrograms() const { return minus(liveProgramNames(), programsBefore); }
  std::set<GLuint> newShaders() const { return minus(liveShaderNames(), shadersBefore); }

  // What a load that gave up on every stage leaves behind: each name in the list back to 0, no
  // shader object, and the one program it made, unlinked and holding none; its name goes to *program.
  void expectOnlyAnEmptyProgramLeft(const ShaderStage* list, GLuint* program) {
    for (const ShaderStage* stage = list; stage->type != GL_NONE; ++stage)
      EXPECT_EQ(stage->shader, 0u) << "stage " << stage - list << " (" << stage->path << ")";
    const std::set<GLuint> programs = newPrograms();
    ASSERT_EQ(programs.size(), 1u);
    *program = *programs.begin();
    EXPECT_EQ(programInt(*program, GL_LINK_STATUS), GL_FALSE);
    EXPECT_TRUE(newShaders().empty()) << "a shader object outlived the failure";
    EXPECT_TRUE(attachedShaders(*program).empty());
  }

  // Loads the vertex stage `vertexText` from `vertexFile` with "pair.frag", a fragment stage that
  // compiles but does not link with it, and checks that only the empty program is left (its name
  // to *program); returns the loader's diagnostics.
  std::string loadUnlinkablePair(const std::string& vertexFile, const std::string& vertexText, GLuint* program) {
    const std::string vertexPath = write(vertexFile, vertexText);
    const std::string fragmentPath = write("pair.frag", mismatchedFragmentSource);
    ShaderStage list[] = {
        {GL_VERTEX_SHADER, vertexPath.c_str(), 0},
        {GL_FRAGMENT_SHADER, fragmentPath.c_str(), 0},
        {GL_NONE, nullptr, 0},
    };
    std::string diagnostics;
    EXPECT_EQ(loadShaderProgram(list, &diagnostics), 0u);
    expectOnlyAnEmptyProgramLeft(list, program);
    return diagnostics;
  }

  // The API itself must have raised no error during the case. Mesa also reports most failed
  // compiles (not those its preprocessor rejects) as debug messages of type error from the
  // shader compiler; those are the expected ones.
  void expectNoApiErrors() {
    const std::vector<std::string> errors = gltest::takeGlErrors();
    for (const std::string& error : errors) EXPECT_EQ(error.rfind("SHADER_COMPILER: ", 0), 0u) << error;
  }

  fs::path folder;
  std::set<GLuint> programsBefore;
  std::set<GLuint> shadersBefore;
};

TEST_F(ShaderLoaderTest, NullListCreatesNothing) {
  std::string diagnostics;
  EXPECT_EQ(loadShaderProgram(nullptr, &diagnostics), 0u);
  EXPECT_EQ(loadShaderProgram(nullptr), 0u);
  EXPECT_TRUE(newPrograms().empty());
  EXPECT_TRUE(newShaders().empty());
}

// A list of no stages still makes and links a program; the GL decides whether linking
// nothing succeeds (a core context refuses, a compatibility one accepts), and the loader
// must follow that verdict.
TEST_F(ShaderLoaderTest, TerminatorOnlyReturnsWhatTheLinkerSaid) {
  ShaderStage list[] = {{GL_NONE, nullptr, 0}};
  std::string diagnostics;
  const GLuint result = loadShaderProgram(list, &diagnostics);

  const std::set<GLuint> created = newPrograms();
  ASSERT_EQ(created.size(), 1u);
  const GLuint program = *created.begin();
  EXPECT_TRUE(newShaders().empty());
  const GLint linked = programInt(program, GL_LINK_STATUS);
  if (linked) {
    EXPECT_EQ(result, program);
  } else {
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(diagnostics, "the shader program did not link:\n" + programInfoLog(program));
  }
  GLint profile = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  RecordProperty("profile_mask", profile);
  RecordProperty("empty_link_status", linked);
}

struct UnreadableCase {
  const char* name;
  bool firstUnreadable;  // otherwise the second stage is the unreadable one
  bool folder;           // a folder where the file should be; otherwise nothing at all
};

class UnreadableFileTest : public ShaderLoaderTest, public ::testing::WithParamInterface<UnreadableCase> {};

// Reaching an unreadable file deletes every shader in the list and clears its name; the
// program object survives, holding none of them, so they are really gone.
TEST_P(UnreadableFileTest, DeletesEveryShaderAndKeepsTheProgram) {
  const UnreadableCase c = GetParam();
  const std::string good = write("good.vert", vertexSource);
  std::string bad = pathOf("unreadable.frag");
  if (c.folder) fs::create_directory(bad);
  const std::string first = c.firstUnreadable ? bad : good;
  const std::string second = c.firstUnreadable ? write("good.frag", fragmentSource) : bad;
  ShaderStage list[] = {
      {c.firstUnreadable ? GLenum(GL_FRAGMENT_SHADER) : GLenum(GL_VERTEX_SHADER), first.c_str(), 0},
      {c.firstUnreadable ? GLenum(GL_VERTEX_SHADER) : GLenum(GL_FRAGMENT_SHADER), second.c_str(), 0},
      {GL_NONE, nullptr, 0},
  };

  std::string diagnostics;
  EXPECT_EQ(loadShaderProgram(list, &diagnostics), 0u);
  GLuint program = 0;
  ASSERT_NO_FATAL_FAILURE(expectOnlyAnEmptyProgramLeft(list, &program));

  // "path: why", the why being more than nothing.
  ASSERT_EQ(diagnostics.rfind(bad + ": ", 0), 0u) << diagnostics;
  EXPECT_GT(diagnostics.size(), bad.size() + 2);
  EXPECT_EQ(diagnostics.find('\n'), std::string::npos) << diagnostics;
  expectNoApiErrors();
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableFileTest,
                         ::testing::Values(UnreadableCase{"MissingFirst", true, false},
                                           UnreadableCase{"MissingSecond", false, false},
                                           UnreadableCase{"FolderFirst", true, true},
                                           UnreadableCase{"FolderSecond", false, true}),
                         testtable::byName);

TEST_F(ShaderLoaderTest, MissingAndFolderSayDifferentReasons) {
  const std::string missing = pathOf("absent.vert");
  const std::string folderPath = pathOf("folder.vert");
  fs::create_directory(folderPath);
  std::string reasons[2];
  const std::string* paths[2] = {&missing, &folderPath};
  for (int i = 0; i < 2; ++i) {
    ShaderStage list[] = {{GL_VERTEX_SHADER, paths[i]->c_str(), 0}, {GL_NONE, nullptr, 0}};
    EXPECT_EQ(loadShaderProgram(list, &reasons[i]), 0u);
    ASSERT_EQ(reasons[i].rfind(*paths[i] + ": ", 0), 0u) << reasons[i];
    reasons[i].erase(0, paths[i]->size() + 2);
  }
  EXPECT_NE(reasons[0], reasons[1]);
}

// Names are UTF-8, as the compiled-in shader folder is: a folder named with accents and a space
// is read like any other, and a file missing from it is named with a word on what its bytes are,
// for a console that would show them in another code page.
TEST_F(ShaderLoaderTest, FolderNamedBeyondAsciiIsRead) {
  const std::string accented = u8"Tést Ünïcode ß";
  ASSERT_TRUE(fs::create_directory(folder / accented));
  const std::string vertexPath = write(accented + "/Quellmoor.vert", vertexSource);
  const std::string fragmentPath = write(accented + "/Quellmoor.frag", fragmentSource);
  ShaderStage list[] = {
      {GL_VERTEX_SHADER, vertexPath.c_str(), 0},
      {GL_FRAGMENT_SHADER, fragmentPath.c_str(), 0},
      {GL_NONE, nullptr, 0},
  };
  std::string diagnostics;
  EXPECT_NE(loadShaderProgram(list, &diagnostics), 0u) << diagnostics;

  const std::string missing = pathOf(accented + "/absent.frag");
  ShaderStage missingList[] = {{GL_FRAGMENT_SHADER, missing.c_str(), 0}, {GL_NONE, nullptr, 0}};
  EXPECT_EQ(loadShaderProgram(missingList, &diagnostics), 0u);
  EXPECT_EQ(diagnostics, missing + " (a UTF-8 name): cannot be opened");
  expectNoApiErrors();
}

struct CompileFailureCase {
  const char* name;
  bool firstFails;
};

class CompileFailureTest : public ShaderLoaderTest, public ::testing::WithParamInterface<CompileFailureCase> {};

// A stage that does not compile stops the loader at once: the program, the failed shader
// and those before it stay as they are, with their names in the list; later stages are
// never created.
TEST_P(CompileFailureTest, LeavesProgramAndShadersAsTheyAre) {
  const bool firstFails = GetParam().firstFails;
  const std::string vertexPath = write("stage.vert", firstFails ? brokenSource : vertexSource);
  const std::string fragmentPath = write("stage.frag", firstFails ? fragmentSource : brokenSource);
  ShaderStage list[] = {
      {GL_VERTEX_SHADER, vertexPath.c_str(), 0},
      {GL_FRAGMENT_SHADER, fragmentPath.c_str(), 0},
      {GL_NONE, nullptr, 0},
  };
  std::string diagnostics;
  EXPECT_EQ(loadShaderProgram(list, &diagnostics), 0u);

  const std::set<GLuint> programs = newPrograms();
  ASSERT_EQ(programs.size(), 1u);
  const GLuint program = *programs.begin();
  EXPECT_FALSE(programInt(program, GL_LINK_STATUS));

  const ShaderStage& failed = list[firstFails ? 0 : 1];
  ASSERT_NE(failed.shader, 0u);
  EXPECT_TRUE(glIsShader(failed.shader));
  EXPECT_EQ(shaderInt(failed.shader, GL_COMPILE_STATUS), GL_FALSE);
  EXPECT_EQ(shaderInt(failed.shader, GL_DELETE_STATUS), GL_FALSE);
  EXPECT_EQ(shaderInt(failed.shader, GL_SHADER_TYPE), static_cast<GLint>(failed.type));
  if (firstFails) {
    EXPECT_EQ(list[1].shader, 0u);
    EXPECT_EQ(newShaders(), std::set<GLuint>{list[0].shader});
    EXPECT_TRUE(attachedShaders(program).empty());
  } else {
    ASSERT_NE(list[0].shader, 0u);
    EXPECT_TRUE(glIsShader(list[0].shader));
    EXPECT_EQ(shaderInt(list[0].shader, GL_COMPILE_STATUS), GL_TRUE);
    EXPECT_EQ(shaderInt(list[0].shader, GL_DELETE_STATUS), GL_FALSE);
    EXPECT_EQ(attachedShaders(program), std::vector<GLuint>{list[0].shader});
    EXPECT_EQ(newShaders(), (std::set<GLuint>{list[0].shader, list[1].shader}));
  }

  // The file, the stage, and the compiler's own log after a line break.
  const std::string log = shaderInfoLog(failed.shader);
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(diagnostics, std::string(failed.path) + ": the " + (firstFails ? "vertex" : "fragment") +
                             " shader did not compile:\n" + log);
  expectNoApiErrors();
}

INSTANTIATE_TEST_SUITE_P(Stages, CompileFailureTest,
                         ::testing::Values(CompileFailureCase{"FirstStage", true},
                                           CompileFailureCase{"SecondStage", false}),
                         testtable::byName);

TEST_F(ShaderLoaderTest, CompileFailureWithoutDiagnosticsStillFails) {
  const std::string path = write("broken.vert", brokenSource);
  ShaderStage list[] = {{GL_VERTEX_SHADER, path.c_str(), 0}, {GL_NONE, nullptr, 0}};
  EXPECT_EQ(loadShaderProgram(list), 0u);
  ASSERT_NE(list[0].shader, 0u);
  EXPECT_EQ(shaderInt(list[0].shader, GL_COMPILE_STATUS), GL_FALSE);
  expectNoApiErrors();
}

// Both stages compile, the interface between them does not match: every name goes back to
// 0, the shaders are detached and deleted, the program survives with the linker's log.
TEST_F(ShaderLoaderTest, LinkFailureDeletesShadersAndReportsTheLinkerLog) {
  GLuint program = 0;
  std::string diagnostics;
  ASSERT_NO_FATAL_FAILURE(diagnostics = loadUnlinkablePair("pair.vert", vertexSource, &program));
  const std::string log = programInfoLog(program);
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(diagnostics, "the shader program did not link:\n" + log);
  expectNoApiErrors();
}

// A stage's own log follows the linker's, after the stage's file: with a warm shader cache it is
// where a compile error found only at the link shows. A stage with no log is not named.
TEST_F(ShaderLoaderTest, LinkFailureAlsoReportsEachStagesOwnLog) {
  GLuint program = 0;
  std::string diagnostics;
  ASSERT_NO_FATAL_FAILURE(diagnostics = loadUnlinkablePair("warned.vert", warnedVertexSource, &program));

  std::string head = "the shader program did not link:\n" + programInfoLog(program);
  if (head.back() != '\n') head += '\n';
  ASSERT_EQ(diagnostics.substr(0, head.size()), head) << diagnostics;
  const std::string stageLog = diagnostics.substr(head.size());
  const std::string stageHead = pathOf("warned.vert") + ": the vertex shader's log:\n";
  ASSERT_EQ(stageLog.substr(0, stageHead.size()), stageHead) << diagnostics;
  EXPECT_NE(stageLog.find("GL_QUELLMOOR_no_such_extension", stageHead.size()), std::string::npos) << diagnostics;
  EXPECT_EQ(diagnostics.find(pathOf("pair.frag")), std::string::npos) << diagnostics;
  expectNoApiErrors();
}

// An empty file is read fine (length 0); what the compiler makes of an empty source decides
// the rest, and the loader must agree with it.
TEST_F(ShaderLoaderTest, EmptyFileGoesToTheCompiler) {
  const std::string path = write("empty.vert", "");
  ShaderStage list[] = {{GL_VERTEX_SHADER, path.c_str(), 0}, {GL_NONE, nullptr, 0}};
  std::string diagnostics;
  const GLuint result = loadShaderProgram(list, &diagnostics);
  ASSERT_NE(list[0].shader, 0u) << diagnostics;
  const GLint compiled = shaderInt(list[0].shader, GL_COMPILE_STATUS);
  RecordProperty("empty_source_compiles", compiled);
  // Mesa refuses an empty source (no #version, no main); a driver that accepted it would
  // take the loader on to the link step.
  EXPECT_EQ(compiled, GL_FALSE);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(diagnostics, path + ": the vertex shader did not compile:\n" + shaderInfoLog(list[0].shader));
  expectNoApiErrors();
}

struct GoodSourceCase {
  const char* name;
  std::string vertexBytes;
  std::string fragmentBytes;
};
std::string withCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class GoodSourceTest : public ShaderLoaderTest, public ::testing::WithParamInterface<GoodSourceCase> {};

// Files whose bytes are unusual but whose source is valid give a linked program whose
// shaders the caller still owns.
TEST_P(GoodSourceTest, Links) {
  const std::string vertexPath = write("good.vert", GetParam().vertexBytes);
  const std::string fragmentPath = write("good.frag", GetParam().fragmentBytes);
  ShaderStage list[] = {
      {GL_VERTEX_SHADER, vertexPath.c_str(), 0},
      {GL_FRAGMENT_SHADER, fragmentPath.c_str(), 0},
      {GL_NONE, nullptr, 0},
  };
  std::string diagnostics = "untouched";
  const GLuint program = loadShaderProgram(list, &diagnostics);
  ASSERT_NE(program, 0u) << diagnostics;
  EXPECT_EQ(diagnostics, "untouched");
  EXPECT_TRUE(glIsProgram(program));
  EXPECT_EQ(programInt(program, GL_LINK_STATUS), GL_TRUE);
  EXPECT_EQ(newPrograms(), std::set<GLuint>{program});
  std::vector<GLuint> attached = attachedShaders(program);
  std::sort(attached.begin(), attached.end());
  std::vector<GLuint> listed = {list[0].shader, list[1].shader};
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(attached, listed);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(shaderInt(list[i].shader, GL_COMPILE_STATUS), GL_TRUE);
    EXPECT_EQ(shaderInt(list[i].shader, GL_SHADER_TYPE), static_cast<GLint>(list[i].type));
  }
  expectNoApiErrors();
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, GoodSourceTest,
    ::testing::Values(GoodSourceCase{"Plain", vertexSource, fragmentSource},
                      // The source is the text up to the first zero byte; what follows never reaches GL.
                      GoodSourceCase{"ZeroByteThenGarbage", vertexSource + std::string(1, '\0') + "}}} not glsl @@",
                                     fragmentSource + std::string(1, '\0') + std::string("\xff\xfe garbage", 10)},
                      GoodSourceCase{"CrLfLineEnds", withCrLf(vertexSource), withCrLf(fragmentSource)}),
    testtable::byName);

// GLSL has no place for a UTF-8 byte-order mark; the report has to point at it, since the
// compiler's own complaint about a stray character at 0:1 does not.
TEST_F(ShaderLoaderTest, ByteOrderMarkIsNamedInTheReport) {
  const std::string path = write("bom.vert", "\xEF\xBB\xBF" + vertexSource);
  ShaderStage list[] = {{GL_VERTEX_SHADER, path.c_str(), 0}, {GL_NONE, nullptr, 0}};
  std::string diagnostics;
  EXPECT_EQ(loadShaderProgram(list, &diagnostics), 0u);
  ASSERT_NE(list[0].shader, 0u);
  EXPECT_EQ(shaderInt(list[0].shader, GL_COMPILE_STATUS), GL_FALSE);
  EXPECT_EQ(diagnostics.rfind(path + ": the vertex shader did not compile", 0), 0u) << diagnostics;
  EXPECT_NE(diagnostics.find("byte-order mark"), std::string::npos) << diagnostics;
  EXPECT_NE(diagnostics.find(shaderInfoLog(list[0].shader)), std::string::npos);
  expectNoApiErrors();

  // The same text without the mark compiles, so the mark alone is the fault.
  const std::string plain = write("plain.vert", vertexSource);
  ShaderStage plainList[] = {{GL_VERTEX_SHADER, plain.c_str(), 0}, {GL_NONE, nullptr, 0}};
  const GLuint program = loadShaderProgram(plainList);
  EXPECT_NE(program, 0u);
}

// The shipped pair links, and every uniform the viewer sends to is active where it sends it.
TEST_F(ShaderLoaderTest, ShippedPairLinksWithTheViewersUniforms) {
  const std::string vertexPath = std::string(shaderDirectory) + "/Quellmoor.vert";
  const std::string fragmentPath = std::string(shaderDirectory) + "/Quellmoor.frag";
  ShaderStage list[] = {
      {GL_VERTEX_SHADER, vertexPath.c_str(), 0},
      {GL_FRAGMENT_SHADER, fragmentPath.c_str(), 0},
      {GL_NONE, nullptr, 0},
  };
  std::string diagnostics;
  const GLuint program = loadShaderProgram(list, &diagnostics);
  ASSERT_NE(program, 0u) << diagnostics;
  EXPECT_EQ(programInt(program, GL_LINK_STATUS), GL_TRUE);

  for (const char* name : {"model", "view", "proj", "norm_mat"})
    EXPECT_NE(glGetUniformLocation(program, name), -1) << name;

  // The eye goes to location 0 without a look-up: exactly one active uniform may sit there, a vec3.
  GLint uniforms = 0;
  glGetProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &uniforms);
  int atZero = 0;
  for (GLint i = 0; i < uniforms; ++i) {
    const GLenum properties[] = {GL_LOCATION, GL_TYPE, GL_ARRAY_SIZE};
    GLint values[3] = {-1, 0, 0};
    glGetProgramResourceiv(program, GL_UNIFORM, static_cast<GLuint>(i), 3, properties, 3, nullptr, values);
    if (values[0] != 0) continue;
    ++atZero;
    EXPECT_EQ(values[1], GL_FLOAT_VEC3);
    EXPECT_EQ(values[2], 1);
  }
  EXPECT_EQ(atZero, 1);

  // The stages the viewer feeds: attributes 0, 1, 2 as vec3.
  for (const auto& [name, location] : {std::pair<const char*, GLint>{"position", 0}, {"colour", 1}, {"normal", 2}})
    EXPECT_EQ(glGetAttribLocation(program, name), location) << name;
}

}  // namespace
