// The key table and the resize rule, applied to a local ViewerState (never the viewer's own).
#include "app/input.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "float_compare.h"
#include "render/camera.h"

namespace {

// The codes the key table is written in.
constexpr int release = 0, press = 1, repeat = 2;
// The codes are spelled as numbers and pinned by the assertions below, so a GLFW header with other
// values stops the build instead of failing a test.
constexpr int keyMinus = 45, keyEqual = 61, keyEscape = 256, keyRight = 262, keyLeft = 263, keyDown = 264, keyUp = 265,
              keyKeypadSubtract = 333, keyKeypadAdd = 334;
static_assert(GLFW_RELEASE == release && GLFW_PRESS == press && GLFW_REPEAT == repeat, "GLFW actions");
static_assert(GLFW_KEY_MINUS == keyMinus && GLFW_KEY_EQUAL == keyEqual && GLFW_KEY_ESCAPE == keyEscape &&
                  GLFW_KEY_RIGHT == keyRight && GLFW_KEY_LEFT == keyLeft && GLFW_KEY_DOWN == keyDown &&
                  GLFW_KEY_UP == keyUp && GLFW_KEY_KP_SUBTRACT == keyKeypadSubtract && GLFW_KEY_KP_ADD == keyKeypadAdd,
              "GLFW key codes");

// It must stay a float: the tests repeat the multiplication in single precision and compare bits,
// which a double factor would upset.
const float zoomFactor = 1.05f;
static_assert(sizeof(float) == 4, "single precision");

// Field by field, to the bit, so that a change in a last bit or a sign counts.
void expectSameState(const ViewerState& actual, const ViewerState& expected) {
  // The value is streamed as well because a failed comparison of bit patterns prints integers that
  // say little to a reader.
  EXPECT_EQ(bitsOf(actual.elevation), bitsOf(expected.elevation)) << "elevation " << actual.elevation;
  EXPECT_EQ(bitsOf(actual.fieldOfView), bitsOf(expected.fieldOfView)) << "fieldOfView " << actual.fieldOfView;
  EXPECT_EQ(bitsOf(actual.distance), bitsOf(expected.distance)) << "distance " << actual.distance;
  EXPECT_EQ(bitsOf(actual.azimuth), bitsOf(expected.azimuth)) << "azimuth " << actual.azimuth;
  EXPECT_EQ(actual.width, expected.width);
  EXPECT_EQ(actual.height, expected.height);
  // Comparing bytes tells +0 from -0, as bitsOf does for the single floats above.
  EXPECT_EQ(std::memcmp(&actual.up, &expected.up, sizeof(Vec3)), 0) << "up";
  EXPECT_EQ(std::memcmp(&actual.wallColour, &expected.wallColour, sizeof(Vec3)), 0) << "wallColour";
}

// ---------------------------------------------------------------------------
// Keys

TEST(ApplyKey, DefaultStateIsTheDesignDefault) {
  // The figures are whole numbers that a float holds exactly, so plain equality will do. Later
  // tests count from them, for example 15 + 75 presses = 90 degrees.
  const ViewerState state;
  EXPECT_EQ(state.elevation, 15.0f);
  EXPECT_EQ(state.fieldOfView, 30.0f);
  EXPECT_EQ(state.distance, 300.0f);
  EXPECT_EQ(state.azimuth, 45.0f);
  EXPECT_EQ(state.width, 1024);
  EXPECT_EQ(state.height, 786);
}

TEST(ApplyKey, EachKeyOfTheTableOnPressAndRepeat) {
  struct Case {
    const char* name;
    int key;
    KeyOutcome outcome;
    // The function is applied to a default state to build the expected one, so a key that also
    // disturbs another field is caught by the full comparison.
    void (*change)(ViewerState&);  // what the key does to a default state
  };
  // The zoom results are about 315 and 285.71. Zooming in is written as a division because
  // multiplying by a rounded reciprocal can differ in the last bit.
  const Case cases[] = {
      {"MINUS zooms out", keyMinus, KeyOutcome::viewChanged, [](ViewerState& s) { s.distance = 300.0f * 1.05f; }},
      {"EQUAL zooms in", keyEqual, KeyOutcome::viewChanged, [](ViewerState& s) { s.distance = 300.0f / 1.05f; }},
      {"RIGHT turns right", keyRight, KeyOutcome::viewChanged, [](ViewerState& s) { s.azimuth = 46; }},
      {"LEFT turns left", keyLeft, KeyOutcome::viewChanged, [](ViewerState& s) { s.azimuth = 44; }},
      {"DOWN lowers", keyDown, KeyOutcome::viewChanged, [](ViewerState& s) { s.elevation = 14; }},
      {"UP raises", keyUp, KeyOutcome::viewChanged, [](ViewerState& s) { s.elevation = 16; }},
      {"ESCAPE quits", keyEscape, KeyOutcome::quit, [](ViewerState&) {}},
  };
  for (const Case& c : cases) {
    for (int action : {press, repeat}) {
      SCOPED_TRACE(testing::Message() << c.name << ", action " << action);
      // Both states are new for each action, so the repeat starts from the defaults and not from
      // where the press ended.
      ViewerState state, expected;
      c.change(expected);
      EXPECT_EQ(applyKey(state, c.key, action), c.outcome);
      expectSameState(state, expected);
    }
  }
}

TEST(ApplyKey, ReleasesAndOtherActionsChangeNothing) {
  for (int key : {keyMinus, keyEqual, keyEscape, keyRight, keyLeft, keyDown, keyUp, keyKeypadAdd, keyKeypadSubtract}) {
    // 3 and -1 lie on either side of GLFW's action values, so an action counts only if it is a
    // press or a repeat, not merely because it isn't a release.
    for (int action : {release, 3, -1}) {
      SCOPED_TRACE(testing::Message() << "key " << key << ", action " << action);
      ViewerState state;
      state.distance = 123.5f;  // a state off the defaults, to be sure nothing resets it either
      state.azimuth = -7.0f;
      const ViewerState before = state;
      EXPECT_EQ(applyKey(state, key, action), KeyOutcome::nothing);
      expectSameState(state, before);
    }
  }
}

TEST(ApplyKey, KeypadPlusAndMinusAndUnknownKeysChangeNothing) {
  // The keypad keys have codes of their own and must not zoom as the main-row keys do.
  // GLFW_KEY_UNKNOWN is negative and 100000 lies beyond GLFW_KEY_LAST, so codes outside the key
  // range are covered at both ends.
  const int keys[] = {
      keyKeypadAdd, keyKeypadSubtract,   GLFW_KEY_KP_EQUAL,      GLFW_KEY_UNKNOWN, GLFW_KEY_SPACE, GLFW_KEY_A,
      GLFW_KEY_Q,   GLFW_KEY_ENTER,      GLFW_KEY_PAGE_UP,       GLFW_KEY_HOME,    GLFW_KEY_KP_8,  GLFW_KEY_KP_2,
      GLFW_KEY_F1,  GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_BRACKET, GLFW_KEY_LAST,    100000};
  for (int key : keys) {
    for (int action : {press, repeat}) {
      SCOPED_TRACE(testing::Message() << "key " << key << ", action " << action);
      ViewerState state;
      EXPECT_EQ(applyKey(state, key, action), KeyOutcome::nothing);
      expectSameState(state, ViewerState{});
    }
  }
}

TEST(ApplyKey, TenMinusPressesMultiplyTheDistanceTenTimesInSinglePrecision) {
  ViewerState state;
  float expected = 300.0f;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(applyKey(state, keyMinus, press), KeyOutcome::viewChanged);
    // The rounding after each step is part of the expected result; a single multiplication by the
    // tenth power could end on other bits.
    expected = expected * zoomFactor;
    // Stopping at the first mismatch names the press that went wrong, since the later ones would
    // inherit its error.
    ASSERT_EQ(bitsOf(state.distance), bitsOf(expected)) << "after press " << i + 1;
  }
  EXPECT_NEAR(state.distance, 488.67, 0.005);
  // The float nearest 1.05 is off by about 5e-8 of its value. Over ten steps that grows to some
  // 2e-4 at this distance, and ten roundings add a little more, so 1e-3 leaves room.
  EXPECT_NEAR(state.distance, 300 * std::pow(1.05, 10), 1e-3);
}

