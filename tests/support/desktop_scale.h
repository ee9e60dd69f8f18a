// The display scale of the X11 or Windows desktop a test runs on (QUELLMOOR_E2E_DPI), and window
// sizes and views in its units turned into the pixels that the window system and captures count.
#pragma once

#include "tests/support/picture.h"
#include "tests/support/wall_projection.h"
#include "tests/support/window_backend.h"

namespace e2e {

// QUELLMOOR_E2E_DPI: the desktop's dots per inch, 96 (100 %) unless set; 120, 144 and 192 are 125,
// 150 and 200 %. tests/with-xvfb.sh gives the X server that Xft.dpi, and scripts/windows-check.sh
// gives wine's prefix that LogPixels, before the viewer starts; the harness only reads it. Throws on
// anything but a whole number from 48 to 480, and under Wayland, whose scale is the output's
// (output_scales.h), on anything but 96.
int desktopDpi();
// desktopDpi() / 96: the factor from the desktop's units to pixels on X11 and Windows.
double desktopScale();

// A size in the desktop's units in whole pixels, each side rounded to the nearest, as the harness
// asks for a size.
WindowSize inDesktopPixels(WindowSize units);
// Whether `pixels` is `units` on this desktop, each side within the rounding of a pixel: GLFW
// truncates (786 units at 125 % are 982 pixels), a window system may round.
bool isDesktopSize(WindowSize pixels, WindowSize units);

// The view (its size in the desktop's units) as a capture of the window draws it: the same at 96
// DPI; at another scale the picture in units enlarged by the scale (testmodel::Camera::inPixels), at
// the capture's size. Throws HarnessError where the capture is not the view's size (isDesktopSize).
testmodel::Camera inPicturePixels(const testmodel::Camera& view, const Image& picture);

}  // namespace e2e
