// The shared GL test context: a hidden debug-context window made by the viewer's own window code,
// with a synchronous debug callback that collects every error the driver reports.
#include "tests/gl/gl_fixture.h"

#include <GLFW/glfw3.h>

#include <ios>

#include "app/viewer_state.h"
#include "app/window.h"
#include "math/matrix_stack.h"
#include "render/walls.h"

namespace gltest {
namespace {

std::vector<std::string> recordedErrors;
GLFWwindow* window = nullptr;
bool windowTried = false;

const char* sourceName(GLenum source) {
  switch (source) {
    case GL_DEBUG_SOURCE_API: return "API";
    case GL_DEBUG_SOURCE_WINDOW_SYSTEM: return "WINDOW_SYSTEM";
    case GL_DEBUG_SOURCE_SHADER_COMPILER: return "SHADER_COMPILER";
    case GL_DEBUG_SOURCE_THIRD_PARTY: return "THIRD_PARTY";
    case GL_DEBUG_SOURCE_APPLICATION: return "APPLICATION";
    default: return "OTHER";
  }
}

// Synchronous output makes the callback run inside the offending call, so a
// breakpoint here shows the culprit on the stack.
void GLAD_API_PTR onDebugMessage(GLenum source, GLenum type, GLuint, GLenum, GLsizei length, const GLchar* message,
                                 const void*) {
  if (type != GL_DEBUG_TYPE_ERROR) return;
  std::string text = std::string(sourceName(source)) + ": ";
  text += length >= 0 ? std::string(message, static_cast<std::size_t>(length)) : std::string(message);
  recordedErrors.push_back(text);
}

void drainErrorFlags() {
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// Destroys the window after the last test. GLFW itself is deliberately left initialised:
// glfwTerminate unloads libGL and the Mesa driver, and what the driver still holds at that
// point (a few hundred small blocks) then shows up in LeakSanitizer as leaks from unknown
// modules that no suppression can name. The process ends right after anyway.
class ContextEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (window) glfwDestroyWindow(window);
    window = nullptr;
  }
};

[[maybe_unused]] ::testing::Environment* const contextEnvironment =
    ::testing::AddGlobalTestEnvironment(new ContextEnvironment);

}  // namespace

GLFWwindow* contextWindow() {
  if (windowTried) return window;
  windowTried = true;
  if (!startWindowSystem()) return nullptr;
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_OPENGL_DEBUG_CONTEXT, GLFW_TRUE);
  window = createViewerWindow(windowWidth, windowHeight, "Quellmoor 9 GL tests");
  if (!window) return nullptr;
  if (!loadOpenGl()) {
    closeViewerWindow(window);
    window = nullptr;
    return nullptr;
  }
  glEnable(GL_DEBUG_OUTPUT);
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  glDebugMessageCallback(onDebugMessage, nullptr);
  glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
  return window;
}

std::vector<std::string> takeGlErrors() {
  std::vector<std::string> taken;
  taken.swap(recordedErrors);
  drainErrorFlags();
  return taken;
}

void failOnUntakenGlErrors() {
  const GLenum flag = glGetError();
  const std::vector<std::string> errors = takeGlErrors();
  for (const std::string& error : errors) ADD_FAILURE() << "unexpected GL error: " << error;
  if (errors.empty() && flag != GL_NO_ERROR)
    ADD_FAILURE() << "GL error flag 0x" << std::hex << flag << " is set without a debug message";
}

void resetViewerState() {
  viewerState = ViewerState{};
  sceneHandles = SceneHandles{};
  matrixStack.clear();
  matrixStack.modelLocation = -1;
  matrixStack.normalMatrixLocation = -1;
  matrixStack.normalsEnabled = false;
  faceCount = 0;
  if (!window) return;
  glUseProgram(0);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void deleteSceneObjects() {
  glUseProgram(0);
  glDeleteProgram(sceneHandles.program);
  glDeleteVertexArrays(1, &sceneHandles.vertexArray);
  glDeleteBuffers(1, &sceneHandles.vertexBuffer);
}

std::set<GLuint> liveProgramNames(GLuint limit) {
  std::set<GLuint> names;
  for (GLuint name = 1; name <= limit; ++name)
    if (glIsProgram(name)) names.insert(name);
  return names;
}

std::set<GLuint> liveShaderNames(GLuint limit) {
  std::set<GLuint> names;
  for (GLuint name = 1; name <= limit; ++name)
    if (glIsShader(name)) names.insert(name);
  return names;
}

namespace {
GLuint compileStage(GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (!compiled) {
    char log[2048] = "";
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    ADD_FAILURE() << "test shader did not compile:\n" << log;
  }
  return shader;
}
}  // namespace

GLuint buildProgram(const char* vertexSource, const char* fragmentSource) {
  const GLuint vertex = compileStage(GL_VERTEX_SHADER, vertexSource);
  const GLuint fragment = compileStage(GL_FRAGMENT_SHADER, fragmentSource);
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked) return program;
  char log[2048] = "";
  glGetProgramInfoLog(program, sizeof log, nullptr, log);
  ADD_FAILURE() << "test program did not link:\n" << log;
  glDeleteProgram(program);
  return 0;
}

void GlTest::SetUp() {
  ASSERT_NE(contextWindow(), nullptr) << "no OpenGL 4.5 debug context (is DISPLAY set to a running X server?)";
  takeGlErrors();
  resetViewerState();
}

void GlTest::TearDown() {
  if (!window) return;
  failOnUntakenGlErrors();
  resetViewerState();
}

std::vector<std::uint8_t> readBackBuffer(int width, int height) {
  std::vector<std::uint8_t> pixels(std::size_t(width) * height * 3);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

}  // namespace gltest
