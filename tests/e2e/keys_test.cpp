// The arrow, zoom and keypad keys typed at the real window: the picture must move as the GLM model
// predicts for the angles and distance the key table gives (under sway on outputs of other scales
// as well, and on a German keyboard switched to while the viewer runs; under KWin, which shows no
// picture here, the view the viewer sent must be the model's), and undoing a move must restore it.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "tests/support/desktop_scale.h"
#include "tests/support/named_rows.h"
#include "tests/support/output_scales.h"
#include "tests/support/picture.h"
#include "tests/support/picture_checks.h"
#include "tests/support/viewer_window.h"
#include "tests/support/wall_model.h"
#include "tests/support/wall_projection.h"

namespace {

struct Keys {
  unsigned long keysym;
  int count;
  unsigned mods = e2e::noModifiers;
};

void type(e2e::ViewerWindow& window, const std::vector<Keys>& keys) {
  for (const Keys& k : keys) window.tapKey(k.keysym, k.count, k.mods);
}

struct KeyCase {
  const char* name;
  std::vector<Keys> keys;
  testmodel::Camera expected;
};

const testmodel::Camera startView;

using testtable::operator<<;  // prints a row as its name

// Each row at an output scale: the window's size and the picture in window coordinates are the same
// at every scale.
class TypedKeys : public ::testing::TestWithParam<std::tuple<KeyCase, double>> {};

// Types the row's keys at a viewer that shows `before`, the start view, and checks what it shows
// after; where it shows the picture, that the keys changed it as far as the model says, and that the
// viewer runs on.
void expectTypedKeysAct(e2e::ViewerProcess& viewer, e2e::ViewerWindow& window, const e2e::Image& before,
                        const KeyCase& c) {
  type(window, c.keys);
  window.expectShows(
      c.expected, "after-keys", e2e::SentStandIn::view, 1.0, [&](const e2e::Image& after, const std::string&) {
        const bool moves = c.expected.elevation != startView.elevation || c.expected.azimuth != startView.azimuth ||
                           c.expected.distance != startView.distance;
        if (moves) {
          // The model can tell the two views apart, so agreeing with it means the keys
          // really acted.
          EXPECT_GT(e2e::compareSilhouette(after, e2e::inPicturePixels(startView, after)).farthest,
                    2 * e2e::outlineTolerance);
        } else {
          EXPECT_EQ(e2e::differingPixels(before, after), 0u)
              << "changed in " << e2e::toString(e2e::differenceBox(before, after));
        }
        EXPECT_TRUE(viewer.running());
      });
}

TEST_P(TypedKeys, MoveThePictureAsTheModelPredicts) {
  const auto& [c, scale] = GetParam();
  const e2e::OutputScale output(scale);
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  expectTypedKeysAct(viewer.process(), window, window.settle(), c);
}

const KeyCase keyTable[] = {
    KeyCase{"RightTen", {{XK_Right, 10}}, startView.turned(10, 0)},
    KeyCase{"LeftTen", {{XK_Left, 10}}, startView.turned(-10, 0)},
    KeyCase{"UpTen", {{XK_Up, 10}}, startView.turned(0, 10)},
    // From below the walls' feet: the open bottoms face the eye.
    KeyCase{"DownTwenty", {{XK_Down, 20}}, startView.turned(0, -20)},
    // Azimuth 90: the walls seen end on; one press more or less shows.
    KeyCase{"RightFortyFive", {{XK_Right, 45}}, startView.turned(45, 0)},
    KeyCase{"EqualFive", {{XK_equal, 5}}, startView.zoomed(5)},
    KeyCase{"PlusFive", {{XK_equal, 5, e2e::shift}}, startView.zoomed(5)},
    KeyCase{"MinusFive", {{XK_minus, 5}}, startView.zoomed(-5)},
    KeyCase{"KeypadPlusFive", {{XK_KP_Add, 5}}, startView},
    KeyCase{"KeypadMinusFive", {{XK_KP_Subtract, 5}}, startView},
    KeyCase{"Mixed",
            {{XK_Right, 7}, {XK_Up, 4}, {XK_KP_Add, 2}, {XK_equal, 3}, {XK_minus, 1}, {XK_Left, 2}},
            startView.turned(5, 4).zoomed(2)},
};

INSTANTIATE_TEST_SUITE_P(KeyTable, TypedKeys, ::testing::Combine(::testing::ValuesIn(keyTable), ::testing::Values(1.0)),
                         e2e::byNameAtScale);
// Empty on X11, which has no output scale.
INSTANTIATE_TEST_SUITE_P(ScaledKeyTable, TypedKeys,
                         ::testing::Combine(::testing::ValuesIn(keyTable), ::testing::ValuesIn(e2e::scaledOutputs())),
                         e2e::byNameAtScale);

// The keyboard switched to the German layout while the viewer runs (X11: the server's keymap;
// Wayland: a new keymap for the client, from a new keyboard): keys act where they sit, as the key
// table names them on a US keyboard. Its keys are typed by what they show on a German keyboard. The
// two right of 0 are ß and ´ (` with Shift), the US - and =; the German - and + sit where the US /
// and ] do, and do nothing, as the keypad's do. Switched back to US, the US - zooms out again.
class SwitchedLayout : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SwitchedLayout, KeysActWhereTheySit) {
  const KeyCase& c = GetParam();
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  const e2e::Image before = window.settle();
  window.switchLayout("de");
  expectTypedKeysAct(viewer.process(), window, before, c);
  window.switchLayout("us");
  window.tapKey(XK_minus);
  const e2e::Image back = window.settle();
  e2e::expectPictureOf(back, c.expected.zoomed(-1), e2e::saveScreenshot(back, "back-to-us"));
  EXPECT_TRUE(viewer.process().running());
}

