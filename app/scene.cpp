// The one-time scene set-up and the per-frame work of the viewer.
#include "app/scene.h"

#include <GLFW/glfw3.h>

#include <iostream>
#include <string>

#include "app/frame_pacing.h"
#include "app/greeting.h"
#include "app/message_box.h"
#include "app/shader_directory.h"
#include "app/viewer_state.h"
#include "gl/gl.h"
#include "math/mat4.h"
#include "math/matrix_stack.h"
#include "render/camera.h"
#include "render/shader_loader.h"
#include "render/walls.h"

namespace {
GLint uniformLocation(GLuint program, const char* name) {
  return program != 0 ? glGetUniformLocation(program, name) : -1;
}
}  // namespace

void initScene() {
  glClearColor(0.0f, 0.5f, 0.9f, 0.0f);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);

  // A pair that cannot be built is not fatal: the viewer runs on with program
  // 0, which still clears every frame, and says why on stderr (and in a box
  // where that console is gone with the viewer). Program 0 has
  // no uniforms: GL rejects a look-up in it, so every location is left at -1,
  // and nothing is sent to them while no program is in use.
  const std::string vertexPath = std::string(shaderDirectory) + "/Quellmoor.vert";
  const std::string fragmentPath = std::string(shaderDirectory) + "/Quellmoor.frag";
  ShaderStage stages[] = {
      {GL_VERTEX_SHADER, vertexPath.c_str(), 0},
      {GL_FRAGMENT_SHADER, fragmentPath.c_str(), 0},
      {GL_NONE, nullptr, 0},
  };
  std::string diagnostics;
  sceneHandles.program = loadShaderProgram(stages, &diagnostics);
  if (sceneHandles.program == 0) {
    const std::string sentence = "quellmoor: no shading: " + diagnostics;
    std::cerr << sentence << std::endl;
    repeatInMessageBox(MessageKind::warning, sentence);
  }
  glUseProgram(sceneHandles.program);

  sceneHandles.modelLocation = uniformLocation(sceneHandles.program, "model");
  sceneHandles.viewLocation = uniformLocation(sceneHandles.program, "view");
  sceneHandles.projLocation = uniformLocation(sceneHandles.program, "proj");
  sceneHandles.normalMatrixLocation = uniformLocation(sceneHandles.program, "norm_mat");

  matrixStack.modelLocation = sceneHandles.modelLocation;
  matrixStack.normalMatrixLocation = sceneHandles.normalMatrixLocation;
  matrixStack.normalsEnabled = true;

  updateView();
  updateProjection();

  glGenBuffers(1, &sceneHandles.vertexBuffer);
  glGenVertexArrays(1, &sceneHandles.vertexArray);
  buildWalls();

  printGreeting();
}

void drawFrame() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  matrixStack.clear();
  matrixStack.push(identity());
  matrixStack.uploadModelMatrices();
  drawScene();
}

void runFrame(GLFWwindow* window) {
  drawFrame();
  askWhenFrameShown(window);
  glfwSwapBuffers(window);
  glfwPollEvents();
  waitForNextFrame(window);
}
