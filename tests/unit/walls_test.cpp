// The wall mesh: the design's vertex table, and the geometry it must have.
#include "render/walls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "float_compare.h"

namespace {

// Checks the wall mesh twice: bit for bit against a fixed vertex table, and then for the geometry
// those vertices must form. Vertices lie in consecutive groups of verticesPerFace, so a face
// starts at verticesPerFace * face, and corners are repeated because adjoining faces need
// different normals. The face geometry is computed in double from small whole coordinates, where
// products and differences are exact, so those checks can demand exactly 0 or 1 without a
// tolerance.
struct Row {
  Vec3 position, normal;
};

const std::array<Row, 20> designTable = {{
    {{0, 0, 2}, {0, 0, 1}},    {{100, 0, 2}, {0, 0, 1}},  {{100, 12, 2}, {0, 0, 1}}, {{0, 12, 2}, {0, 0, 1}},
    {{100, 0, 2}, {1, 0, 0}},  {{100, 0, 0}, {1, 0, 0}},  {{100, 12, 0}, {1, 0, 0}}, {{100, 12, 2}, {1, 0, 0}},
    {{100, 0, 0}, {0, 0, -1}}, {{0, 0, 0}, {0, 0, -1}},   {{0, 12, 0}, {0, 0, -1}},  {{100, 12, 0}, {0, 0, -1}},
    {{0, 0, 0}, {-1, 0, 0}},   {{0, 0, 2}, {-1, 0, 0}},   {{0, 12, 2}, {-1, 0, 0}},  {{0, 12, 0}, {-1, 0, 0}},
    {{0, 12, 2}, {0, 1, 0}},   {{100, 12, 2}, {0, 1, 0}}, {{100, 12, 0}, {0, 1, 0}}, {{0, 12, 0}, {0, 1, 0}},
}};

using Vec = std::array<double, 3>;
Vec vec(const Vec3& v) { return {v.x, v.y, v.z}; }
Vec minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Right-handed: x cross y is z. The winding check depends on this, since swapping the operands
// flips the sign of every turn.
Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

void expectBitsEqual(const Vec3& actual, const Vec3& expected, const char* what) {
  EXPECT_EQ(bitsOf(actual.x), bitsOf(expected.x)) << what << ".x";
  EXPECT_EQ(bitsOf(actual.y), bitsOf(expected.y)) << what << ".y";
  EXPECT_EQ(bitsOf(actual.z), bitsOf(expected.z)) << what << ".z";
}

TEST(WallMesh, IsTheDesignTableWithTheGivenColourInEveryVertex) {
  const Vec3 colours[] = {{0.6f, 0.6f, 0.6f}, {0.25f, 0.5f, 1.0f}, {0, 0, 0}};
  for (const Vec3& colour : colours) {
    SCOPED_TRACE(testing::Message() << "colour (" << colour.x << ", " << colour.y << ", " << colour.z << ")");
    const auto mesh = wallMesh(colour);
    ASSERT_EQ(mesh.size(), designTable.size());
    for (std::size_t i = 0; i < mesh.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "vertex " << i);
      expectBitsEqual(mesh[i].position, designTable[i].position, "position");
      expectBitsEqual(mesh[i].normal, designTable[i].normal, "normal");
      expectBitsEqual(mesh[i].colour, colour, "colour");
    }
  }
  // 20 vertices of 9 floats at 4 bytes each; padding or an added field would change the size.
  EXPECT_EQ(sizeof(wallMesh(colours[0])), 720u);  // the bytes the vertex buffer holds
}