const KeyCase germanKeyTable[] = {
    KeyCase{"RightTen", {{XK_Right, 10}}, startView.turned(10, 0)},
    KeyCase{"DownTwenty", {{XK_Down, 20}}, startView.turned(0, -20)},
    KeyCase{"SharpSFive", {{XK_ssharp, 5}}, startView.zoomed(-5)},
    KeyCase{"AcuteFive", {{XK_dead_acute, 5}}, startView.zoomed(5)},
    KeyCase{"GraveFive", {{XK_dead_acute, 5, e2e::shift}}, startView.zoomed(5)},
    KeyCase{"GermanMinusFive", {{XK_minus, 5}}, startView},
    KeyCase{"GermanPlusFive", {{XK_plus, 5}}, startView},
    KeyCase{"KeypadPlusFive", {{XK_KP_Add, 5}}, startView},
    KeyCase{"KeypadMinusFive", {{XK_KP_Subtract, 5}}, startView},
    KeyCase{"Mixed",
            {{XK_Right, 7}, {XK_Up, 4}, {XK_plus, 2}, {XK_dead_acute, 3}, {XK_ssharp, 1}, {XK_minus, 2}, {XK_Left, 2}},
            startView.turned(5, 4).zoomed(2)},
};

INSTANTIATE_TEST_SUITE_P(GermanLayout, SwitchedLayout, ::testing::ValuesIn(germanKeyTable), testtable::byName);

// Presses and releases of one key come from auto-repeat while it is held (the X server's, or GLFW's
// own on Wayland): each repeat acts like a press.
TEST(HeldKeys, RepeatAsPresses) {
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  window.settle();
  const int turns = window.holdKey(XK_Right, 14, [](int presses) { return startView.turned(presses, 0); });
  const int zooms =
      window.holdKey(XK_equal, 4, [turns](int presses) { return startView.turned(turns, 0).zoomed(presses); });
  ::testing::Test::RecordProperty("presses_turning", turns);
  ::testing::Test::RecordProperty("presses_zooming", zooms);
  EXPECT_GE(turns, 15);
  EXPECT_GE(zooms, 5);
  const e2e::Image after = window.settle();
  e2e::expectPictureOf(after, startView.turned(turns, 0).zoomed(zooms), e2e::saveScreenshot(after, "held"));
}

// A tap of the key just let go, sent at once: on X11 its press can fall in the millisecond of the
// last auto-repeat, which GLFW drops as a copy unless the harness spaces it from that repeat too.
// Each round is a fresh chance of that (one in about forty fell so before the harness did), so
// there are many; on Wayland, where GLFW repeats keys itself and each hold ends in a settled
// picture, a few.
TEST(HeldKeys, ThenTappedAtOnceEveryPressActs) {
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  window.settle();
  const int rounds = window.displayServer() == e2e::DisplayServer::x11 ? 150 : 4;
  int presses = 0;
  for (int round = 0; round < rounds; ++round) {
    presses += window.holdKey(XK_Right, 2, [presses](int held) { return startView.turned(presses + held, 0); });
    window.sendKey(XK_Right, true);  // not tapKey, whose focus request would be a pause in between
    window.sendKey(XK_Right, false);
    ++presses;
  }
  const e2e::Image after = window.settle();
  e2e::expectPictureOf(after, startView.turned(presses, 0), e2e::saveScreenshot(after, "held-then-tapped"));
}

// Angles step by exactly one degree in single precision, so a move undone is bit for bit the
// start: the same matrices, the same picture.
TEST(UndoneMoves, RestoreThePictureExactly) {
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  const e2e::Image first = window.settle();
  window.tapKey(XK_Right, 25);
  window.tapKey(XK_Up, 12);
  const e2e::Image moved = window.settle();
  ASSERT_GT(e2e::differingPixels(first, moved), 1000u);
  window.tapKey(XK_Left, 25);
  window.tapKey(XK_Down, 12);
  const e2e::Image back = window.settle();
  EXPECT_EQ(e2e::differingPixels(first, back), 0u) << "changed in " << e2e::toString(e2e::differenceBox(first, back));
}

// Dividing by 1.05 and multiplying back need not return the same float, so the distance may end a
// rounding away from 300: the picture may differ in pixels whose centres lie on an edge, no more.
TEST(UndoneMoves, ZoomingInAndOutAgainRestoresThePictureNearly) {
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  const e2e::Image first = window.settle();
  window.tapKey(XK_equal, 8);
  window.tapKey(XK_minus, 8);
  const e2e::Image back = window.settle();
  const std::size_t differing = e2e::differingPixels(first, back);
  ::testing::Test::RecordProperty("differing_pixels", static_cast<int>(differing));
  EXPECT_LE(differing, 50u) << "changed in " << e2e::toString(e2e::differenceBox(first, back));
  e2e::expectPictureOf(back, startView, "");
}

// 360 presses of the right arrow: azimuth 405 degrees. Its sine and cosine come from 405 × the
// single-precision degree, not from 45, so the eye may move by a rounding (some 1e-5 world units):
// pixels on an edge may flip, nothing more. One press lost would turn the walls by a degree.
TEST(FullTurn, OfRightArrowsBringsTheStartPictureBack) {
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  const e2e::Image first = window.settle();
  window.tapKey(XK_Right, 360);
  const e2e::Image turned = window.settle();
  const std::size_t differing = e2e::differingPixels(first, turned);
  ::testing::Test::RecordProperty("differing_pixels", static_cast<int>(differing));
  EXPECT_LE(differing, 50u) << "changed in " << e2e::toString(e2e::differenceBox(first, turned)) << " ("
                            << e2e::saveScreenshot(turned, "full-turn") << ")";
  e2e::expectPictureOf(turned, startView.turned(360, 0), "");
}

}  // namespace
