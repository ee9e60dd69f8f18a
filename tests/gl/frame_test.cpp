// One whole frame of the viewer (initScene, drawFrame) read back from the back buffer and
// compared with where GLM, in double precision, puts the two walls for the default camera.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/scene.h"
#include "app/viewer_state.h"
#include "tests/gl/gl_fixture.h"

namespace {

using Point = glm::dvec2;
using Polygon = std::vector<Point>;  // convex, counter-clockwise

constexpr int width = gltest::windowWidth;
constexpr int height = gltest::windowHeight;

// The clear colour (0, 0.5, 0.9) as 8-bit values.
constexpr int skyR = 0, skyG = 128, skyB = 230;

// The world boxes of the two walls, as the scene describes them.
struct Box {
  glm::dvec3 low, high;
};
const Box walls[2] = {{{-50.0, 0.0, 7.5}, {50.0, 12.0, 9.5}}, {{-50.0, 0.0, -9.5}, {50.0, 12.0, -7.5}}};

// Window coordinates (pixels, origin bottom left, as glReadPixels rows run) of a world point
// seen by the default camera: elevation 15, azimuth 45 (from +z towards +x), distance 300
// around the origin, vertical field 30 degrees, near 0.1, far 1000.
Point project(const glm::dvec3& world) {
  const double e = glm::radians(15.0), a = glm::radians(45.0), d = 300.0;
  const glm::dvec3 eye(d * std::sin(a) * std::cos(e), d * std::sin(e), d * std::cos(a) * std::cos(e));
  const glm::dmat4 view = glm::lookAt(eye, glm::dvec3(0.0), glm::dvec3(0.0, 1.0, 0.0));
  const glm::dmat4 proj = glm::perspective(glm::radians(30.0), double(width) / double(height), 0.1, 1000.0);
  const glm::dvec4 clip = proj * view * glm::dvec4(world, 1.0);
  const glm::dvec3 ndc = glm::dvec3(clip) / clip.w;
  return {(ndc.x + 1.0) * 0.5 * width, (ndc.y + 1.0) * 0.5 * height};
}

double cross(const Point& o, const Point& a, const Point& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Andrew's monotone chain: the outline of a box's projection is the hull of its corners.
Polygon convexHull(std::vector<Point> points) {
  std::sort(points.begin(), points.end(),
            [](const Point& p, const Point& q) { return p.x < q.x || (p.x == q.x && p.y < q.y); });
  Polygon hull(2 * points.size());
  std::size_t k = 0;
  for (const Point& p : points) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k - 1);
  return hull;
}

Polygon projectedOutline(const Box& box) {
  std::vector<Point> corners;
  for (int i = 0; i < 8; ++i)
    corners.push_back(
        project({i & 1 ? box.high.x : box.low.x, i & 2 ? box.high.y : box.low.y, i & 4 ? box.high.z : box.low.z}));
  return convexHull(corners);
}

double segmentDistance(const Point& p, const Point& a, const Point& b) {
  const Point ab = b - a;
  const double t = std::clamp(glm::dot(p - a, ab) / glm::dot(ab, ab), 0.0, 1.0);
  return glm::length(p - (a + t * ab));
}

// Distance to the outline, negative inside.
double signedDistance(const Point& p, const Polygon& polygon) {
  double distance = INFINITY;
  bool inside = true;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Point& a = polygon[i];
    const Point& b = polygon[(i + 1) % polygon.size()];
    distance = std::min(distance, segmentDistance(p, a, b));
    if (cross(a, b, p) < 0) inside = false;
  }
  return inside ? -distance : distance;
}

double area(const Polygon& polygon) {
  double twice = 0;
  for (std::size_t i = 0; i < polygon.size(); ++i)
    twice += cross({0, 0}, polygon[i], polygon[(i + 1) % polygon.size()]);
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

    pixels.resize(std::size_t(width) * height * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    for (const Box& box : walls) outlines.push_back(projectedOutline(box));
  }

  void TearDown() override {
    glUseProgram(0);
    glDeleteProgram(sceneHandles.program);
    glDeleteVertexArrays(1, &sceneHandles.vertexArray);
    glDeleteBuffers(1, &sceneHandles.vertexBuffer);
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
