// Support for tests that run the viewer's GL code on a real OpenGL 4.5 context: one hidden
// window per test binary, a record of the GL errors the driver reports, and a clean slate per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "gl/gl.h"

struct GLFWwindow;

namespace gltest {

// Size of the hidden window: the viewer's own default, so that a frame drawn
// with the default viewer state fills the default framebuffer exactly.
inline constexpr int windowWidth = 1024;
inline constexpr int windowHeight = 786;

// The binary's window, whose debug context is current; made on first use
// (through the viewer's own startWindowSystem, createViewerWindow and
// loadOpenGl) and kept until the process ends. Null if it cannot be had.
GLFWwindow* contextWindow();

// The GL errors (debug messages of type GL_DEBUG_TYPE_ERROR) reported since
// the last call, oldest first; taking them declares them expected. Drains
// glGetError too, so that no flag is left for the next test.
std::vector<std::string> takeGlErrors();

// Fails the current test (non-fatally) once per error not taken since the last take, and once
// if the error flag is set although the driver reported nothing; then clears both.
void failOnUntakenGlErrors();

// Puts the viewer's globals (viewerState, sceneHandles, matrixStack's fields
// and nodes, faceCount) back to their start-up values and unbinds the
// program, vertex array and array buffer.
void resetViewerState();

// Unbinds and deletes the program, vertex array and vertex buffer whose names initScene left in
// sceneHandles, for the TearDown of a test that ran it.
void deleteSceneObjects();

// Names in 1..limit that currently are program (or shader) objects. Shaders
// and programs share one name space on every driver we know, and names are
// small, so a scan before and after a call shows what it left behind.
std::set<GLuint> liveProgramNames(GLuint limit = 512);
std::set<GLuint> liveShaderNames(GLuint limit = 512);

// Compiles and links the given stages (vertex then fragment source) directly,
// without the viewer's loader; fails the current test and returns 0 on error.
GLuint buildProgram(const char* vertexSource, const char* fragmentSource);

// The back buffer's pixels from (0, 0) to (width, height), 3 bytes each, bottom row first as GL
// reads them: the frame drawFrame has just made, before a swap.
std::vector<std::uint8_t> readBackBuffer(int width, int height);

// Base fixture: SetUp makes sure the context is there (and fails the test
// otherwise), clears the error record and resets the viewer's globals;
// TearDown fails the test on every GL error it did not take.
class GlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace gltest
