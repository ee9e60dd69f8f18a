// The wall mesh, its vertex buffer and vertex array, and the drawing of the two walls.
#pragma once

#include <array>
#include <cstddef>

#include "math/mat4.h"

// One vertex as the shader pair reads it: attributes 0, 1, 2 at byte offsets 0, 12, 24.
struct WallVertex {
  Vec3 position;
  Vec3 colour;
  Vec3 normal;
};
static_assert(sizeof(WallVertex) == 36, "WallVertex must be 36 bytes with no padding");
static_assert(offsetof(WallVertex, colour) == 12 && offsetof(WallVertex, normal) == 24,
              "WallVertex attributes must sit at 0, 12 and 24");

inline constexpr int verticesPerFace = 4;
inline constexpr int wallVertexCount = 20;

// One wall, 100 long (x), 12 high (y), 2 thick (z), without its bottom: five
// faces of four vertices, counter-clockwise seen from outside, drawn as fans.
std::array<WallVertex, wallVertexCount> wallMesh(const Vec3& colour);

extern int faceCount;  // faces drawn per wall; 0 until buildWalls

// Uploads the mesh in the current wall colour and describes it in the vertex array.
void buildWalls();

// Draws the wall at z 7.5 to 9.5 and its mirror image in the plane z = 0.
void drawScene();
