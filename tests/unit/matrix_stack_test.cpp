// The pure part of the model-matrix stack: the inverse upper-left 3 x 3 behind the normal matrix.
#include "math/matrix_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <random>
#include <string>

#include "float_compare.h"

namespace {

// Tests inverseUpperLeft3x3 with exact inverses written by hand, a shear that settles the storage
// order, glm's inverse on random matrices, and singular input that must give non-finite entries.
// The nine arguments of mat3 go straight into column-major storage, so each group of three is a
// column, not a row. How strict a comparison is depends on the case: by bits where two calls must
// agree, by float equality where the inverse is exact, and within a bound in ulps against glm.
Mat3 mat3(float n0, float n1, float n2, float n3, float n4, float n5, float n6, float n7, float n8) {
  return {{n0, n1, n2, n3, n4, n5, n6, n7, n8}};
}

void expectBitsEqual(const Mat3& actual, const Mat3& expected) {
  for (int i = 0; i < 9; ++i) EXPECT_EQ(bitsOf(actual.m[i]), bitsOf(expected.m[i])) << "index " << i;
}

TEST(InverseUpperLeft3x3, OfTheSceneTransformsIsExact) {
  const Mat3 identity3 = mat3(1, 0, 0, 0, 1, 0, 0, 0, 1);
  const Mat3 mirrorZ = mat3(1, 0, 0, 0, 1, 0, 0, 0, -1);
  struct Case {
    const char* name;
    Mat4 model;
    Mat3 inverse;
  };
  const Case cases[] = {
      {"identity", identity(), identity3},
      {"first wall: translation(-50, 0, 7.5)", translation(-50, 0, 7.5f), identity3},
      {"second wall: translation(-50, 0, -7.5) x scaling(1, 1, -1)", translation(-50, 0, -7.5f) * scaling(1, 1, -1),
       mirrorZ},
      {"scaling(2, 4, 0.5)", scaling(2, 4, 0.5f), mat3(0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Mat3 n = inverseUpperLeft3x3(c.model);
    // Float equality lets an entry of -0 pass for 0, which a comparison by bits would reject.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(n.m[i], c.inverse.m[i]) << "index " << i;
  }
  // Translation plays no part, whatever it is.
  expectBitsEqual(inverseUpperLeft3x3(translation(-50, 0, 7.5f)), inverseUpperLeft3x3(identity()));
  expectBitsEqual(inverseUpperLeft3x3(translation(1e6f, -3, 0.125f) * scaling(1, 1, -1)),
                  inverseUpperLeft3x3(scaling(1, 1, -1)));
}

TEST(InverseUpperLeft3x3, IsColumnMajorLikeTheModelMatrix) {
  // A shear: x' = x + 2y. Its inverse is x = x' - 2y', so -2 sits in column 1, row 0.
  Mat4 shear = identity();
  // Column-major index 4 * 1 + 0 is column 1, row 0. A transposed result would hold the -2 at
  // index 1 instead of 3.
  shear[4] = 2.0f;
  const Mat3 n = inverseUpperLeft3x3(shear);
  const Mat3 expected = mat3(1, 0, 0, -2, 1, 0, 0, 0, 1);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(n.m[i], expected.m[i]) << "index " << i;
}

TEST(InverseUpperLeft3x3, AgreesWithGlmOnWellConditionedMatrices) {
  std::mt19937 generator(42);
  std::uniform_real_distribution<float> offDiagonal(-1.0f, 1.0f);
  // With at least 3 on the diagonal and at most 2 in total beside it in a row, no generated matrix
  // can be singular.
  std::uniform_real_distribution<float> diagonal(3.0f, 6.0f);
  std::uniform_real_distribution<float> anything(-100.0f, 100.0f);
  std::bernoulli_distribution negative(0.5);
  double worst = 0;
  for (int n = 0; n < 300; ++n) {
    // Diagonally dominant, so the condition number stays small; the translation is arbitrary.
    Mat4 model = identity();
    for (int c = 0; c < 3; ++c) {
      for (int r = 0; r < 3; ++r) {
        // Drawn for off-diagonal entries too, where it goes unused; drawing it only on the
        // diagonal would change the matrices the seed produces.
        const float d = diagonal(generator);
        model[4 * c + r] = r == c ? (negative(generator) ? -d : d) : offDiagonal(generator);
      }
    }
    for (int i = 12; i < 15; ++i) model[i] = anything(generator);

    glm::mat3 upperLeft;
    for (int c = 0; c < 3; ++c) {
      for (int r = 0; r < 3; ++r) upperLeft[c][r] = model[4 * c + r];
    }
    const glm::mat3 reference = glm::inverse(upperLeft);
    const Mat3 ours = inverseUpperLeft3x3(model);

    float largest = 0;
    // One scale for all nine entries, so a small entry left by cancellation isn't measured against
    // its own, much finer ulp.
    for (int i = 0; i < 9; ++i) largest = std::max(largest, std::fabs(glm::value_ptr(reference)[i]));
    for (int i = 0; i < 9; ++i) {
      const double error = ulpsOfScale(ours.m[i], glm::value_ptr(reference)[i], largest);
      worst = std::max(worst, error);
      ASSERT_LE(error, 8.0) << "case " << n << ", index " << i;
    }
  }
  RecordProperty("worstUlpsOfLargestEntry", std::to_string(worst));
}

TEST(InverseUpperLeft3x3, OfASingularMatrixIsNonFiniteNotClamped) {
  const Mat4 cases[] = {scaling(0, 1, 1), scaling(1, 0, 1), scaling(1, 1, 0),
                        translation(-50, 0, 7.5f) * scaling(0, 1, -1)};
  for (const Mat4& model : cases) {
    const Mat3 n = inverseUpperLeft3x3(model);
    // By the cofactor formula, scaling(0, 1, 1) gives 1/0 at index 0 and 0/0 at the other eight,
    // so infinity and NaN both count.
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(std::isfinite(n.m[i])) << "index " << i;
  }
}

}  // namespace
