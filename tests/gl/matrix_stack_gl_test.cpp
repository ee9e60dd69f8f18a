// The model-matrix stack against a real program: what "model" and "norm_mat" hold after each
// stack operation, read back with glGetUniformfv and compared with GLM.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <ostream>
#include <string>

#include "math/matrix_stack.h"
#include "tests/gl/gl_fixture.h"
#include "tests/support/named_rows.h"

namespace {

const char* const vertexSource = R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 model;
uniform mat3 norm_mat;
out vec3 worldNormal;
void main() {
    worldNormal = norm_mat * normal;
    gl_Position = model * vec4(position, 1.0);
}
)";
const char* const fragmentSource = R"(#version 450 core
in vec3 worldNormal;
out vec4 colour;
void main() { colour = vec4(normalize(worldNormal), 1.0); }
)";

// Values no stack operation can produce, so that any upload over them shows.
const glm::mat4 modelSentinel(7.25f);
const glm::mat3 normalSentinel(-3.5f);

Mat4 toMat4(const glm::mat4& g) {
  Mat4 m;
  for (int i = 0; i < 16; ++i) m[i] = glm::value_ptr(g)[i];
  return m;
}

// The normal matrix from first principles: the inverse transpose of the upper-left block.
glm::mat3 normalMatrixOf(const glm::mat4& model) { return glm::transpose(glm::inverse(glm::mat3(model))); }

::testing::AssertionResult near(const float* actual, const float* expected, int n, float tolerance) {
  for (int i = 0; i < n; ++i) {
    const float allowed = tolerance * std::max(1.0f, std::fabs(expected[i]));
    if (!(std::fabs(actual[i] - expected[i]) <= allowed)) {
      std::string all;
      for (int j = 0; j < n; ++j)
        all += std::to_string(actual[j]) + " vs " + std::to_string(expected[j]) + (j + 1 < n ? ", " : "");
      return ::testing::AssertionFailure() << "element " << i << " (column " << i / (n == 16 ? 4 : 3) << ", row "
                                           << i % (n == 16 ? 4 : 3) << "): " << all;
    }
  }
  return ::testing::AssertionSuccess();
}

class MatrixStackGlTest : public gltest::GlTest {
 protected:
  void SetUp() override {
    gltest::GlTest::SetUp();
    if (HasFatalFailure()) return;
    program = gltest::buildProgram(vertexSource, fragmentSource);
    ASSERT_NE(program, 0u);
    glUseProgram(program);
    modelLocation = glGetUniformLocation(program, "model");
    normalLocation = glGetUniformLocation(program, "norm_mat");
    ASSERT_NE(modelLocation, -1);
    ASSERT_NE(normalLocation, -1);
    matrixStack.modelLocation = modelLocation;
    matrixStack.normalMatrixLocation = normalLocation;
    matrixStack.normalsEnabled = true;
    sendSentinels();
  }

  void TearDown() override {
    glUseProgram(0);
    glDeleteProgram(program);
    gltest::GlTest::TearDown();
  }

  void sendSentinels() {
    glUniformMatrix4fv(modelLocation, 1, GL_FALSE, glm::value_ptr(modelSentinel));
    glUniformMatrix3fv(normalLocation, 1, GL_FALSE, glm::value_ptr(normalSentinel));
  }

  glm::mat4 model() const {
    glm::mat4 m(0.0f);
    glGetUniformfv(program, modelLocation, glm::value_ptr(m));
    return m;
  }

  glm::mat3 normalMatrix() const {
    glm::mat3 m(0.0f);
    glGetUniformfv(program, normalLocation, glm::value_ptr(m));
    return m;
  }

  ::testing::AssertionResult modelIs(const glm::mat4& expected, float tolerance = 0.0f) const {
    const glm::mat4 actual = model();
    return near(glm::value_ptr(actual), glm::value_ptr(expected), 16, tolerance);
  }

  ::testing::AssertionResult normalMatrixIs(const glm::mat3& expected, float tolerance = 0.0f) const {
    const glm::mat3 actual = normalMatrix();
    return near(glm::value_ptr(actual), glm::value_ptr(expected), 9, tolerance);
  }

  ::testing::AssertionResult nothingSent() const {
    ::testing::AssertionResult m = modelIs(modelSentinel);
    if (!m) return m << " (model was sent)";
    ::testing::AssertionResult n = normalMatrixIs(normalSentinel);
    if (!n) return n << " (norm_mat was sent)";
    return ::testing::AssertionSuccess();
  }

  GLuint program = 0;
  GLint modelLocation = -1;
  GLint normalLocation = -1;
};

