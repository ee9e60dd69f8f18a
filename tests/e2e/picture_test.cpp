// The picture the viewer starts with, against the walls' corners projected independently with GLM
// (on a scaled X11 or Windows desktop, QUELLMOOR_E2E_DPI, the window and its picture in the
// desktop's units, enlarged by the scale into pixels); and under sway, the same picture on outputs
// of other scales, after a change of scale and on a move to an output of another scale and back.
// Under KWin, which shows no picture here, the buffers the viewer attached and the viewport it drew
// them with stand for it at each scale.
#include "tests/support/picture.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "tests/support/desktop_scale.h"
#include "tests/support/output_scales.h"
#include "tests/support/picture_checks.h"
#include "tests/support/sent_calls.h"
#include "tests/support/sway_desk.h"
#include "tests/support/viewer_window.h"
#include "tests/support/wall_model.h"
#include "tests/support/wall_projection.h"

namespace {

const testmodel::Camera startView;  // elevation 15, azimuth 45, distance 300, field 30, 1024 x 786

// The window keeps its 1024 x 786 in logical pixels at every scale, and so must its picture in
// window coordinates; at a scale above 1 it must be drawn at the output's resolution, too.
void expectStartPictureAt(double scale) {
  const e2e::OutputScale output(scale);
  e2e::Viewer viewer(e2e::withWireLog(e2e::shippedViewer()));
  e2e::ViewerWindow& window = viewer.window();
  window.expectShows(
      startView, "default", e2e::SentStandIn::buffer, scale, [&](const e2e::Image&, const std::string& screenshot) {
        EXPECT_FALSE(screenshot.empty());
        const e2e::WindowSize opened = window.size();
        ::testing::Test::RecordProperty("window", std::to_string(opened.width) + " x " + std::to_string(opened.height));
        ASSERT_TRUE(e2e::isDesktopSize(opened, {startView.width, startView.height}))
            << "the window opened at " << opened.width << " x " << opened.height
            << " pixels, not at 1024 x 786 units at " << e2e::desktopDpi() << " DPI";
        if (scale == 1.0) return;
        const e2e::Image outputPixels = window.captureOutputPixels();
        const std::string full = e2e::saveScreenshot(outputPixels, "default-output-pixels");
        const e2e::OutputResolution drawn = e2e::expectDrawnAtOutputResolution(outputPixels, startView, scale, full);
        ::testing::Test::RecordProperty("output_pixels",
                                        std::to_string(drawn.width) + " x " + std::to_string(drawn.height));
        ::testing::Test::RecordProperty("split_window_pixels", static_cast<int>(drawn.splitWindowPixels));
      });
}

// The walls are grey (0.6, 0.6, 0.6) under a white light, so every wall pixel is a grey; the
// faces turned differently to the light must come out in different shades.
void expectShadesOfGreyAt(double scale) {
  const e2e::OutputScale output(scale);
  e2e::Viewer viewer(e2e::shippedViewer());
  const e2e::Image picture = viewer.window().settle();
  const e2e::WallShades wall = e2e::wallShades(picture);
  EXPECT_EQ(wall.coloured, 0u) << "first non-grey wall pixel " << wall.firstColoured;
  const std::map<int, std::size_t>& shades = wall.greys;
  ASSERT_GE(shades.size(), 2u) << "every visible face has the same shade";
  // The long sides fill most of the picture; by design they read back between 100 and 130.
  const auto widest =
      std::max_element(shades.begin(), shades.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  EXPECT_GE(widest->first, 100);
  EXPECT_LE(widest->first, 130);
}

TEST(DefaultPicture, ShowsTheWallsWhereTheModelProjectsThem) { expectStartPictureAt(1.0); }
TEST(DefaultPicture, PaintsTheWallsInShadesOfGrey) { expectShadesOfGreyAt(1.0); }

class ScaledDefaultPicture : public ::testing::TestWithParam<double> {};

TEST_P(ScaledDefaultPicture, ShowsTheWallsWhereTheModelProjectsThem) { expectStartPictureAt(GetParam()); }
TEST_P(ScaledDefaultPicture, PaintsTheWallsInShadesOfGrey) { expectShadesOfGreyAt(GetParam()); }

INSTANTIATE_TEST_SUITE_P(OutputScales, ScaledDefaultPicture, ::testing::ValuesIn(e2e::scaledOutputs()),
                         [](const ::testing::TestParamInfo<double>& info) { return e2e::scaleSuffix(info.param); });
// X11 has no output scale: there the table is empty.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ScaledDefaultPicture);

// sway's outputs changing under the running viewer: its window keeps its size in logical pixels,
// and so its picture must stay as it was, drawn at the resolution of the output it is on.
class ChangingOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (e2e::displayServerFromEnvironment() != e2e::DisplayServer::wayland) {
      GTEST_SKIP() << "X11 has no output scale (these cases run under sway)";
    }
    desk_ = e2e::openSwayDesk();
  }

  // The picture once the viewer has drawn at the output's present scale.
  void expectPictureOn(e2e::ViewerWindow& window, const testmodel::Camera& view, double scale,
                       const std::string& label) {
    const e2e::Image picture = window.settle();
    const std::string screenshot = e2e::saveScreenshot(picture, label);
    e2e::expectPictureOf(picture, view, screenshot);
    if (scale == 1.0) return;
    const e2e::Image outputPixels = window.captureOutputPixels();
    e2e::expectDrawnAtOutputResolution(outputPixels, view, scale,
                                       e2e::saveScreenshot(outputPixels, label + "-output-pixels"));
  }

  std::unique_ptr<e2e::SwayDesk> desk_;
};

TEST_F(ChangingOutputs, ScaleChangedWhileTheViewerRunsLeavesItsPicture) {
  const e2e::OutputScale atOneAfterwards(1.0);
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  expectPictureOn(window, startView, 1.0, "scale-1");
  for (const double scale : {2.0, 1.5, 1.0}) {
    desk_->setScale(e2e::firstOutput, scale, e2e::SwayDesk::Keep::logicalSize);
    expectPictureOn(window, startView, scale, "changed-to-scale" + e2e::scaleSuffix(scale));
  }
  window.tapKey(XK_Right, 10);
  expectPictureOn(window, startView.turned(10, 0), 1.0, "keys-after-changes");
}

TEST_F(ChangingOutputs, MoveToAnOutputOfScale2AndBackLeavesThePicture) {
  // Apart from the first, so that no part of the window can show on both.
  const std::string second = desk_->addOutput(2.0, 400);
  struct Unplug {
    e2e::SwayDesk& desk;
    std::string output;
    ~Unplug() {
      try {
        desk.removeOutput(output);
      } catch (const e2e::HarnessError& error) {
        ADD_FAILURE() << "output " << output << " stays: " << error.what();
      }
    }
  } unplug{*desk_, second};
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  ASSERT_EQ(window.output(), e2e::firstOutput);
  expectPictureOn(window, startView, 1.0, "first-output");

  window.moveToOutput(second);
  ASSERT_EQ(window.output(), second);
  expectPictureOn(window, startView, 2.0, "second-output");
  // Keys reach it there and act as on the first.
  window.tapKey(XK_Right, 10);
  expectPictureOn(window, startView.turned(10, 0), 2.0, "second-output-keys");

  window.moveToOutput(e2e::firstOutput);
  ASSERT_EQ(window.output(), e2e::firstOutput);
  expectPictureOn(window, startView.turned(10, 0), 1.0, "back-on-first-output");
}

}  // namespace