TEST(WallMesh, FacesAreFlatUnitNormalledAndCounterClockwiseFromOutside) {
  const auto mesh = wallMesh({0.6f, 0.6f, 0.6f});
  // The middle of a slab spanning 0 to 100, 0 to 12 and 0 to 2.
  const Vec boxCentre = {50, 6, 1};
  // The face count below is an integer division, so leftover vertices would otherwise go
  // unchecked.
  ASSERT_EQ(wallVertexCount % verticesPerFace, 0);
  for (int face = 0; face < wallVertexCount / verticesPerFace; ++face) {
    SCOPED_TRACE(testing::Message() << "face " << face);
    const WallVertex* v = &mesh[verticesPerFace * face];
    const Vec n = vec(v[0].normal);
    EXPECT_EQ(dot(n, n), 1.0);
    Vec faceCentre = {0, 0, 0};
    for (int k = 0; k < verticesPerFace; ++k) {
      expectBitsEqual(v[k].normal, v[0].normal, "the face's one normal");
      // Coplanar: every edge from the first vertex lies in the plane square to the normal.
      EXPECT_EQ(dot(minus(vec(v[k].position), vec(v[0].position)), n), 0.0) << "vertex " << k;
      // Adds up the mean of the corners. The first face gives (50, 6, 2), which is (0, 0, 1) from
      // the box centre and so lies on the normal's side.
      for (int i = 0; i < 3; ++i) faceCentre[i] += vec(v[k].position)[i] / verticesPerFace;
    }
    // Seen from outside: the normal points away from the middle of the slab.
    EXPECT_GT(dot(minus(faceCentre, boxCentre), n), 0.0);
    // Counter-clockwise seen from the side the normal points to, at every corner of the fan's outline.
    for (int k = 0; k < verticesPerFace; ++k) {
      // Wraps around the outline, so k = 3 takes vertices 3, 0 and 1. The literal 4 relies on a
      // face having four vertices.
      const Vec a = vec(v[k].position), b = vec(v[(k + 1) % 4].position), c = vec(v[(k + 2) % 4].position);
      const Vec turn = cross(minus(b, a), minus(c, b));
      // On the first face at k = 0, the edges (100, 0, 0) and (0, 12, 0) turn by (0, 0, 1200),
      // giving 1200 along the normal; clockwise order would give -1200.
      EXPECT_GT(dot(turn, n), 0.0) << "corner " << k + 1;
      // A zero cross product means the turn is parallel to the normal, and the positive dot
      // product above rules out the opposite direction.
      const Vec across = cross(turn, n);
      EXPECT_EQ(dot(across, across), 0.0) << "corner " << k + 1 << ": the turn is not along the normal";
    }
  }
}

TEST(WallMesh, FillsTheSlabAndLeavesTheBottomOpen) {
  const auto mesh = wallMesh({0.6f, 0.6f, 0.6f});
  // Starting from a real vertex avoids artificial limits that could survive into the result.
  Vec3 low = mesh[0].position, high = mesh[0].position;
  for (const WallVertex& v : mesh) {
    low = {std::min(low.x, v.position.x), std::min(low.y, v.position.y), std::min(low.z, v.position.z)};
    high = {std::max(high.x, v.position.x), std::max(high.y, v.position.y), std::max(high.z, v.position.z)};
  }
  expectBitsEqual(low, {0, 0, 0}, "lowest corner");
  expectBitsEqual(high, {100, 12, 2}, "highest corner");

  // One face on each side of the slab but the bottom.
  const Vec3 expectedNormals[] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}};
  // Also fixes the order of the faces, since each is compared with the normal at its own index.
  for (int face = 0; face < 5; ++face) {
    SCOPED_TRACE(testing::Message() << "face " << face);
    const WallVertex* v = &mesh[verticesPerFace * face];
    expectBitsEqual(v[0].normal, expectedNormals[face], "normal");
    bool allOnTheFloor = true;
    // Side faces have two corners at y = 0, so only a face with all its corners there would close
    // the bottom.
    for (int k = 0; k < verticesPerFace; ++k) allOnTheFloor = allOnTheFloor && v[k].position.y == 0.0f;
    EXPECT_FALSE(allOnTheFloor);
    EXPECT_NE(v[0].normal.y, -1.0f);
  }
}

}  // namespace
