// One whole frame of the viewer (initScene, drawFrame) read back from the back buffer and
// compared with where GLM, in double precision, puts the two walls for the default camera
// (tests/support/wall_projection.h).
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <glm/glm.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/scene.h"
#include "app/viewer_state.h"
#include "tests/gl/gl_fixture.h"
#include "tests/support/wall_projection.h"

namespace {

using Point = glm::dvec2;
using Polygon = testmodel::Polygon;  // convex, counter-clockwise

constexpr int width = gltest::windowWidth;
constexpr int height = gltest::windowHeight;

// The clear colour (0, 0.5, 0.9) as 8-bit values.
constexpr int skyR = 0, skyG = 128, skyB = 230;

// The default camera: elevation 15, azimuth 45 (from +z towards +x), distance 300 around the
// origin, vertical field 30 degrees; window y up from the bottom edge, as glReadPixels rows run.
const testmodel::Camera defaultCamera{15.0, 45.0, 300.0, 30.0, width, height};

// Distance to the outline, negative inside.
double signedDistance(const Point& p, const Polygon& polygon) {
  const double distance = testmodel::distanceToEdges(polygon, p);
  return testmodel::insideConvex(polygon, p) ? -distance : distance;
}

double area(const Polygon& polygon) {
  double twice = 0;
  for (std::size_t i = 0; i < polygon.size(); ++i)
    twice += testmodel::cross({0, 0}, polygon[i], polygon[(i + 1) % polygon.size()]);
  return twice / 2;
}

struct Pixel {
  int r, g, b;
};

class FrameTest : public gltest::GlTest {
 protected:
  void SetUp() override {
    gltest::GlTest::SetUp();
    if (HasFatalFailure()) return;
    int w = 0, h = 0;
    glfwGetFramebufferSize(gltest::contextWindow(), &w, &h);
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    glViewport(0, 0, width, height);

    initScene();
    ASSERT_NE(sceneHandles.program, 0u);
    drawFrame();

    pixels = gltest::readBackBuffer(width, height);
    for (const testmodel::WorldBox& wall : testmodel::wallBoxes()) {
      const std::optional<Polygon> outline = testmodel::projectedOutline(defaultCamera, wall, testmodel::WindowY::up);
      ASSERT_TRUE(outline) << "a wall corner is behind the default camera";
      outlines.push_back(*outline);
    }
  }

  void TearDown() override {
    gltest::deleteSceneObjects();
    gltest::GlTest::TearDown();
  }

  Pixel at(int x, int y) const {
    const std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }

  static bool isSky(const Pixel& p) { return p.r == skyR && p.g == skyG && p.b == skyB; }

  // Lit grey: the wall colour times light, plus white highlights, so the channels agree.
  static bool isWall(const Pixel& p) {
    return std::abs(p.r - p.g) <= 1 && std::abs(p.g - p.b) <= 1 && p.r >= 40 && p.r <= 220;
  }

  // Signed distance from the pixel's centre to the union of the projected walls (where the
  // walls overlap, the depth inside the one it is deepest in: no more than the true depth).
  double distanceToWalls(int x, int y) const {
    const Point centre(x + 0.5, y + 0.5);
    double depth = 0, outside = INFINITY;
    for (const Polygon& outline : outlines) {
      const double d = signedDistance(centre, outline);
      if (d < 0)
        depth = std::max(depth, -d);
      else
        outside = std::min(outside, d);
    }
    return depth > 0 ? -depth : outside;
  }

  std::vector<std::uint8_t> pixels;
  std::vector<Polygon> outlines;
};

TEST_F(FrameTest, CornersAreSky) {
  for (const auto& [x, y] : {std::pair{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}}) {
    const Pixel p = at(x, y);
    EXPECT_TRUE(isSky(p)) << "(" << x << ", " << y << ") is " << p.r << " " << p.g << " " << p.b;
  }
}

// A sanity check of the expectation itself: both walls are in view, apart from the edges.
TEST_F(FrameTest, ProjectedWallsAreInsideTheWindow) {
  for (const Polygon& outline : outlines) {
    EXPECT_EQ(outline.size(), 6u) << "a box seen from above a corner shows a hexagon";
    for (const Point& p : outline) {
      EXPECT_GT(p.x, 10.0);
      EXPECT_LT(p.x, width - 10.0);
      EXPECT_GT(p.y, 10.0);
      EXPECT_LT(p.y, height - 10.0);
    }
  }
}

// The centre of each projected wall, and points halfway from it to each outline corner, are
// wall-coloured.
TEST_F(FrameTest, InsideEachWallIsWallColoured) {
  for (std::size_t w = 0; w < outlines.size(); ++w) {
    const Polygon& outline = outlines[w];
    Point centroid(0.0);
    for (const Point& p : outline) centroid += p / double(outline.size());
    std::vector<Point> probes = {centroid};
    for (const Point& p : outline) probes.push_back(glm::mix(p, centroid, 0.5));
    for (const Point& q : probes) {
      const int x = int(q.x), y = int(q.y);
      ASSERT_LT(distanceToWalls(x, y), -1.5) << "probe too close to an edge";
      const Pixel p = at(x, y);
      EXPECT_TRUE(isWall(p)) << "wall " << w << " at (" << x << ", " << y << ") is " << p.r << " " << p.g << " " << p.b;
    }
  }
}

// Every pixel more than 2 px inside the projected walls is wall, every pixel more than 2 px
// outside them is sky; the count of wall pixels is the union's area to within one percent,
// and the drawn pixels' bounding box is the projected one to within 2 px.
TEST_F(FrameTest, WholeImageMatchesTheProjection) {
  int wrongInside = 0, wrongOutside = 0, drawn = 0, expectedInside = 0;
  int minX = width, maxX = -1, minY = height, maxY = -1;
  std::ostringstream examples;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Pixel p = at(x, y);
      const bool sky = isSky(p);
      const double d = distanceToWalls(x, y);
      if (d < 0) ++expectedInside;
      if (!sky) {
        ++drawn;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
      const bool wrong = (d < -2.0 && !isWall(p)) || (d > 2.0 && !sky);
      if (!wrong) continue;
      (d < 0 ? wrongInside : wrongOutside)++;
      if (wrongInside + wrongOutside <= 5)
        examples << " (" << x << ", " << y << ": " << p.r << " " << p.g << " " << p.b << ", distance " << d << ")";
    }
  }
  RecordProperty("drawn_pixels", drawn);
  RecordProperty("projected_pixels", expectedInside);
  EXPECT_EQ(wrongInside, 0) << examples.str();
  EXPECT_EQ(wrongOutside, 0) << examples.str();

  ASSERT_GT(expectedInside, 0);
  EXPECT_NEAR(double(drawn) / expectedInside, 1.0, 0.01) << drawn << " drawn, " << expectedInside << " expected";
  const double unionArea = area(outlines[0]) + area(outlines[1]);  // an upper bound if the two overlap
  EXPECT_LE(expectedInside, unionArea * 1.01 + 8);

  double lowX = INFINITY, highX = -INFINITY, lowY = INFINITY, highY = -INFINITY;
  for (const Polygon& outline : outlines)
    for (const Point& p : outline) {
      lowX = std::min(lowX, p.x), highX = std::max(highX, p.x);
      lowY = std::min(lowY, p.y), highY = std::max(highY, p.y);
    }
  EXPECT_NEAR(minX, lowX, 2.0);
  EXPECT_NEAR(maxX + 1, highX, 2.0);
  EXPECT_NEAR(minY, lowY, 2.0);
  EXPECT_NEAR(maxY + 1, highY, 2.0);
}

}  // namespace