TEST(ApplyKey, EqualUndoesMinusUpToRounding) {
  ViewerState state;
  for (int i = 0; i < 10; ++i) applyKey(state, keyMinus, press);
  for (int i = 0; i < 10; ++i) applyKey(state, keyEqual, repeat);
  // Each multiplication and division rounds, so the way back need not end on exactly 300.
  EXPECT_NEAR(state.distance, 300.0, 1e-3);
}

TEST(ApplyKey, ThreeHundredSixtyRightRepeatsLeaveTheAzimuthUnwrappedAt405) {
  ViewerState state;
  for (int i = 0; i < 360; ++i) ASSERT_EQ(applyKey(state, keyRight, repeat), KeyOutcome::viewChanged);
  // Whole degrees of this size are exact in a float, so 45 + 360 steps of 1 must give 405 to the
  // bit. An azimuth wrapped to 45 would fail here, although the eye is in the same place.
  EXPECT_EQ(bitsOf(state.azimuth), bitsOf(405.0f));
  const Vec3 start = eyePosition(15, 45, 300, centre);
  const Vec3 after = eyePosition(state.elevation, state.azimuth, state.distance, centre);
  EXPECT_NEAR(after.x, start.x, 5e-4);
  EXPECT_NEAR(after.y, start.y, 5e-4);
  EXPECT_NEAR(after.z, start.z, 5e-4);
}

