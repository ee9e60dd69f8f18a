// Model-matrix stack: heap nodes linked downwards from the top, sent on every change of the top.
#include "math/matrix_stack.h"

#include "gl/gl.h"

MatrixStack matrixStack;

namespace {
// Receives the normal matrix just before it is sent.
Mat3 normalMatrixScratch;
}  // namespace

Mat3 inverseUpperLeft3x3(const Mat4& model) {
  const float* m = model.m;
  const float det = m[1] * m[6] * m[8] + m[0] * m[5] * m[10] + m[4] * m[2] * m[9] -
                    (m[6] * m[0] * m[9] + m[4] * m[1] * m[10] + m[2] * m[5] * m[8]);
  const float r = 1.0f / det;
  return {{(m[5] * m[10] - m[9] * m[6]) * r, (m[9] * m[2] - m[1] * m[10]) * r,
           (m[1] * m[6] - m[2] * m[5]) * r,  //
           (m[8] * m[6] - m[4] * m[10]) * r, (m[10] * m[0] - m[2] * m[8]) * r,
           (m[4] * m[2] - m[6] * m[0]) * r,  //
           (m[9] * m[4] - m[8] * m[5]) * r, (m[8] * m[1] - m[9] * m[0]) * r, (m[0] * m[5] - m[4] * m[1]) * r}};
}

MatrixStack::~MatrixStack() { clear(); }

void MatrixStack::clear() {
  while (count > 0) unlinkTop();
  top = nullptr;
}

void MatrixStack::push(const Mat4& m) {
  top = new MatrixStackNode{m, top};
  ++count;
}

void MatrixStack::pushTop() {
  if (top) push(top->matrix);
}

Mat4 MatrixStack::unlinkTop() {
  const Mat4 matrix = top->matrix;
  MatrixStackNode* below = top->next;
  delete top;
  top = below;
  --count;
  return matrix;
}

Mat4 MatrixStack::pop() {
  if (!top) return identity();
  const Mat4 popped = unlinkTop();
  uploadModelMatrices();
  return popped;
}

void MatrixStack::translate(float x, float y, float z) { replaceTop(translation(x, y, z)); }

void MatrixStack::scale(float x, float y, float z) { replaceTop(scaling(x, y, z)); }

// The top node is freed and a new one pushed, as the stack owns one node per level.
void MatrixStack::replaceTop(const Mat4& transform) {
  if (!top) return;
  push(unlinkTop() * transform);
  uploadModelMatrices();
}

// -1 is the location of a uniform the program lacks, and of every uniform while no program could be
// built: GL ignores a send there in the first case and rejects it in the second, so none is made.
void MatrixStack::uploadModelMatrices() {
  if (!top) return;
  if (modelLocation != -1) glUniformMatrix4fv(modelLocation, 1, GL_FALSE, top->matrix.m);
  if (!normalsEnabled || normalMatrixLocation == -1) return;
  normalMatrixScratch = inverseUpperLeft3x3(top->matrix);
  glUniformMatrix3fv(normalMatrixLocation, 1, GL_TRUE, normalMatrixScratch.m);
}
