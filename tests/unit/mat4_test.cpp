// Matrix arithmetic: products, transforms and lookAt, to the bit where the design fixes bits, else against GLM.
#include "math/mat4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <glm/ext/matrix_transform.hpp>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <random>
#include <string>

#include "float_compare.h"

namespace {

// Matrices from products, translations, scalings and lookAt are checked in three ways: bit by bit,
// by sending points through them in double, and against GLM. Both sides are column-major, so row
// r, column c is index 4 * c + r here and reference[c][r] in GLM. Results that rounding can touch
// get a tolerance sized to the terms they were summed from. The random tests use fixed seeds, so a
// failing case number can be reproduced with the same standard library.
Mat4 fromColumns(const std::array<float, 16>& entries) {
  Mat4 m;
  for (int i = 0; i < 16; ++i) m[i] = entries[i];
  return m;
}

// make_mat4 reads sixteen floats column by column, the same layout as ours, so nothing is
// transposed.
glm::mat4 toGlm(const Mat4& m) { return glm::make_mat4(m.m); }

// (x, y, z, 1) through m, in double so that the check adds no rounding of its own.
std::array<double, 3> transformPoint(const Mat4& m, double x, double y, double z) {
  std::array<double, 3> p{};
  // The bottom row is left out and there is no division by w, so this suits matrices whose last
  // row is 0, 0, 0, 1, not a projection.
  for (int r = 0; r < 3; ++r) p[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
  return p;
}

// Row r of the upper-left 3 x 3: s, v and -f for a view matrix.
std::array<double, 3> row(const Mat4& m, int r) { return {m[r], m[4 + r], m[8 + r]}; }

double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The order of the operands sets the sign: x cross y gives +z, which the handedness check on
// lookAt relies on.
std::array<double, 3> cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

void expectBitsEqual(const Mat4& actual, const Mat4& expected) {
  // A mismatch does not end the loop, so one failure lists all the entries that differ.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bitsOf(actual[i]), bitsOf(expected[i])) << "index " << i;
}

// It equals 0.0f under ==, so its sign shows up only in a comparison of bits.
const float negativeZero = -0.0f;

// ---------------------------------------------------------------------------
// Product

TEST(Mat4Product, IdentityOnEitherSideGivesTheMatrixBackWithPositiveZeros) {
  // The second matrix holds 1e-40, below the smallest normal float, and values near the largest,
  // so flushing small numbers to zero or overflowing would show. None is infinite, since infinity
  // times an identity's zero is NaN. The last resembles a view matrix 300 from its target.
  const std::array<std::array<float, 16>, 4> cases = {{
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
      {negativeZero, 0.1f, -0.3f, negativeZero, 7.5f, negativeZero, 1e-40f, -2.5e-38f,  //
       3.0e38f, -3.0e38f, 0.0f, 1.0f / 3.0f, -50.0f, negativeZero, 7.5f, 1.0f},
      {negativeZero, negativeZero, negativeZero, negativeZero, negativeZero, negativeZero, negativeZero, negativeZero,
       negativeZero, negativeZero, negativeZero, negativeZero, negativeZero, negativeZero, negativeZero, negativeZero},
      {0.70710677f, -0.18301272f, -0.68301270f, 0, 0, 0.96592583f, -0.25881904f, 0,  //
       -0.70710677f, -0.18301272f, -0.68301270f, 0, 0, 0, -300.0f, 1},
  }};
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Mat4 m = fromColumns(cases[n]);
    Mat4 expected = m;
    // The test matches zeros of either sign, so -0 entries are expected back as +0: adding -0 to
    // +0 gives +0 when rounding to nearest.
    for (float& e : expected.m) {
      if (e == 0.0f) e = +0.0f;  // every sum starts from +0.0
    }
    SCOPED_TRACE(testing::Message() << "matrix " << n);
    {
      SCOPED_TRACE("identity x M");
      expectBitsEqual(identity() * m, expected);
    }
    {
      SCOPED_TRACE("M x identity");
      expectBitsEqual(m * identity(), expected);
    }
  }
}

TEST(Mat4Product, AppliesTheRightOperandFirst) {
  struct Case {
    const char* name;
    Mat4 product;
    std::array<double, 3> image;  // of the point (1, 0, 0)
  };
  // Scaling first takes (1, 0, 0) to 2 and then moves it to 3; moving first takes it to 2 and then
  // scales it to 4. Swapped operands would exchange the two results.
  const Case cases[] = {
      {"translation(1,0,0) x scaling(2,2,2)", translation(1, 0, 0) * scaling(2, 2, 2), {3, 0, 0}},
      {"scaling(2,2,2) x translation(1,0,0)", scaling(2, 2, 2) * translation(1, 0, 0), {4, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = transformPoint(c.product, 1, 0, 0);
    EXPECT_EQ(p[0], c.image[0]);
    EXPECT_EQ(p[1], c.image[1]);
    EXPECT_EQ(p[2], c.image[2]);
  }
}

TEST(Mat4Transforms, TranslationAndScalingHaveTheirEntriesAtTheColumnMajorPlaces) {
  const Mat4 t = translation(-50.0f, 0.25f, 7.5f);
  const Mat4 s = scaling(2.0f, -3.0f, 0.5f);
  for (int i = 0; i < 16; ++i) {
    // Indices 0, 5, 10 and 15 are the diagonal of a column-major 4 x 4.
    const float identityEntry = (i % 5 == 0) ? 1.0f : 0.0f;
    // The offsets belong in the last column, at 12 to 14. In a row-major layout they would sit at
    // 3, 7 and 11.
    const float translated = i == 12 ? -50.0f : i == 13 ? 0.25f : i == 14 ? 7.5f : identityEntry;
    const float scaled = i == 0 ? 2.0f : i == 5 ? -3.0f : i == 10 ? 0.5f : identityEntry;
    EXPECT_EQ(bitsOf(t[i]), bitsOf(translated)) << "translation index " << i;
    EXPECT_EQ(bitsOf(s[i]), bitsOf(scaled)) << "scaling index " << i;
    EXPECT_EQ(bitsOf(identity()[i]), bitsOf(identityEntry)) << "identity index " << i;
  }
  const auto moved = transformPoint(t, 1, 2, 3);
  // The inputs are sums of powers of two, so 1 - 50, 2 + 0.25 and 3 + 7.5 are exact and need no
  // tolerance.
  EXPECT_EQ(moved[0], -49.0);
  EXPECT_EQ(moved[1], 2.25);
  EXPECT_EQ(moved[2], 10.5);
}

// ---------------------------------------------------------------------------
// lookAt

TEST(LookAt, EyeOnThePositiveZAxisGivesTheIdentityMovedBackFive) {
  Mat4 expected = identity();
  // The eye looks down -z with y up, so the axes already match and the world just shifts by -5
  // along z. The comparison by bits also requires the zeros to be positive.
  expected[14] = -5.0f;
  expectBitsEqual(lookAt({0, 0, 5}, {0, 0, 0}, {0, 1, 0}), expected);
}

TEST(LookAt, TheLengthOfUpDoesNotMatter) {
  const Vec3 eyes[] = {{0, 0, 5}, {204.90381f, 77.645714f, 204.90381f}, {-3, 40, 0.5f}, {17, -8, -120}};
  const Vec3 centres[] = {{0, 0, 0}, {1, 2, 3}};
  for (const Vec3& eye : eyes) {
    for (const Vec3& centre : centres) {
      SCOPED_TRACE(testing::Message() << "eye (" << eye.x << ", " << eye.y << ", " << eye.z << "), centre (" << centre.x
                                      << ", " << centre.y << ", " << centre.z << ")");
      // Multiplying by 2 or 0.5 is exact in binary, but 3 and 300 can cause rounding, so those two
      // ask more of the bit-for-bit match.
      for (float length : {2.0f, 3.0f, 0.5f, 300.0f}) {
        SCOPED_TRACE(testing::Message() << "up (0, " << length << ", 0)");
        expectBitsEqual(lookAt(eye, centre, {0, length, 0}), lookAt(eye, centre, {0, 1, 0}));
      }
    }
  }
}

TEST(LookAt, UpOnlyRoughlyPerpendicularStillGivesARightHandedOrthonormalBasis) {
  struct Case {
    Vec3 eye, centre, up;
  };
  const Case cases[] = {
      {{0, 0, 5}, {0, 0, 0}, {0, 1, 0.05f}},
      {{0, 0, 5}, {0, 0, 0}, {0.02f, 1, -0.1f}},
      {{204.90381f, 77.645714f, 204.90381f}, {0, 0, 0}, {0, 1, 0}},  // the default view: up at 75 degrees to f
      {{10, 3, -4}, {1, 2, 3}, {0.3f, 2.0f, 0.4f}},
      {{-100, 20, 30}, {0, 0, 0}, {0.1f, 0.9f, -0.05f}},
  };
  // This is 4 * 2^-23, about 4.8e-7, a few roundings of a number near 1.
  const double tolerance = 4 * std::numeric_limits<float>::epsilon();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "up (" << c.up.x << ", " << c.up.y << ", " << c.up.z << ")");
    const Mat4 m = lookAt(c.eye, c.centre, c.up);
    const auto s = row(m, 0), v = row(m, 1), minusF = row(m, 2);
    EXPECT_NEAR(dot(s, s), 1.0, tolerance);
    EXPECT_NEAR(dot(v, v), 1.0, tolerance);
    EXPECT_NEAR(dot(minusF, minusF), 1.0, tolerance);
    EXPECT_NEAR(dot(s, v), 0.0, tolerance);
    EXPECT_NEAR(dot(s, minusF), 0.0, tolerance);
    EXPECT_NEAR(dot(v, minusF), 0.0, tolerance);
    // In a right-handed basis s x v equals -f; a left-handed one would give the opposite sign
    // while still passing the length and angle checks above.
    const auto sCrossV = cross(s, v);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(sCrossV[i], minusF[i], tolerance) << "s x v, component " << i;

    // -f points from the centre to the eye, s is square to up, v leans towards up.
    const std::array<double, 3> back = {double(c.eye.x) - c.centre.x, double(c.eye.y) - c.centre.y,
                                        double(c.eye.z) - c.centre.z};
    const double backLength = std::sqrt(dot(back, back));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(minusF[i], back[i] / backLength, tolerance) << "-f, component " << i;
    const std::array<double, 3> up = {c.up.x, c.up.y, c.up.z};
    // s has unit length but up need not, so the error of their dot product grows with the length
    // of up.
    EXPECT_NEAR(dot(s, up), 0.0, tolerance * std::sqrt(dot(up, up)));
    // Only the sign is fixed, as v is up made square to the line of sight. In the default view the
    // product is cos(15), about 0.97.
    EXPECT_GT(dot(v, up), 0.0);

    // The eye itself goes to the origin of eye space.
    const auto eyeInView = transformPoint(m, c.eye.x, c.eye.y, c.eye.z);
    // The translation entries are sums of terms as large as the eye's coordinates, and so is their
    // rounding error. For the default eye the scale is about 487, which allows roughly 2.3e-4.
    const double scale = std::fabs(c.eye.x) + std::fabs(c.eye.y) + std::fabs(c.eye.z);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(eyeInView[i], 0.0, tolerance * scale) << "eye in view, " << i;
  }
}

TEST(LookAt, EyeOnTheCentreMakesTheFirstThreeRowsNonFinite) {
  const Vec3 points[] = {{0, 0, 0}, {5, 5, 5}, {-50, 0, 7.5f}};
  for (const Vec3& p : points) {
    SCOPED_TRACE(testing::Message() << "eye = centre = (" << p.x << ", " << p.y << ", " << p.z << ")");
    // With no distance between the points there is no direction to normalise, and the undefined
    // result spreads through the basis into the translation column.
    const Mat4 m = lookAt(p, p, {0, 1, 0});
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) EXPECT_FALSE(std::isfinite(m[4 * c + r])) << "index " << 4 * c + r;
    }
    // The bottom row is constant, so it stays valid even when the other rows do not.
    EXPECT_EQ(m[3], 0.0f);
    EXPECT_EQ(m[7], 0.0f);
    EXPECT_EQ(m[11], 0.0f);
    EXPECT_EQ(m[15], 1.0f);
  }
}