TEST(ApplyKey, SeventyFiveUpPressesReachNinetyAndPutTheEyeAHairPastTheVertical) {
  ViewerState state;
  // 15 + 75 = 90, again exact because the steps are whole degrees.
  for (int i = 0; i < 75; ++i) applyKey(state, keyUp, press);
  EXPECT_EQ(bitsOf(state.elevation), bitsOf(90.0f));

  // 90 x 0.017453292 in single precision lies just above a right angle.
  EXPECT_GT(static_cast<double>(90.0f * radiansPerDegree), 3.14159265358979323846 / 2);
  const Vec3 eye = eyePosition(state.elevation, state.azimuth, state.distance, centre);
  // The cosine of the float angle is about -4.37e-8. Times 300 and times 0.7071 for the azimuth of
  // 45 that gives -9.3e-6 for both x and z.
  EXPECT_NEAR(eye.x, -0.0000093, 0.00000005);
  EXPECT_NEAR(eye.y, 300.0, 1e-4);
  EXPECT_NEAR(eye.z, -0.0000093, 0.00000005);
  // The sign matters: a negative cosine puts the eye on the far side of the vertical axis,
  // opposite its azimuth.
  EXPECT_LT(eye.x, 0.0f);
  EXPECT_LT(eye.z, 0.0f);

  // Nothing is clamped: a further press carries the eye down the far side.
  applyKey(state, keyUp, press);
  EXPECT_EQ(state.elevation, 91.0f);
  // At 91 degrees x and z are 300 * -0.01745 * 0.7071, about -3.7, well past the -1 tested below.
  const Vec3 beyond = eyePosition(state.elevation, state.azimuth, state.distance, centre);
  EXPECT_LT(beyond.x, -1.0f);
  EXPECT_LT(beyond.z, -1.0f);
}

TEST(ApplyKey, EscapeQuitsWithoutTouchingTheState) {
  ViewerState state;
  state.elevation = -30.0f;
  const ViewerState before = state;
  EXPECT_EQ(applyKey(state, keyEscape, press), KeyOutcome::quit);
  EXPECT_EQ(applyKey(state, keyEscape, repeat), KeyOutcome::quit);
  expectSameState(state, before);
}

// ---------------------------------------------------------------------------
// Resize

// The rule in double precision: keep tan(fov / 2) / height.
double modelFieldOfView(double fieldOfView, int oldHeight, int newHeight) {
  const double pi = 3.14159265358979323846;
  // Halving the height from 786 to 393 at 30 degrees halves tan(15) = 0.26795 to 0.13397, whose
  // arctangent is 7.63 degrees, so the field becomes 15.26. The width has no part in it.
  return 2 * std::atan(std::tan(fieldOfView * pi / 360) * newHeight / oldHeight) * 360 / (2 * pi);
}

