// The viewer's set-up, keys, resizes and frames when its shader pair cannot be built: every frame
// is still cleared to the sky, the camera and projection are still worked out, and GL is sent
// nothing that it rejects (the debug context reports each rejected call, the fixture fails on it).
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/scene.h"
#include "app/shader_directory.h"
#include "app/viewer_state.h"
#include "math/matrix_stack.h"
#include "render/camera.h"
#include "tests/gl/gl_fixture.h"

// This binary's viewer reads its pair from a folder that holds none.
const char shaderDirectory[] = QUELLMOOR_GL_EMPTY_SHADER_DIR;

namespace {

bool sameBits(const Mat4& a, const Mat4& b) {
  for (int i = 0; i < 16; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

class NoShadingTest : public gltest::GlTest {
 protected:
  void SetUp() override {
    gltest::GlTest::SetUp();
    if (HasFatalFailure()) return;
    glViewport(0, 0, gltest::windowWidth, gltest::windowHeight);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    initScene();
    ::testing::internal::GetCapturedStdout();
    said = ::testing::internal::GetCapturedStderr();
  }

  void TearDown() override {
    gltest::deleteSceneObjects();
    gltest::GlTest::TearDown();
  }

  // Pixels of the back buffer that are not the clear colour (0, 0.5, 0.9).
  static int nonSkyPixels() {
    const std::vector<std::uint8_t> pixels = gltest::readBackBuffer(gltest::windowWidth, gltest::windowHeight);
    int count = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 3)
      if (pixels[i] != 0 || pixels[i + 1] != 128 || pixels[i + 2] != 230) ++count;
    return count;
  }

  std::string said;
};

TEST_F(NoShadingTest, SetUpLooksUpNoUniformAndLeavesEveryLocationUnfound) {
  EXPECT_EQ(sceneHandles.program, 0u);
  EXPECT_EQ(said.rfind("quellmoor: no shading: ", 0), 0u) << said;
  for (const GLint location :
       {sceneHandles.modelLocation, sceneHandles.viewLocation, sceneHandles.projLocation,
        sceneHandles.normalMatrixLocation, matrixStack.modelLocation, matrixStack.normalMatrixLocation})
    EXPECT_EQ(location, -1);
  for (const std::string& error : gltest::takeGlErrors()) ADD_FAILURE() << "initScene: " << error;
}

// Through the callbacks, as GLFW calls them: every key of the table and two resizes, a frame after
// each. The camera and projection go on following the keys and sizes, ready for nothing to use them.
TEST_F(NoShadingTest, KeysResizesAndFramesClearToTheSkyAndSendNothingGlRejects) {
  drawFrame();
  for (const int key : {GLFW_KEY_RIGHT, GLFW_KEY_LEFT, GLFW_KEY_UP, GLFW_KEY_DOWN, GLFW_KEY_MINUS, GLFW_KEY_EQUAL}) {
    onKey(nullptr, key, 0, GLFW_PRESS, 0);
    drawFrame();
  }
  onKey(nullptr, GLFW_KEY_RIGHT, 0, GLFW_REPEAT, 0);
  onFramebufferResize(gltest::contextWindow(), 700, 500);
  drawFrame();
  onFramebufferResize(gltest::contextWindow(), gltest::windowWidth, gltest::windowHeight);
  drawFrame();
  for (const std::string& error : gltest::takeGlErrors()) ADD_FAILURE() << error;

  EXPECT_EQ(viewerState.azimuth, 46.0f);
  const Vec3 expected = eyePosition(viewerState.elevation, viewerState.azimuth, viewerState.distance, centre);
  EXPECT_EQ(eye.x, expected.x);
  EXPECT_EQ(eye.y, expected.y);
  EXPECT_EQ(eye.z, expected.z);
  EXPECT_TRUE(
      sameBits(projection, perspectiveProjection(viewerState.fieldOfView, viewerState.width, viewerState.height)));
  EXPECT_EQ(nonSkyPixels(), 0);
}

}  // namespace