TEST_F(MatrixStackGlTest, ClearAndPushSendNothingAndUploadSendsTheTop) {
  matrixStack.clear();
  EXPECT_TRUE(nothingSent());
  matrixStack.push(identity());
  EXPECT_TRUE(nothingSent());
  EXPECT_EQ(matrixStack.count, 1);

  matrixStack.uploadModelMatrices();
  EXPECT_TRUE(modelIs(glm::mat4(1.0f)));
  EXPECT_TRUE(normalMatrixIs(glm::mat3(1.0f)));

  // A second push is again silent: the uniforms keep the identity, not the new top.
  matrixStack.push(translation(1, 2, 3));
  EXPECT_TRUE(modelIs(glm::mat4(1.0f)));
  matrixStack.clear();
  EXPECT_TRUE(modelIs(glm::mat4(1.0f)));
  EXPECT_EQ(matrixStack.count, 0);
  EXPECT_EQ(matrixStack.top, nullptr);
}

// The viewer's own sequence for the first wall, then the mirror for the second.
TEST_F(MatrixStackGlTest, TranslateThenMirrorSendTheWallTransforms) {
  matrixStack.push(identity());
  matrixStack.translate(-50.0f, 0.0f, 7.5f);
  EXPECT_EQ(matrixStack.count, 1);
  const glm::mat4 first = glm::translate(glm::mat4(1.0f), glm::vec3(-50.0f, 0.0f, 7.5f));
  EXPECT_TRUE(modelIs(first));
  EXPECT_TRUE(normalMatrixIs(glm::mat3(1.0f)));
  EXPECT_EQ(model() * glm::vec4(100.0f, 12.0f, 2.0f, 1.0f), glm::vec4(50.0f, 12.0f, 9.5f, 1.0f));

  matrixStack.clear();
  matrixStack.push(identity());
  matrixStack.translate(-50.0f, 0.0f, -7.5f);
  matrixStack.scale(1.0f, 1.0f, -1.0f);
  EXPECT_EQ(matrixStack.count, 1);
  const glm::mat4 second = glm::translate(glm::mat4(1.0f), glm::vec3(-50.0f, 0.0f, -7.5f));
  EXPECT_TRUE(modelIs(glm::scale(second, glm::vec3(1.0f, 1.0f, -1.0f))));
  const glm::mat3 mirrored(glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, -1));
  EXPECT_TRUE(normalMatrixIs(mirrored));
  // The mirrored wall's faces land on the far side of z = 0, from -7.5 to -9.5.
  EXPECT_EQ(model() * glm::vec4(100.0f, 12.0f, 2.0f, 1.0f), glm::vec4(50.0f, 12.0f, -9.5f, 1.0f));
  EXPECT_EQ(model() * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), glm::vec4(-50.0f, 0.0f, -7.5f, 1.0f));
}

struct NormalMatrixCase {
  const char* name;
  glm::mat4 model;
};
using testtable::operator<<;  // prints a row as its name

class NormalMatrixTest : public MatrixStackGlTest, public ::testing::WithParamInterface<NormalMatrixCase> {};

// norm_mat as read back is the inverse transpose of model's upper-left block: sent as the
// inverse with transpose = GL_TRUE. Each model is chosen so that its normal matrix is not
// symmetric, so a missing transpose (or a transpose of the wrong thing) shows.
TEST_P(NormalMatrixTest, IsTheInverseTranspose) {
  const glm::mat4 m = GetParam().model;
  const glm::mat3 expected = normalMatrixOf(m);
  ASSERT_GT(glm::length(glm::vec3(expected[0][1] - expected[1][0], expected[0][2] - expected[2][0],
                                  expected[1][2] - expected[2][1])),
            0.1f)
      << "the case does not tell a transposed matrix apart";

  matrixStack.push(toMat4(m));
  matrixStack.uploadModelMatrices();
  EXPECT_TRUE(modelIs(m));
  EXPECT_TRUE(normalMatrixIs(expected, 1e-5f));

  // A non-uniform scale on top sends the normal matrix of the product.
  sendSentinels();
  matrixStack.scale(2.0f, 1.0f, 0.5f);
  const glm::mat4 scaled = glm::scale(m, glm::vec3(2.0f, 1.0f, 0.5f));
  EXPECT_TRUE(modelIs(scaled, 1e-6f));
  EXPECT_TRUE(normalMatrixIs(normalMatrixOf(scaled), 1e-5f));
}

glm::mat4 shear() {
  glm::mat4 m(1.0f);
  m[1][0] = 0.75f;  // x += 0.75 y
  m[2][1] = -0.5f;  // y -= 0.5 z
  m[3] = glm::vec4(4.0f, -2.0f, 1.0f, 1.0f);
  return m;
}

