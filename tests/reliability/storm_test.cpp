// Storms of keys and resizes at the real window, and zooming far past what the view can show. The
// viewer must keep running, end with status 0 on ESC, and after a storm show the picture that its
// own key and resize rules, applied to the events it was sent, predict through the GLM model. The
// same cases run on X11 and on Wayland (the harness's window backend); where a prediction differs
// between the two, the case says so.
#include <GLFW/glfw3.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/viewer_state.h"
#include "math/mat4.h"
#include "render/camera.h"
#include "tests/support/harness_error.h"
#include "tests/support/picture.h"
#include "tests/support/picture_checks.h"
#include "tests/support/viewer_window.h"
#include "tests/support/wall_model.h"
#include "tests/support/wall_projection.h"

namespace {

struct Key {
  unsigned long keysym;
  int glfwKey;  // what the viewer's key callback receives for it
};

// The keys of the key table, in opposite pairs: right and left, up and down, zoom in and out.
const std::vector<Key> tableKeys = {
    {XK_Right, GLFW_KEY_RIGHT}, {XK_Left, GLFW_KEY_LEFT},   {XK_Up, GLFW_KEY_UP},
    {XK_Down, GLFW_KEY_DOWN},   {XK_equal, GLFW_KEY_EQUAL}, {XK_minus, GLFW_KEY_MINUS},
};

// Keys outside the table, the keypad's plus and minus and the modifiers among them.
std::vector<Key> otherKeys() {
  std::vector<Key> keys = {
      {XK_KP_Add, GLFW_KEY_KP_ADD},
      {XK_KP_Subtract, GLFW_KEY_KP_SUBTRACT},
      {XK_KP_Enter, GLFW_KEY_KP_ENTER},
      {XK_KP_Multiply, GLFW_KEY_KP_MULTIPLY},
      {XK_KP_Divide, GLFW_KEY_KP_DIVIDE},
      {XK_space, GLFW_KEY_SPACE},
      {XK_Return, GLFW_KEY_ENTER},
      {XK_Tab, GLFW_KEY_TAB},
      {XK_BackSpace, GLFW_KEY_BACKSPACE},
      {XK_Delete, GLFW_KEY_DELETE},
      {XK_Insert, GLFW_KEY_INSERT},
      {XK_Home, GLFW_KEY_HOME},
      {XK_End, GLFW_KEY_END},
      {XK_Prior, GLFW_KEY_PAGE_UP},
      {XK_Next, GLFW_KEY_PAGE_DOWN},
      {XK_comma, GLFW_KEY_COMMA},
      {XK_period, GLFW_KEY_PERIOD},
      {XK_slash, GLFW_KEY_SLASH},
      {XK_semicolon, GLFW_KEY_SEMICOLON},
      {XK_apostrophe, GLFW_KEY_APOSTROPHE},
      {XK_bracketleft, GLFW_KEY_LEFT_BRACKET},
      {XK_bracketright, GLFW_KEY_RIGHT_BRACKET},
      {XK_backslash, GLFW_KEY_BACKSLASH},
      {XK_grave, GLFW_KEY_GRAVE_ACCENT},
      {XK_Shift_L, GLFW_KEY_LEFT_SHIFT},
      {XK_Shift_R, GLFW_KEY_RIGHT_SHIFT},
      {XK_Control_L, GLFW_KEY_LEFT_CONTROL},
      {XK_Control_R, GLFW_KEY_RIGHT_CONTROL},
      {XK_Alt_L, GLFW_KEY_LEFT_ALT},
      {XK_Caps_Lock, GLFW_KEY_CAPS_LOCK},
      {XK_Num_Lock, GLFW_KEY_NUM_LOCK},
      {XK_Pause, GLFW_KEY_PAUSE},
  };
  for (int i = 0; i < 26; ++i) keys.push_back({XK_a + static_cast<unsigned long>(i), GLFW_KEY_A + i});
  for (int i = 0; i < 10; ++i) keys.push_back({XK_0 + static_cast<unsigned long>(i), GLFW_KEY_0 + i});
  for (int i = 0; i < 12; ++i) keys.push_back({XK_F1 + static_cast<unsigned long>(i), GLFW_KEY_F1 + i});
  for (int i = 0; i < 10; ++i) keys.push_back({XK_KP_0 + static_cast<unsigned long>(i), GLFW_KEY_KP_0 + i});
  return keys;
}

// Keys the server does not auto-repeat: modifiers and locks.
bool autoRepeats(const Key& key) {
  switch (key.keysym) {
    case XK_Shift_L:
    case XK_Shift_R:
    case XK_Control_L:
    case XK_Control_R:
    case XK_Alt_L:
    case XK_Caps_Lock:
    case XK_Num_Lock:
    case XK_Pause: return false;
    default: return true;
  }
}

// The state the viewer should be in, kept with its own pure rules, and the keys the display
// server holds down. With auto-repeat off but while holdKey holds a key (the harness's default on
// both servers), a second press of a key that is down is not delivered at all.
struct Model {
  ViewerState state;
  std::set<unsigned long> down;  // keysyms
  int lastWidth = 1024;          // the size GLFW last reported: it reports changes only
  int lastHeight = 786;

