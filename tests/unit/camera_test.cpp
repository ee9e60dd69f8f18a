// The orbiting eye and the perspective projection, against the design's figures, a double-precision model and GLM.
#include "render/camera.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "float_compare.h"

namespace {

// Eye positions and projection matrices are computed in single precision and held against three
// kinds of reference: rounded figures, the same formulas worked in double, and GLM. Entries that
// pass through a sine or tangent get a tolerance, while entries that depend on the clip planes
// alone, or are constant, are compared bit for bit. Matrices are column-major, so p[0] and p[5]
// are the horizontal and vertical scales. The tests share nothing but constants and can run in any
// order.
const double pi = 3.14159265358979323846;
const Vec3 origin = {0, 0, 0};

// The eye on its sphere, worked in double from the angles in degrees.
std::array<double, 3> modelEye(double elevation, double azimuth, double distance, const Vec3& centre) {
  // For 15, 45 and 300 this gives x = z = 300 * 0.70711 * 0.96593 = 204.90 and y = 300 * 0.25882 =
  // 77.65.
  const double e = elevation * pi / 180, a = azimuth * pi / 180;
  return {distance * std::sin(a) * std::cos(e) + centre.x, distance * std::sin(e) + centre.y,
          distance * std::cos(a) * std::cos(e) + centre.z};
}

TEST(EyePosition, DefaultViewIsFifteenDegreesUpAtFortyFiveDegreesRound) {
  const Vec3 eye = eyePosition(15, 45, 300, origin);
  EXPECT_NEAR(eye.x, 204.90, 0.005);
  EXPECT_NEAR(eye.y, 77.65, 0.005);
  EXPECT_NEAR(eye.z, 204.90, 0.005);
  // 15 degrees above the horizon, 300 from the look-at point.
  EXPECT_NEAR(std::atan2(eye.y, std::hypot(eye.x, eye.z)) * 180 / pi, 15.0, 1e-5);
  // Widening before multiplying keeps the check from adding float rounding, so what is measured is
  // the error already in eye.
  EXPECT_NEAR(std::sqrt(double(eye.x) * eye.x + double(eye.y) * eye.y + double(eye.z) * eye.z), 300.0, 1e-4);
}

TEST(EyePosition, AgreesWithADoublePrecisionModel) {
  struct Case {
    float elevation, azimuth, distance;
    Vec3 centre;
  };
  const Case cases[] = {
      {15, 45, 300, origin}, {0, 0, 300, origin},         {-15, 45, 300, origin},   {30, 135, 488.67f, origin},
      {60, -90, 10, origin}, {89, 200, 1, origin},        {15, 45, 300, {1, 2, 3}}, {-45, 300, 50, {-50, 0, 7.5f}},
      {5, 405, 300, origin}, {15, -720, 285.71f, origin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "elevation " << c.elevation << ", azimuth " << c.azimuth << ", distance "
                                    << c.distance);
    const Vec3 eye = eyePosition(c.elevation, c.azimuth, c.distance, c.centre);
    const auto expected = modelEye(c.elevation, c.azimuth, c.distance, c.centre);
    // Angles in radians carry the rounding of a float product: about 1e-7 of the angle.
    const double tolerance = 1e-6 * c.distance * (1 + std::fabs(c.azimuth) / 90) + 1e-6;
    // At azimuth 45 and distance 300 the tolerance is 1e-6 * 300 * 1.5 + 1e-6, about 4.5e-4.
    EXPECT_NEAR(eye.x, expected[0], tolerance);
    EXPECT_NEAR(eye.y, expected[1], tolerance);
    EXPECT_NEAR(eye.z, expected[2], tolerance);
  }
}

TEST(EyePosition, AzimuthZeroIsOnThePlusZSideAndNinetyOnPlusX) {
  struct Case {
    float azimuth;
    double x, z;  // direction of the eye from the centre, in the x-z plane
  };
  const Case cases[] = {{0, 0, 1}, {90, 1, 0}, {180, 0, -1}, {270, -1, 0}, {-90, -1, 0}};
  // The eye's distance from the y axis stays 300 * cos(15) = 289.78 at any azimuth.
  const double horizontal = 300 * std::cos(15 * pi / 180);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "azimuth " << c.azimuth);
    const Vec3 eye = eyePosition(15, c.azimuth, 300, origin);
    // A right angle has no exact float, so a coordinate that should be zero comes out near 1e-5 at
    // this radius.
    EXPECT_NEAR(eye.x, c.x * horizontal, 1e-3);
    EXPECT_NEAR(eye.z, c.z * horizontal, 1e-3);
    EXPECT_GT(eye.y, 0.0f);
  }
  // Exact equality is fair here because the sine of a zero angle is exactly zero.
  EXPECT_EQ(eyePosition(15, 0, 300, origin).x, 0.0f);
  EXPECT_LT(eyePosition(-15, 45, 300, origin).y, 0.0f);
}

