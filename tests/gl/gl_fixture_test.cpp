// The GL test fixture itself: the context it makes, that errors are caught and can be declared,
// and that the viewer's globals start every test from their defaults.
#include "tests/gl/gl_fixture.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/viewer_state.h"
#include "math/matrix_stack.h"
#include "render/walls.h"

namespace {

using gltest::GlTest;

TEST_F(GlTest, ContextIsADebugContextOfAtLeast45) {
  GLint major = 0, minor = 0, flags = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
  EXPECT_GE(major * 10 + minor, 45);
  EXPECT_NE(flags & GL_CONTEXT_FLAG_DEBUG_BIT, 0);
  EXPECT_TRUE(glIsEnabled(GL_DEBUG_OUTPUT));
  EXPECT_TRUE(glIsEnabled(GL_DEBUG_OUTPUT_SYNCHRONOUS));
  EXPECT_EQ(glfwGetWindowAttrib(gltest::contextWindow(), GLFW_VISIBLE), GLFW_FALSE);
  int width = 0, height = 0;
  glfwGetFramebufferSize(gltest::contextWindow(), &width, &height);
  EXPECT_EQ(width, gltest::windowWidth);
  EXPECT_EQ(height, gltest::windowHeight);
}

TEST_F(GlTest, ErrorsAreRecordedInOrderAndTakingClearsThem) {
  glBindBuffer(GL_ARRAY_BUFFER, 987654);  // never generated: an invalid operation in core
  glEnable(GL_FLOAT);                     // not a capability: an invalid enum
  const std::vector<std::string> errors = gltest::takeGlErrors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("API: "), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("GL_INVALID_OPERATION"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("GL_INVALID_ENUM"), std::string::npos) << errors[1];
  EXPECT_TRUE(gltest::takeGlErrors().empty());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the error flag was left set";
}

void raiseAnError() { glBindBuffer(GL_ARRAY_BUFFER, 987654); }

TEST_F(GlTest, AnErrorNotTakenFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        raiseAnError();
        gltest::failOnUntakenGlErrors();
      },
      "unexpected GL error: API: GL_INVALID_OPERATION");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Two tests that run in this order: the first spoils every global, the second must not see it.
TEST_F(GlTest, GlobalsSpoiledHere) {
  viewerState.azimuth = 123.0f;
  viewerState.wallColour = {1.0f, 0.0f, 0.0f};
  sceneHandles.program = 77;
  sceneHandles.modelLocation = 5;
  matrixStack.push(identity());
  matrixStack.modelLocation = 9;
  matrixStack.normalMatrixLocation = 10;
  matrixStack.normalsEnabled = true;
  faceCount = 3;
  glBindVertexArray(0);
  SUCCEED();
}

TEST_F(GlTest, GlobalsStartFromTheirDefaults) {
  const ViewerState defaults;
  EXPECT_EQ(viewerState.azimuth, defaults.azimuth);
  EXPECT_EQ(viewerState.wallColour.x, defaults.wallColour.x);
  EXPECT_EQ(viewerState.wallColour.y, defaults.wallColour.y);
  EXPECT_EQ(sceneHandles.program, 0u);
  EXPECT_EQ(sceneHandles.modelLocation, 0);
  EXPECT_EQ(matrixStack.count, 0);
  EXPECT_EQ(matrixStack.top, nullptr);
  EXPECT_EQ(matrixStack.modelLocation, -1);
  EXPECT_EQ(matrixStack.normalMatrixLocation, -1);
  EXPECT_FALSE(matrixStack.normalsEnabled);
  EXPECT_EQ(faceCount, 0);
  GLint program = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  EXPECT_EQ(program, 0);
}

// What the loader tests rely on to find what a failure left behind.
TEST_F(GlTest, NameScansSeeProgramsAndShadersApart) {
  const std::set<GLuint> programsBefore = gltest::liveProgramNames();
  const std::set<GLuint> shadersBefore = gltest::liveShaderNames();
  const GLuint program = glCreateProgram();
  const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
  EXPECT_EQ(gltest::liveProgramNames().count(program), 1u);
  EXPECT_EQ(gltest::liveProgramNames().count(shader), 0u);
  EXPECT_EQ(gltest::liveShaderNames().count(shader), 1u);
  EXPECT_EQ(gltest::liveShaderNames().count(program), 0u);
  glDeleteProgram(program);
  glDeleteShader(shader);
  EXPECT_EQ(gltest::liveProgramNames(), programsBefore);
  EXPECT_EQ(gltest::liveShaderNames(), shadersBefore);
}

}  // namespace