TEST(LookAt, UpZeroOrAlongTheViewMakesTheSideAndUpRowsNonFinite) {
  struct Case {
    const char* name;
    Vec3 eye, up;
  };
  // In these cases the cross product of the view direction and up vanishes, which leaves no side
  // vector to normalise. The v row is built from the side vector and fails with it.
  const Case cases[] = {
      {"up zero", {0, 0, 5}, {0, 0, 0}},
      {"up zero, default eye", {204.90381f, 77.645714f, 204.90381f}, {0, 0, 0}},
      {"eye straight above", {0, 5, 0}, {0, 1, 0}},
      {"eye straight below", {0, -300, 0}, {0, 1, 0}},
      {"up along the view", {0, 0, 5}, {0, 0, -3}},
      {"up against the view", {-4, 0, 0}, {2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Mat4 m = lookAt(c.eye, {0, 0, 0}, c.up);
    // These are rows 0 and 1 with their translation entries. Row 2 comes from the eye and centre
    // alone, so it must stay finite.
    for (int i : {0, 4, 8, 1, 5, 9, 12, 13}) EXPECT_FALSE(std::isfinite(m[i])) << "index " << i;
    for (int i : {2, 6, 10, 14}) EXPECT_TRUE(std::isfinite(m[i])) << "index " << i;
    // The -f row and the distance along it are still right.
    const double length = std::sqrt(double(c.eye.x) * c.eye.x + double(c.eye.y) * c.eye.y + double(c.eye.z) * c.eye.z);
    // The centre is the origin, so -f is simply the eye divided by its length. For the default eye
    // the distance entry m[14] is then -300.
    EXPECT_NEAR(m[2], c.eye.x / length, 1e-7);
    EXPECT_NEAR(m[6], c.eye.y / length, 1e-7);
    EXPECT_NEAR(m[10], c.eye.z / length, 1e-7);
    EXPECT_NEAR(m[14], -length, 1e-7 * length);
  }
}

// ---------------------------------------------------------------------------
// Against GLM, on seeded random well-conditioned inputs

constexpr int randomCaseCount = 300;

TEST(Mat4AgainstGlm, ProductsAgreeWithinTheRoundingOfTheirTerms) {
  std::mt19937 generator(20240611);
  std::uniform_real_distribution<float> entry(-10.0f, 10.0f);
  double worst = 0;
  for (int n = 0; n < randomCaseCount; ++n) {
    Mat4 a, b;
    for (int i = 0; i < 16; ++i) a[i] = entry(generator);
    for (int i = 0; i < 16; ++i) b[i] = entry(generator);
    const Mat4 ours = a * b;
    const glm::mat4 reference = toGlm(a) * toGlm(b);
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) {
        float scale = 0;
        // Adding absolute values gives the size of the terms before they cancel. Four products of
        // up to 100 can sum to nearly zero and still carry the rounding of numbers near 100.
        for (int k = 0; k < 4; ++k) scale += std::fabs(a[4 * k + r] * b[4 * c + k]);
        const double error = ulpsOfScale(ours[4 * c + r], reference[c][r], scale);
        worst = std::max(worst, error);
        ASSERT_LE(error, 2.0) << "case " << n << ", row " << r << ", column " << c;
      }
    }
  }
  // A failed ASSERT leaves the test early, so the worst error is recorded only when all the cases
  // passed.
  RecordProperty("worstUlpsOfScale", std::to_string(worst));
}

