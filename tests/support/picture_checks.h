// The check every end-to-end and reliability test makes of a settled picture: it agrees with the
// GLM model of a view, in its bounding box and in its silhouette, within fixed pixel tolerances.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "tests/support/picture.h"
#include "tests/support/wall_model.h"
#include "tests/support/wall_projection.h"

namespace e2e {

// px on each side of the bounding box, between the picture and the model.
inline constexpr int boxTolerance = 3;
// px between a differing pixel's centre and a modelled edge.
inline constexpr double outlineTolerance = 1.0;

// What the picture was compared with, for a test that records it.
struct PictureComparison {
  Box seen;
  Box modelled;
  SilhouetteDifference silhouette;
};

// Expects (non-fatally) that the picture's non-sky box is the model's within boxTolerance and
// that its silhouette differs from the model's only within outlineTolerance of an edge. `where`
// goes into each failure message: the screenshot's path, or whatever tells the case apart. The
// view's size is in the desktop's units: on a scaled X11 or Windows desktop the picture must be the
// view's picture enlarged by the scale, pixel for pixel (desktop_scale.h); it throws where the
// picture is not that size.
PictureComparison expectPictureOf(const Image& picture, const testmodel::Camera& view, const std::string& where);
// The same checks against a view whose size is already the picture's in pixels.
PictureComparison expectPictureOfDrawn(const Image& picture, const testmodel::Camera& drawn, const std::string& where);

// What a picture read in its output's own pixels (ViewerWindow::captureOutputPixels) shows of the
// resolution the viewer drew it at.
struct OutputResolution {
  int width = 0, height = 0;          // of the copy: the window's size times the output's scale
  SilhouetteDifference silhouette;    // against the model of a window that many pixels large
  std::size_t splitWindowPixels = 0;  // window pixels with both sky and wall among their output pixels
  std::size_t blended = 0;            // pixels neither sky nor grey
};

// Expects (non-fatally) that the viewer drew the picture at the resolution of an output of scale
// `scale`, not at the window's size for the compositor to enlarge: the copy has the window's size
// times the scale and agrees with the model at that size within outlineTolerance; edges cut through
// window pixels, as in no enlarged picture; and no pixel blends sky and wall, as a filtered
// enlargement's would.
OutputResolution expectDrawnAtOutputResolution(const Image& outputPixels, const testmodel::Camera& view, double scale,
                                               const std::string& where);

// The picture's wall pixels (all but the sky) by colour: the greys by level, with their counts, and
// how many are not grey at all, the first of them described. The walls are grey under a white
// light, so a faithful picture has no coloured pixel, and its faces come out in several greys.
struct WallShades {
  std::map<int, std::size_t> greys;
  std::size_t coloured = 0;
  std::string firstColoured;  // "(r,g,b) at x,y", or empty
};
WallShades wallShades(const Image& picture);

}  // namespace e2e
