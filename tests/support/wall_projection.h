// The walls as boxes in world coordinates and where GLM, in double precision, puts them in a
// window: the model that the GL frame test and the end-to-end picture tests compare the viewer with.
#pragma once

#include <array>
#include <glm/glm.hpp>
#include <optional>
#include <vector>

namespace testmodel {

// An axis-aligned box in world coordinates.
struct WorldBox {
  glm::dvec3 low, high;
};

// The two walls, 100 long, 12 high and 2 thick: x -50..50, y 0..12, z 7.5..9.5, and its mirror
// image across z = 0.
std::array<WorldBox, 2> wallBoxes();

// A box's 8 corners, x changing fastest, then y, then z.
std::array<glm::dvec3, 8> corners(const WorldBox& box);

// The camera orbiting the origin with +y up: angles in degrees (azimuth from +z towards +x,
// vertical field of view), near plane 0.1 and far plane 1000, in a window of width x height px.
// By default, the camera and window the viewer starts with.
struct Camera {
  double elevation = 15.0;
  double azimuth = 45.0;
  double distance = 300.0;
  double fieldOfView = 30.0;
  int width = 1024;
  int height = 786;

  // After `right` right-arrow presses (negative: left) and `up` up-arrow presses (negative: down).
  Camera turned(int right, int up) const;
  // After `zoomIn` presses of = (negative: presses of -): each divides (multiplies) the distance by 1.05.
  Camera zoomed(int zoomIn) const;
  // After the window becomes width × height: the vertical field widens so pixels keep their scale.
  Camera resized(int newWidth, int newHeight) const;
  // This view, whose width and height are in a desktop's units, drawn in a window of pixelWidth x
  // pixelHeight pixels on a desktop of display scale `scale`: the picture is the one of a window
  // pixelHeight / scale units high (the resize rule's field for that height), enlarged by the scale.
  // A window whose side is no whole number of units differs from this camera's by under a unit.
  Camera inPixels(double scale, int pixelWidth, int pixelHeight) const;
};

// The view (GLM's lookAt from the eye on its sphere to the origin) and the projection (GLM's
// perspective) of the camera, in double precision.
glm::dmat4 viewMatrix(const Camera& camera);
glm::dmat4 projectionMatrix(const Camera& camera);

// Which way window y grows: down from the top edge, as X counts the rows of a capture, or up from
// the bottom edge, as GL's window coordinates and glReadPixels rows run. x always grows rightwards.
enum class WindowY { down, up };

// A world point in window pixels (continuous: pixel (i, j) spans [i, i+1) x [j, j+1)), or nothing
// when it lies behind the eye, where a projected box is no longer the hull of its corners.
std::optional<glm::dvec2> projectToWindow(const Camera& camera, const glm::dvec3& world, WindowY y);

using Polygon = std::vector<glm::dvec2>;

// The box's outline on screen: the convex hull of its projected corners (a box seen from outside
// covers exactly that), or nothing if a corner is behind the eye.
std::optional<Polygon> projectedOutline(const Camera& camera, const WorldBox& box, WindowY y);

// (a - o) x (b - o): positive when o, a, b turn counter-clockwise in the points' own coordinates.
double cross(const glm::dvec2& o, const glm::dvec2& a, const glm::dvec2& b);

// Andrew's monotone chain: the hull's vertices counter-clockwise in the points' own coordinates
// (so clockwise on screen when y grows downwards), collinear points dropped.
Polygon convexHull(std::vector<glm::dvec2> points);

// Whether p lies inside the convex polygon (as convexHull orders it) or on its outline.
bool insideConvex(const Polygon& polygon, const glm::dvec2& p);

// The distance from p to the nearest point of the polygon's outline.
double distanceToEdges(const Polygon& polygon, const glm::dvec2& p);

}  // namespace testmodel