TEST(ApplyResize, KeepsTheVerticalScaleInPixels) {
  struct Case {
    int height;
    double fieldOfView;  // the design's figure
  };
  // 393 is half the default height and 1572 is twice it.
  const Case cases[] = {{393, 15.26}, {1572, 56.37}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "786 -> " << c.height);
    ViewerState state;
    EXPECT_TRUE(applyResize(state, 1024, c.height));
    EXPECT_NEAR(state.fieldOfView, c.fieldOfView, 0.005);
    EXPECT_NEAR(state.fieldOfView, modelFieldOfView(30, 786, c.height), 2e-5);
    EXPECT_EQ(state.width, 1024);
    EXPECT_EQ(state.height, c.height);
  }
  // More heights, against the double model.
  for (int height : {1, 100, 500, 785, 787, 1200, 4000, 10000}) {
    // A new state per height keeps the old height at 786; a shared one would chain the changes and
    // the model's starting values would no longer match.
    ViewerState state;
    EXPECT_TRUE(applyResize(state, 800, height));
    EXPECT_NEAR(state.fieldOfView, modelFieldOfView(30, 786, height), 2e-5) << "786 -> " << height;
  }
}

TEST(ApplyResize, TheSameSizeKeepsExactlyThirtyFromTheDefault) {
  ViewerState state;
  // A tangent followed by an arctangent need not return its input exactly in floats, so landing on
  // 30 to the bit is a property of its own, which the round trip in the next test does not share.
  EXPECT_TRUE(applyResize(state, 1024, 786));
  expectSameState(state, ViewerState{});
}

TEST(ApplyResize, ARoundTripOfHeightsEndsInTheLastBitsOfThirty) {
  ViewerState state;
  // Every step starts from the field of view the last one left, so the rounding adds up. The
  // height ratios cancel over the whole trip and exact arithmetic would end at 30.
  for (int height : {700, 650, 800, 786}) ASSERT_TRUE(applyResize(state, 1024, height));
  EXPECT_EQ(bitsOf(state.fieldOfView), bitsOf(29.999989f)) << state.fieldOfView;
  EXPECT_NE(state.fieldOfView, 30.0f);
  EXPECT_EQ(state.height, 786);
}

TEST(ApplyResize, SizesBelowOneAreDroppedAndChangeNothing) {
  // The pairs put the bad value in the width alone, the height alone and both, and set extreme
  // integers beside zero or a usable size.
  const int sizes[][2] = {{0, 0},       {0, 786},       {1024, 0},       {-1, 786},    {1024, -1},
                          {-800, -600}, {INT_MIN, 786}, {1024, INT_MIN}, {0, INT_MAX}, {INT_MAX, 0}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
    ViewerState state;
    // Moving off the defaults first makes a dropped size that resets the state visible.
    applyResize(state, 1024, 393);
    const ViewerState before = state;
    EXPECT_FALSE(applyResize(state, size[0], size[1]));
    expectSameState(state, before);
  }
}

TEST(ApplyResize, AfterADroppedSizeTheNextEventStartsFromTheLastStoredHeight) {
  // Both states go from 393 to 786, one of them with a dropped 0 x 0 in between. Had the zero
  // height been stored, the next change would have divided by it.
  ViewerState direct, minimised;
  applyResize(direct, 1024, 393);
  applyResize(direct, 1024, 786);

  applyResize(minimised, 1024, 393);
  EXPECT_FALSE(applyResize(minimised, 0, 0));      // minimised
  EXPECT_TRUE(applyResize(minimised, 1024, 786));  // restored
  expectSameState(minimised, direct);
  EXPECT_NEAR(minimised.fieldOfView, 30.0, 1e-4);
}

TEST(ApplyResize, TheFieldOfViewDependsOnTheHeightsOnly) {
  ViewerState wider;
  EXPECT_TRUE(applyResize(wider, 1600, 786));
  EXPECT_EQ(wider.width, 1600);
  EXPECT_EQ(wider.height, 786);
  EXPECT_EQ(bitsOf(wider.fieldOfView), bitsOf(30.0f));

  ViewerState reference;
  applyResize(reference, 1024, 600);
  // INT_MAX has no exact float, so the width comparison below also shows that the stored width did
  // not pass through one.
  for (int width : {1, 300, 1024, 1600, 8192, INT_MAX}) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    ViewerState state;
    EXPECT_TRUE(applyResize(state, width, 600));
    EXPECT_EQ(state.width, width);
    EXPECT_EQ(bitsOf(state.fieldOfView), bitsOf(reference.fieldOfView));
  }
}

}  // namespace