TEST(Mat4AgainstGlm, TranslationAndScalingAgreeExactly) {
  std::mt19937 generator(7);
  std::uniform_real_distribution<float> component(-1000.0f, 1000.0f);
  for (int n = 0; n < randomCaseCount; ++n) {
    // C++ does not fix the order in which these arguments are drawn, so the components may swap
    // between compilers. That is harmless because both libraries receive the same v.
    const glm::vec3 v(component(generator), component(generator), component(generator));
    const Mat4 t = translation(v.x, v.y, v.z);
    const Mat4 s = scaling(v.x, v.y, v.z);
    const glm::mat4 glmT = glm::translate(glm::mat4(1.0f), v);
    const glm::mat4 glmS = glm::scale(glm::mat4(1.0f), v);
    for (int i = 0; i < 16; ++i) {
      // A distance of 0 accepts zeros of either sign. This matters because glm::scale multiplies
      // the identity's zeros by the factors, and a negative factor turns them into -0.
      ASSERT_EQ(ulpDistance(t[i], glm::value_ptr(glmT)[i]), 0) << "translation case " << n << ", index " << i;
      ASSERT_EQ(ulpDistance(s[i], glm::value_ptr(glmS)[i]), 0) << "scaling case " << n << ", index " << i;
    }
  }
}

