// A viewer whose shader folder is empty: it must say which file it could not read and go on
// clearing the window every frame, taking keys and resizes, until it is asked to end.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/expected_greeting.h"
#include "tests/support/picture.h"
#include "tests/support/viewer_window.h"

namespace {

// The viewer built with the tests, or another build reading an empty folder (the Windows check
// gives the cross-built one, under wine, with the folder as that viewer names it).
const e2e::ViewerCommand& viewerWithoutShaders() {
  static const e2e::ViewerCommand command =
      e2e::viewerCommand("QUELLMOOR_E2E_NO_SHADERS_COMMAND", QUELLMOOR_E2E_VIEWER_NO_SHADERS);
  return command;
}
std::string emptyShaderFolder() {
  return e2e::environmentOr("QUELLMOOR_E2E_EMPTY_SHADER_DIR", QUELLMOOR_E2E_EMPTY_SHADER_DIR);
}

// With no program bound, a core-profile context draws nothing: the window is sky everywhere.
void expectOnlySky(const e2e::Image& picture, const char* when) {
  EXPECT_EQ(e2e::nonSkyCount(picture), 0u) << when << ": non-sky pixels in " << e2e::toString(e2e::nonSkyBox(picture));
}

TEST(EmptyShaderFolder, NamesTheUnreadableVertexStageOnStderr) {
  e2e::Viewer viewer(viewerWithoutShaders());
  viewer.window().settle();
  const std::string errors = viewer.process().standardError();
  const std::string vertexFile = emptyShaderFolder() + "/Quellmoor.vert";
  EXPECT_EQ(errors.rfind("quellmoor: no shading: ", 0), 0u) << errors;
  EXPECT_NE(errors.find(vertexFile), std::string::npos) << errors;
  // One message, said once, as one line.
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
}

TEST(EmptyShaderFolder, KeepsClearingThroughKeysAndResizesAndEndsNormally) {
  e2e::Viewer viewer(viewerWithoutShaders());
  e2e::ViewerWindow& window = viewer.window();
  EXPECT_EQ(window.size(), (e2e::WindowSize{1024, 786}));
  expectOnlySky(window.settle(), "at start");
  const double before = window.framesSeen();
  window.waitFrames(30);  // still drawing, frame after frame
  EXPECT_GE(window.framesSeen() - before, 29.99);

  window.tapKey(XK_Right, 5);
  window.tapKey(XK_Up, 5);
  window.tapKey(XK_equal, 5);
  expectOnlySky(window.settle(), "after keys");
  window.resize(1300, 900);
  const e2e::Image resized = window.settle();
  EXPECT_EQ(resized.width, 1300);
  EXPECT_EQ(resized.height, 900);
  expectOnlySky(resized, "after a resize");
  EXPECT_EQ(e2e::saveScreenshot(resized, "resized").empty(), false);

  window.tapKey(XK_Escape);
  EXPECT_EQ(viewer.process().waitExit(), 0);
  // The scene is still set up as far as it goes, greeting included.
  EXPECT_EQ(viewer.process().standardOutput().rfind(
                viewerWithoutShaders().onConsole(testmodel::expectedGreetingFirstLine), 0),
            0u);
}

}  // namespace
