// A screen too small for the window the viewer asks for (at 150 %, 1536 x 1179 pixels on a 1920 x
// 1080 screen): the window, with its frame, must lie inside the monitor's work area, and the picture
// must be the one for the size the window got. X11 only (openbox, or wine's own placement): on
// Wayland a client places nothing, and the compositor's size holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/desktop_scale.h"
#include "tests/support/harness_error.h"
#include "tests/support/picture.h"
#include "tests/support/picture_checks.h"
#include "tests/support/viewer_window.h"
#include "tests/support/wall_projection.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

const testmodel::Camera startView;

struct Rectangle {
  long left = 0, top = 0, right = 0, bottom = 0;  // right and bottom just outside
};

std::string toString(const Rectangle& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// The first `count` CARDINAL items of a property, or none when it is not there.
std::vector<long> cardinals(Display* display, Window window, const char* name, unsigned long count) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom property = XInternAtom(display, name, False);
  std::vector<long> values;
  if (XGetWindowProperty(display, window, property, 0, static_cast<long>(count), False, XA_CARDINAL, &type, &format,
                         &items, &after, &data) == Success &&
      type == XA_CARDINAL && format == 32 && items == count) {
    const long* read = reinterpret_cast<const long*>(data);  // Xlib hands 32-bit items out as longs
    values.assign(read, read + count);
  }
  if (data) XFree(data);
  return values;
}

// Where the desktop lets windows go: _NET_WORKAREA of the first desktop (what GLFW's
// glfwGetMonitorWorkarea and wine read), or the whole screen where nothing sets it.
Rectangle workArea(Display* display) {
  const std::vector<long> area = cardinals(display, DefaultRootWindow(display), "_NET_WORKAREA", 4);
  if (area.empty())
    return {0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
  return {area[0], area[1], area[0] + area[2], area[1] + area[3]};
}

// The window's client area on the root window, grown by the frame the window manager gave it
// (_NET_FRAME_EXTENTS: left, right, top, bottom). Under wine without a window manager the frame is
// wine's own and on no X window: only the client area is seen.
Rectangle withFrame(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) throw e2e::HarnessError("the viewer's window is gone");
  int x = 0, y = 0;
  Window child = None;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  Rectangle r{x, y, x + attributes.width, y + attributes.height};
  const std::vector<long> frame = cardinals(display, window, "_NET_FRAME_EXTENTS", 4);
  if (!frame.empty()) {
    r.left -= frame[0];
    r.right += frame[1];
    r.top -= frame[2];
    r.bottom += frame[3];
  }
  return r;
}

TEST(SmallScreen, TheWindowWithItsFrameFitsTheWorkAreaAndThePictureItsSize) {
  e2e::Viewer viewer(e2e::shippedViewer());
  e2e::ViewerWindow& window = viewer.window();
  auto* display = static_cast<Display*>(window.nativeDisplay());

  const Rectangle work = workArea(display);
  const e2e::WindowSize asked = e2e::inDesktopPixels({startView.width, startView.height});
  ASSERT_TRUE(asked.width > work.right - work.left || asked.height > work.bottom - work.top)
      << "the work area " << toString(work) << " holds the " << asked.width << " x " << asked.height
      << " window whole: this is no small screen";

  const Rectangle framed = withFrame(display, window.id());
  ::testing::Test::RecordProperty("work_area", toString(work));
  ::testing::Test::RecordProperty("window_with_frame", toString(framed));
  // A window partly off the screen cannot be read back whole either.
  ASSERT_TRUE(framed.left >= work.left && framed.top >= work.top && framed.right <= work.right &&
              framed.bottom <= work.bottom)
      << "the window with its frame is at " << toString(framed) << ", the work area " << toString(work);

  // The picture of the start view for a window of the size it got, in the desktop's units: the
  // resize rule applied to the got height over the scale.
  const e2e::Image picture = window.settle();
  const std::string screenshot = e2e::saveScreenshot(picture, "small-screen");
  ::testing::Test::RecordProperty("picture", std::to_string(picture.width) + " x " + std::to_string(picture.height));
  e2e::expectPictureOfDrawn(picture, startView.inPixels(e2e::desktopScale(), picture.width, picture.height),
                            screenshot);
}

}  // namespace