TEST(Mat4AgainstGlm, LookAtAgreesWithLookAtRhWithinAFewUlp) {
  std::mt19937 generator(1234567);
  std::uniform_real_distribution<float> eyeComponent(-500.0f, 500.0f);
  std::uniform_real_distribution<float> centreComponent(-50.0f, 50.0f);
  std::uniform_real_distribution<float> unitComponent(-1.0f, 1.0f);
  std::uniform_real_distribution<float> upLength(0.5f, 2.0f);
  int tested = 0;
  double worstRotation = 0, worstTranslation = 0;
  // Rejected draws skip the counter, so the loop runs until 300 usable cases have been compared,
  // however many are thrown away.
  while (tested < randomCaseCount) {
    const glm::vec3 eye(eyeComponent(generator), eyeComponent(generator), eyeComponent(generator));
    const glm::vec3 centre(centreComponent(generator), centreComponent(generator), centreComponent(generator));
    glm::vec3 up(unitComponent(generator), unitComponent(generator), unitComponent(generator));
    const float length = glm::length(up);
    // Keeping points inside the unit ball avoids favouring the corners of the cube, and the lower
    // bound avoids dividing by a tiny length.
    if (length < 0.1f || length > 1.0f) continue;
    // up ends with a length between 0.5 and 2, so the comparison is not limited to unit vectors.
    up *= upLength(generator) / length;
    const glm::vec3 view = centre - eye;
    // Well-conditioned: not too near, and up at least 20 degrees away from the line of sight.
    if (glm::length(view) < 1.0f) continue;
    // The absolute value rejects up vectors near the line of sight in either direction; the limit
    // is cos(20), about 0.94.
    if (std::fabs(glm::dot(glm::normalize(view), glm::normalize(up))) > std::cos(glm::radians(20.0f))) continue;
    ++tested;

    const Mat4 ours = lookAt({eye.x, eye.y, eye.z}, {centre.x, centre.y, centre.z}, {up.x, up.y, up.z});
    // Naming the right-handed variant keeps the reference independent of GLM's configuration
    // macros for handedness.
    const glm::mat4 reference = glm::lookAtRH(eye, centre, up);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        // Basis entries are parts of unit vectors.
        const double error = ulpsOfScale(ours[4 * c + r], reference[c][r], 1.0f);
        worstRotation = std::max(worstRotation, error);
        // One unit at scale 1 is 2^-23, so four allow a difference of about 4.8e-7.
        ASSERT_LE(error, 4.0) << "case " << tested << ", row " << r << ", column " << c;
      }
      // A translation entry is minus a row dotted with the eye: terms as large as the eye.
      const float scale =
          std::fabs(reference[0][r] * eye.x) + std::fabs(reference[1][r] * eye.y) + std::fabs(reference[2][r] * eye.z);
      const double error = ulpsOfScale(ours[12 + r], reference[3][r], scale);
      worstTranslation = std::max(worstTranslation, error);
      // The limit is wider than for the basis because each entry inherits the errors of three
      // basis entries and adds those of its own products and sums.
      ASSERT_LE(error, 8.0) << "case " << tested << ", translation row " << r;
    }
    for (int i : {3, 7, 11, 15}) ASSERT_EQ(ours[i], glm::value_ptr(reference)[i]) << "index " << i;
  }
  RecordProperty("worstRotationUlps", std::to_string(worstRotation));
  RecordProperty("worstTranslationUlpsOfScale", std::to_string(worstTranslation));
}

}  // namespace