TEST(EyePosition, AFullTurnOfAzimuthComesBackUpToRounding) {
  const Vec3 start = eyePosition(15, 45, 300, origin);
  // These are 45 plus 360, 720 and -360. At 765 degrees (13.35 radians) neighbouring floats are
  // about 1e-6 apart, which this radius turns into roughly 3e-4, hence the 5e-4 below.
  for (float azimuth : {405.0f, 765.0f, -315.0f}) {
    SCOPED_TRACE(testing::Message() << "azimuth " << azimuth);
    const Vec3 eye = eyePosition(15, azimuth, 300, origin);
    EXPECT_NEAR(eye.x, start.x, 5e-4);
    EXPECT_NEAR(eye.y, start.y, 5e-4);
    EXPECT_NEAR(eye.z, start.z, 5e-4);
  }
}

TEST(PerspectiveProjection, DefaultMatchesTheDesignFigures) {
  const Mat4 p = perspectiveProjection(30, 1024, 786);
  EXPECT_NEAR(p[5], 3.7321, 5e-5);
  EXPECT_NEAR(p[5], 1 / std::tan(15 * pi / 180), 1e-6);
  EXPECT_NEAR(p[0], 2.8646, 5e-5);
  EXPECT_EQ(bitsOf(p[10]), 0xBF80068Du);
  EXPECT_EQ(bitsOf(p[11]), bitsOf(-1.0f));
  EXPECT_EQ(bitsOf(p[14]), 0xBE4CD20Bu);
  // Comparing bits also rejects a negative zero, which a plain float comparison would accept.
  for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15}) EXPECT_EQ(bitsOf(p[i]), bitsOf(0.0f)) << "index " << i;
}

TEST(PerspectiveProjection, AgreesWithADoubleModelAndWithGlm) {
  struct Case {
    float fieldOfView;
    int width, height;
  };
  const Case cases[] = {{30, 1024, 786},  {30, 786, 786}, {15.2614f, 1024, 393}, {56.3730f, 1024, 1572},
                        {90, 1600, 1200}, {1, 100, 100},  {120, 300, 1000},      {29.999989f, 1, 4000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fov " << c.fieldOfView << ", " << c.width << " x " << c.height);
    const Mat4 p = perspectiveProjection(c.fieldOfView, c.width, c.height);

    // Dividing by 360 converts to radians and halves the angle at once: 90 degrees gives f = 1.
    const double f = 1 / std::tan(c.fieldOfView * pi / 360);
    // The tolerance is relative because f runs from 0.58 at 120 degrees to 114.6 at 1 degree.
    EXPECT_NEAR(p[5], f, 4e-7 * f);
    // Multiplying f by the height first keeps this in double; an integer height / width would be 0
    // for 786 and 1024.
    EXPECT_NEAR(p[0], f * c.height / c.width, 4e-7 * f * c.height / c.width);
    EXPECT_EQ(bitsOf(p[10]), 0xBF80068Du);
    EXPECT_EQ(bitsOf(p[14]), 0xBE4CD20Bu);

    const glm::mat4 reference =
        glm::perspective(glm::radians(c.fieldOfView), float(c.width) / float(c.height), nearPlane, farPlane);
    const float* r = glm::value_ptr(reference);
    EXPECT_LE(ulpDistance(p[0], r[0]), 4);
    EXPECT_LE(ulpDistance(p[5], r[5]), 4);
    for (int i = 0; i < 16; ++i) {
      // Indices 0 and 5 hold the tangent, where two correct computations may round differently.
      if (i != 0 && i != 5) {
        EXPECT_EQ(bitsOf(p[i]), bitsOf(r[i])) << "index " << i;
      }
    }
  }
}

TEST(PerspectiveProjection, ASquareWindowGivesEqualHorizontalAndVerticalScale) {
  for (float fieldOfView : {30.0f, 15.26f, 56.37f, 90.0f}) {
    for (int side : {1, 786, 1024, 4096}) {
      // With equal sides the aspect ratio is exactly 1 in floating point, so the two scales have
      // no reason to differ even in the last bit.
      const Mat4 p = perspectiveProjection(fieldOfView, side, side);
      EXPECT_EQ(bitsOf(p[0]), bitsOf(p[5])) << "fov " << fieldOfView << ", side " << side;
    }
  }
}

TEST(HalfFieldTangent, IsTheTangentOfHalfTheAngle) {
  for (float fieldOfView : {1.0f, 15.26f, 30.0f, 56.37f, 90.0f, 120.0f}) {
    const float expected = static_cast<float>(std::tan(fieldOfView * pi / 360));
    EXPECT_LE(ulpDistance(halfFieldTangent(fieldOfView), expected), 4) << "fov " << fieldOfView;
  }
}

}  // namespace