glm::mat4 turnedAndStretched() {
  const glm::mat4 r = glm::rotate(glm::mat4(1.0f), glm::radians(35.0f), glm::normalize(glm::vec3(1.0f, 2.0f, 3.0f)));
  return glm::translate(glm::mat4(1.0f), glm::vec3(-50.0f, 0.0f, 7.5f)) * r *
         glm::scale(glm::mat4(1.0f), glm::vec3(3.0f, 0.5f, 1.5f));
}

glm::mat4 mirroredAndTurned() {
  return glm::rotate(glm::mat4(1.0f), glm::radians(-60.0f), glm::vec3(0.0f, 1.0f, 0.0f)) *
         glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 4.0f, -1.0f)) *
         glm::rotate(glm::mat4(1.0f), glm::radians(20.0f), glm::vec3(1.0f, 0.0f, 0.0f));
}

INSTANTIATE_TEST_SUITE_P(Models, NormalMatrixTest,
                         ::testing::Values(NormalMatrixCase{"Shear", shear()},
                                           NormalMatrixCase{"TurnedAndStretched", turnedAndStretched()},
                                           NormalMatrixCase{"MirroredAndTurned", mirroredAndTurned()}),
                         testtable::byName);

// A nested transform undone by pop restores the count, the top and both uniforms.
TEST_F(MatrixStackGlTest, PushTopAndPopRestoreEverything) {
  matrixStack.push(identity());
  matrixStack.translate(-50.0f, 0.0f, -7.5f);
  matrixStack.scale(1.0f, 1.0f, -1.0f);
  const int count = matrixStack.count;
  const Mat4 top = matrixStack.top->matrix;
  const glm::mat4 model0 = model();
  const glm::mat3 normal0 = normalMatrix();

  sendSentinels();
  matrixStack.pushTop();
  EXPECT_TRUE(nothingSent());
  EXPECT_EQ(matrixStack.count, count + 1);
  EXPECT_TRUE(near(matrixStack.top->matrix.m, top.m, 16, 0.0f));
  matrixStack.translate(3.0f, 4.0f, 5.0f);
  matrixStack.scale(2.0f, 2.0f, 2.0f);
  const Mat4 inner = matrixStack.top->matrix;

  const Mat4 popped = matrixStack.pop();
  EXPECT_TRUE(near(popped.m, inner.m, 16, 0.0f));
  EXPECT_EQ(matrixStack.count, count);
  EXPECT_TRUE(near(matrixStack.top->matrix.m, top.m, 16, 0.0f));
  EXPECT_TRUE(modelIs(model0));
  EXPECT_TRUE(normalMatrixIs(normal0));

  // With nothing in between, pushTop and pop leave the uniforms as pop finds them.
  matrixStack.pushTop();
  const Mat4 copy = matrixStack.pop();
  EXPECT_TRUE(near(copy.m, top.m, 16, 0.0f));
  EXPECT_EQ(matrixStack.count, count);
  EXPECT_TRUE(modelIs(model0));
  EXPECT_TRUE(normalMatrixIs(normal0));
}

// Without normals only "model" is ever sent, whichever call sends.
TEST_F(MatrixStackGlTest, NormalsDisabledSendsOnlyTheModel) {
  matrixStack.normalsEnabled = false;
  const glm::mat4 m = turnedAndStretched();
  matrixStack.push(toMat4(m));
  matrixStack.uploadModelMatrices();
  EXPECT_TRUE(modelIs(m));
  EXPECT_TRUE(normalMatrixIs(normalSentinel));

  matrixStack.pushTop();
  matrixStack.translate(1.0f, 0.0f, 0.0f);
  EXPECT_TRUE(modelIs(m * glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 0.0f, 0.0f)), 1e-6f));
  matrixStack.scale(1.0f, 3.0f, 1.0f);
  matrixStack.pop();
  EXPECT_TRUE(modelIs(m));
  EXPECT_TRUE(normalMatrixIs(normalSentinel));
}

// Calls that need a top do nothing on an empty stack; pop gives the identity.
TEST_F(MatrixStackGlTest, EmptyStackCallsChangeNothing) {
  matrixStack.clear();
  const Mat4 popped = matrixStack.pop();
  EXPECT_TRUE(near(popped.m, identity().m, 16, 0.0f));
  matrixStack.pushTop();
  matrixStack.translate(-50.0f, 0.0f, 7.5f);
  matrixStack.scale(1.0f, 1.0f, -1.0f);
  matrixStack.uploadModelMatrices();
  matrixStack.pop();
  EXPECT_EQ(matrixStack.count, 0);
  EXPECT_EQ(matrixStack.top, nullptr);
  EXPECT_TRUE(nothingSent());

  // And the stack works normally afterwards.
  matrixStack.push(identity());
  matrixStack.pop();
  EXPECT_TRUE(nothingSent()) << "popping the last entry leaves nothing to send";
  EXPECT_EQ(matrixStack.count, 0);
}

}  // namespace