  void press(const Key& key) {
    if (!down.insert(key.keysym).second) return;
    EXPECT_NE(applyKey(state, key.glfwKey, GLFW_PRESS), KeyOutcome::quit);
  }
  // `presses` delivered while the key was held with auto-repeat on: the first and the repeats.
  void held(const Key& key, int presses) {
    for (int i = 0; i < presses; ++i)
      EXPECT_NE(applyKey(state, key.glfwKey, i == 0 ? GLFW_PRESS : GLFW_REPEAT), KeyOutcome::quit);
    release(key);
  }
  void release(const Key& key) {
    applyKey(state, key.glfwKey, GLFW_RELEASE);
    down.erase(key.keysym);
  }
  void resize(int width, int height) {
    if (width == lastWidth && height == lastHeight) return;
    lastWidth = width;
    lastHeight = height;
    applyResize(state, width, height);
  }
  testmodel::Camera view() const {
    testmodel::Camera view;
    view.elevation = state.elevation;
    view.azimuth = state.azimuth;
    view.distance = state.distance;
    view.fieldOfView = state.fieldOfView;
    view.width = state.width;
    view.height = state.height;
    return view;
  }
};

std::string describe(const ViewerState& s) {
  return "elevation " + std::to_string(s.elevation) + ", azimuth " + std::to_string(s.azimuth) + ", distance " +
         std::to_string(s.distance) + ", field of view " + std::to_string(s.fieldOfView) + ", " +
         std::to_string(s.width) + " x " + std::to_string(s.height);
}

// The settled picture agrees with the GLM model of the state the model reached.
void expectPredictedPicture(e2e::ViewerWindow& window, const Model& model) {
  const e2e::Image picture = window.settle();
  const std::string screenshot = e2e::saveScreenshot(picture, "after");
  const testmodel::Camera view = model.view();
  ASSERT_EQ(picture.width, view.width);
  ASSERT_EQ(picture.height, view.height);
  e2e::expectPictureOf(picture, view, describe(model.state) + "; " + screenshot);
}

void expectCleanEnd(e2e::Viewer& viewer) {
  ASSERT_TRUE(viewer.process().running()) << viewer.process().standardError();
  viewer.window().tapKey(XK_Escape);
  EXPECT_EQ(viewer.process().waitExit(), 0);
  EXPECT_EQ(viewer.process().standardError(), "");
}

// The view stays where the GLM box model holds (every wall corner in front of the eye, inside the
// far plane) and the picture is not turned over: the storm steers back when it would leave it.
bool predictable(const ViewerState& s) {
  return s.elevation >= -40.0f && s.elevation <= 70.0f && s.distance >= 120.0f && s.distance <= 900.0f;
}

// Presses beyond those asked for that a held table key may give and the picture must still show.
constexpr int heldKeySlack = 15;

const Key& opposite(const Key& key) {
  for (std::size_t i = 0; i < tableKeys.size(); ++i)
    if (tableKeys[i].keysym == key.keysym) return tableKeys[i ^ 1u];
  return key;
}

TEST(KeyStorm, ThousandsOfKeyEventsEndInThePredictedPicture) {
  // The shipped viewer, or another build of it (the storm-sanitized preset names the sanitized one).
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  window.settle();
  window.focus();

  const std::vector<Key> others = otherKeys();
  std::mt19937 random(314159u);
  auto chance = [&random](int percent) { return static_cast<int>(random() % 100) < percent; };
  auto pick = [&random](const std::vector<Key>& keys) -> const Key& { return keys[random() % keys.size()]; };

  Model model;
  std::vector<Key> pressedOnly;  // pressed by the storm and not yet released, oldest first
  long events = 0;
  auto shiftAround = [&](bool on, bool press) {
    if (!on) return;
    window.sendKey(XK_Shift_L, press);
    if (press) {
      model.press({XK_Shift_L, GLFW_KEY_LEFT_SHIFT});
    } else {
      model.release({XK_Shift_L, GLFW_KEY_LEFT_SHIFT});
    }
    ++events;
  };
  constexpr int actions = 1200;
  for (int i = 0; i < actions; ++i) {
    // A flood of keys outside the table, as fast as the connection takes them: GLFW may drop some
    // of the presses (those sharing a millisecond), which for these keys changes nothing.
    if (chance(4)) {
      window.setKeyPacing(false);
      for (int j = 0; j < 50; ++j) {
        const Key& key = pick(others);
        window.sendKey(key.keysym, true);
        window.sendKey(key.keysym, false);
        model.press(key);
        model.release(key);
        events += 2;
      }
      window.setKeyPacing(true);
      continue;
    }

    const bool fromTable = chance(50);
    const Key* key = fromTable ? &pick(tableKeys) : &pick(others);
    const int kind = static_cast<int>(random() % 100);
    const bool holding = kind < 6 && autoRepeats(*key) && !model.down.count(key->keysym);
    int presses = holding ? 2 + static_cast<int>(random() % 40) : kind < 60 ? 1 + static_cast<int>(random() % 3) : 1;
    if (fromTable) {
      auto predictableAfter = [&](const Key& k, int n) {
        Model trial = model;
        trial.held(k, n);
        return predictable(trial.state);
      };
      if (!predictableAfter(*key, presses)) key = &opposite(*key);
      // A held key may give a few presses more than asked (on Wayland, where the hold lasts 60 ms
      // longer than its repeats need, some six, and more where the viewer reads the release late),
      // and there the picture after the hold is what counts them: the hold goes away from an edge
      // of the predictable views, and is shortened so that those presses stay inside them too.
      if (holding) {
        if (!predictableAfter(*key, 2 + heldKeySlack)) key = &opposite(*key);
        while (presses > 2 && !predictableAfter(*key, presses + heldKeySlack)) --presses;
      }
    }
    const bool withShift = chance(30);

    if (holding) {                          // held down while auto-repeat sends repeats
      if (model.down.count(key->keysym)) {  // the opposite key may be down already
        window.sendKey(key->keysym, false);
        model.release(*key);
        ++events;
      }
      const unsigned mods = withShift ? e2e::shift : e2e::noModifiers;
      const Key shiftKey{XK_Shift_L, GLFW_KEY_LEFT_SHIFT};
      auto heldFor = [&](Model& m, int delivered) {
        if (withShift) m.press(shiftKey);
        m.held(*key, delivered);
        if (withShift) m.release(shiftKey);
      };
      // The X server's repeats are counted as they reach the window. GLFW makes Wayland's itself,
      // out of the harness's sight: a table key's count is the one whose view the picture shows, and
      // the others' count changes nothing.
      int delivered = 0;
      if (fromTable) {
        delivered = window.holdKey(key->keysym, presses - 1, e2e::Milliseconds(3000), mods, [&](int n) {
          Model trial = model;
          heldFor(trial, n);
          // Beyond the predictable views, far counts can show a near count's picture again (an
          // elevation mirrored about the zenith).
          if (!predictable(trial.state)) throw e2e::HarnessError("not a predictable view");
          return trial.view();
        });
      } else {
        const e2e::PressCount count = window.holdKeyUncounted(key->keysym, presses - 1, e2e::Milliseconds(3000), mods);
        delivered = count.least == count.most ? count.least : presses;
      }
      if (window.displayServer() == e2e::DisplayServer::x11) {
        ASSERT_GE(delivered, presses) << "the held key's repeats did not all arrive";
      }
      heldFor(model, delivered);
      events += delivered + 1 + (withShift ? 2 : 0);
    } else if (kind < 60) {  // taps
      shiftAround(withShift, true);
      for (int p = 0; p < presses; ++p) {
        window.sendKey(key->keysym, true);
        model.press(*key);
        window.sendKey(key->keysym, false);
        model.release(*key);
        events += 2;
      }
      shiftAround(withShift, false);
    } else if (kind < 80) {  // pressed now, released later, or tapped again while still down
      window.sendKey(key->keysym, true);
      model.press(*key);
      pressedOnly.push_back(*key);
      ++events;
    } else {  // a release, of a key pressed earlier or of one that is not down at all
      const Key released = !pressedOnly.empty() && chance(70) ? pressedOnly[random() % pressedOnly.size()] : *key;
      window.sendKey(released.keysym, false);
      model.release(released);
      ++events;
    }
    // Auto-repeat may deliver more presses than asked for before the release lands: steer back.
    while (!predictable(model.state)) {
      const Key& back = model.state.distance < 120.0f    ? tableKeys[5]
                        : model.state.distance > 900.0f  ? tableKeys[4]
                        : model.state.elevation < -40.0f ? tableKeys[2]
                                                         : tableKeys[3];
      window.sendKey(back.keysym, false);  // in case the storm holds it down
      model.release(back);
      window.sendKey(back.keysym, true);
      model.press(back);
      window.sendKey(back.keysym, false);
      model.release(back);
      events += 3;
    }
  }
  for (const Key& key : pressedOnly) {
    window.sendKey(key.keysym, false);
    model.release(key);
    ++events;
  }
  std::printf("key storm: %ld key events sent; model ends at %s\n", events, describe(model.state).c_str());

  ASSERT_TRUE(viewer.process().running()) << viewer.process().standardError();
  EXPECT_EQ(window.size(), (e2e::WindowSize{1024, 786}));
  expectPredictedPicture(window, model);
  expectCleanEnd(viewer);
}

// Resizes without waiting for each to take effect, so that they arrive in bursts. X11 passes each on
// and GLFW reports each that differs from the last; sway clamps them and the viewer may hear of the
// last alone, which the resize rule makes no matter: each resize scales the tangent of the half
// field of view by the ratio of the heights, so the view after several is the view after the last.
void resizeBurst(e2e::ViewerWindow& window, Model& model, const std::vector<e2e::WindowSize>& sizes) {
  for (const e2e::WindowSize& size : window.resizeBurst(sizes)) model.resize(size.width, size.height);
}

TEST(ResizeStorm, BurstsOfResizesFromOnePixelToBeyondTheScreenEndInThePredictedPicture) {
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  window.settle();

  Model model;
  std::mt19937 random(271828u);
  auto anySize = [&random]() {
    return e2e::WindowSize{1 + static_cast<int>(random() % 2400), 1 + static_cast<int>(random() % 1800)};
  };
  // The screen is 1600 x 1200; X allows windows of up to 32767 pixels a side, sway up to the output.
  const std::vector<std::vector<e2e::WindowSize>> extremes = {
      {{1, 1}},
      {{1, 1200}, {1600, 1}, {1, 1}, {2, 2}},
      {{1600, 1200}, {3200, 2400}, {1, 1}},
      {{8192, 8192}, {1, 8192}, {8192, 1}},
      {{32767, 32767}},
      {{32767, 1}, {1, 32767}, {640, 480}},
  };
  // On Wayland the output's scale changes now and then between the bursts (X11 has no scale that
  // a client learns of). The window keeps its size in window coordinates, and so does the picture:
  // the prediction is the scale-1 picture at that size, whatever the scale. It is checked at the
  // scales 2 and 1, where each window pixel is whole output pixels; at 1.5 sway filters the
  // viewer's buffer onto the output, which moves colours and edges by fractions of a pixel, and the
  // bursts and restores there are checked by the pictures after them.
  const std::map<int, double> scaleBefore = {{8, 2.0},  {16, 1.5}, {27, 2.0}, {31, 1.5},
                                             {40, 2.0}, {47, 1.5}, {55, 1.0}};
  int resizes = 0, scaleChanges = 0;
  for (int burst = 0; burst < 60; ++burst) {
    if (const auto scale = scaleBefore.find(burst); scale != scaleBefore.end()) {
      if (window.setOutputScale(scale->second)) {
        ++scaleChanges;
        // A window larger than the output at its new scale may be fitted to it (sway).
        const e2e::WindowSize fitted = window.size();
        model.resize(fitted.width, fitted.height);
      }
    }
    std::vector<e2e::WindowSize> sizes;
    if (burst % 10 == 0) sizes = extremes[(burst / 10) % extremes.size()];
    const int count = 1 + static_cast<int>(random() % 25);
    for (int i = 0; i < count; ++i) sizes.push_back(anySize());
    resizeBurst(window, model, sizes);
    resizes += static_cast<int>(sizes.size());
    if (burst % 7 == 3) {
      window.minimiseAndRestore();
      // Brought back, a window larger than the output may be fitted to it (sway).
      const e2e::WindowSize restored = window.size();
      model.resize(restored.width, restored.height);
    }
    if (burst % 5 == 1) {  // and a few key presses in between, as a user would
      const Key& key = tableKeys[random() % 4];
      window.tapKey(key.keysym, 2);
      model.press(key);
      model.release(key);
      model.press(key);
      model.release(key);
    }
    if (burst % 3 == 0) window.waitFrames(1);
    // Now and then the burst ends on a size the screen shows whole, and the picture is checked.
    if (burst % 15 == 14) {
      const e2e::WindowSize screen = window.screenSize();
      const e2e::WindowSize size{200 + static_cast<int>(random() % static_cast<unsigned>(screen.width - 200)),
                                 150 + static_cast<int>(random() % static_cast<unsigned>(screen.height - 150))};
      window.resize(size.width, size.height);
      model.resize(size.width, size.height);
      ++resizes;
      expectPredictedPicture(window, model);
    }
  }
  std::printf("resize storm: %d resizes sent, %d changes of the output's scale; model ends at %s\n", resizes,
              scaleChanges, describe(model.state).c_str());

  window.resize(900, 700);
  model.resize(900, 700);
  ASSERT_TRUE(viewer.process().running()) << viewer.process().standardError();
  expectPredictedPicture(window, model);
  expectCleanEnd(viewer);
}

bool finite(const Mat4& m) {
  for (const float v : m.m)
    if (!std::isfinite(v)) return false;
  return true;
}

Mat4 modelledView(const ViewerState& s) {
  return lookAt(eyePosition(s.elevation, s.azimuth, s.distance, centre), centre, s.up);
}

// Presses `key` `count` times, paced so that none is dropped, applying each to the model.
void pressRepeatedly(e2e::ViewerWindow& window, Model& model, const Key& key, int count) {
  window.tapKey(key.keysym, count);
  for (int i = 0; i < count; ++i) {
    model.press(key);
    model.release(key);
  }
}

const Key zoomIn = {XK_equal, GLFW_KEY_EQUAL};
const Key zoomOut = {XK_minus, GLFW_KEY_MINUS};

// The distance is divided by 1.05 at each press until it underflows: deep in the subnormal range
// it stops shrinking (ten times the smallest subnormal, divided by 1.05, rounds back to itself),
// the eye's coordinates and lengths round to zero and the view is not finite. Multiplying by 1.05
// rounds back in the same way, so the minus key cannot bring the view back. The design allows
// all of that: the viewer must simply run on.
TEST(ExtremeZoom, InUntilTheDistanceUnderflowsThenOutAgain) {
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  window.settle();

  Model model;
  pressRepeatedly(window, model, zoomIn, 2400);
  ASSERT_LT(model.state.distance, std::numeric_limits<float>::min()) << "2400 presses were meant to underflow";
  ASSERT_FALSE(finite(modelledView(model.state)));
  const float bottom = model.state.distance;
  window.waitFrames(5);
  EXPECT_EQ(window.pixel(0, 0), e2e::sky) << "every frame still starts with a clear";

  pressRepeatedly(window, model, zoomOut, 2400);
  ASSERT_EQ(model.state.distance, bottom);
  window.waitFrames(5);
  EXPECT_EQ(window.pixel(0, 0), e2e::sky);
  expectCleanEnd(viewer);
}

// Multiplied by 1.05 at each press, the distance passes the far plane (the picture is all sky, a
// geometric fact), then overflows to infinity, where dividing by 1.05 cannot bring it back.
TEST(ExtremeZoom, OutUntilTheDistanceOverflowsThenInAgain) {
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  window.settle();

  Model model;
  pressRepeatedly(window, model, zoomOut, 120);
  // The nearest wall point is at least distance - 51 from the eye: beyond the far plane at 1000.
  ASSERT_GT(model.state.distance, farPlane + 51.0f);
  const e2e::Image beyondFar = window.settle();
  EXPECT_EQ(e2e::nonSkyCount(beyondFar), 0u) << e2e::saveScreenshot(beyondFar, "beyond-far-plane");

  pressRepeatedly(window, model, zoomOut, 2000 - 120);
  ASSERT_TRUE(std::isinf(model.state.distance)) << "2000 presses were meant to overflow the distance";
  ASSERT_FALSE(finite(modelledView(model.state)));
  window.waitFrames(5);
  EXPECT_EQ(window.pixel(0, 0), e2e::sky);

  pressRepeatedly(window, model, zoomIn, 2000);
  ASSERT_TRUE(std::isinf(model.state.distance));
  window.waitFrames(5);
  EXPECT_EQ(window.pixel(0, 0), e2e::sky);
  expectCleanEnd(viewer);
}

}  // namespace
