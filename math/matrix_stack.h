// The model-matrix stack: nested model transforms, and the one sender of "model" and "norm_mat".
#pragma once

#include "math/mat4.h"

// Column-major 3 x 3 matrix.
struct Mat3 {
  float m[9];
};

// Inverse of the upper-left 3 x 3 of `model`, by cofactors in single
// precision, column-major. Sent with transpose = true it becomes the normal
// matrix. A singular block (a zero scale factor) gives non-finite entries.
Mat3 inverseUpperLeft3x3(const Mat4& model);

struct MatrixStackNode {
  Mat4 matrix;
  MatrixStackNode* next;  // the entry below, or null
};

// pop, translate and scale send the new top at once; push, pushTop and clear
// send nothing. Each new transform is applied on the right, so it acts first
// on the model's vertices. Nothing is sent to a location of -1 (not found, or
// no program), so a stack whose locations are unset sends nothing at all.
//
// On an empty stack the calls that need a top do nothing: pushTop, translate,
// scale and uploadModelMatrices leave the stack as it is and send nothing, and
// pop returns the identity. The viewer itself never makes such calls.
class MatrixStack {
 public:
  MatrixStack() = default;
  ~MatrixStack();
  MatrixStack(const MatrixStack&) = delete;
  MatrixStack& operator=(const MatrixStack&) = delete;

  void clear();
  void push(const Mat4& m);
  void pushTop();
  Mat4 pop();
  void translate(float x, float y, float z);
  void scale(float x, float y, float z);
  void uploadModelMatrices();

  int count = 0;                   // number of entries reachable from top
  MatrixStackNode* top = nullptr;  // the current entry
  int modelLocation = -1;          // uniform location of "model"; -1: not sent
  int normalMatrixLocation = -1;   // uniform location of "norm_mat"; -1: not sent
  bool normalsEnabled = false;     // whether uploads also send the normal matrix

 private:
  Mat4 unlinkTop();  // frees the top node and returns its matrix; needs a top
  void replaceTop(const Mat4& transform);
};

// The viewer's one stack, built before main and cleared at exit.
extern MatrixStack matrixStack;
