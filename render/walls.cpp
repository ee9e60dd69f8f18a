// Wall mesh upload and the per-frame drawing of both walls through the model-matrix stack.
#include "render/walls.h"

#include "app/viewer_state.h"
#include "gl/gl.h"
#include "math/matrix_stack.h"

// buildWalls bakes the wall colour into one mesh in a vertex buffer and sets the face count;
// drawScene then draws that mesh twice, placed through the matrix stack. Until buildWalls has run,
// the count of 0 makes drawScene issue no draw calls.
int faceCount = 0;

std::array<WallVertex, wallVertexCount> wallMesh(const Vec3& c) {
  const Vec3 front = {0, 0, 1}, right = {1, 0, 0}, back = {0, 0, -1}, left = {-1, 0, 0}, top = {0, 1, 0};
  return {{
      {{0, 0, 2}, c, front},   {{100, 0, 2}, c, front}, {{100, 12, 2}, c, front}, {{0, 12, 2}, c, front},
      {{100, 0, 2}, c, right}, {{100, 0, 0}, c, right}, {{100, 12, 0}, c, right}, {{100, 12, 2}, c, right},
      {{100, 0, 0}, c, back},  {{0, 0, 0}, c, back},    {{0, 12, 0}, c, back},    {{100, 12, 0}, c, back},
      {{0, 0, 0}, c, left},    {{0, 0, 2}, c, left},    {{0, 12, 2}, c, left},    {{0, 12, 0}, c, left},
      {{0, 12, 2}, c, top},    {{100, 12, 2}, c, top},  {{100, 12, 0}, c, top},   {{0, 12, 0}, c, top},
  }};
}

void buildWalls() {
  const std::array<WallVertex, wallVertexCount> vertices = wallMesh(viewerState.wallColour);
  // glVertexAttribPointer below records whichever buffer is bound here as each attribute's source.
  glBindBuffer(GL_ARRAY_BUFFER, sceneHandles.vertexBuffer);
  // This storage is immutable, so a second call on the same buffer fails with a GL error.
  glNamedBufferStorage(sceneHandles.vertexBuffer, sizeof(vertices), vertices.data(), 0);
  for (GLuint i = 0; i < 3; ++i) {
    glBindVertexArray(sceneHandles.vertexArray);
    glVertexAttribPointer(i, 3, GL_FLOAT, GL_FALSE, sizeof(WallVertex),
                          reinterpret_cast<const void*>(static_cast<std::size_t>(sizeof(Vec3) * i)));
    glEnableVertexAttribArray(i);
  }
  faceCount = wallVertexCount / verticesPerFace;
}

namespace {
void drawFaces() {
  // Face 2, for example, is the fan of vertices 8 to 11.
  for (int i = 0; i < faceCount; ++i) glDrawArrays(GL_TRIANGLE_FAN, verticesPerFace * i, verticesPerFace);
}
}  // namespace

void drawScene() {
  glBindVertexArray(sceneHandles.vertexArray);

  matrixStack.pushTop();
  matrixStack.translate(-50.0f, 0.0f, 7.5f);
  drawFaces();
  matrixStack.pop();

  matrixStack.pushTop();
  matrixStack.translate(-50.0f, 0.0f, -7.5f);
  // Local z 0 to 2 becomes -7.5 to -9.5. The negative scale also reverses the winding, which
  // matters if face culling is enabled.
  matrixStack.scale(1.0f, 1.0f, -1.0f);
  drawFaces();
  matrixStack.pop();
}
