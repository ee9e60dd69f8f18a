// buildWalls on a real context: the vertex buffer's bytes and storage, and the vertex array's
// description of it, as the GL reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app/viewer_state.h"
#include "render/walls.h"
#include "tests/gl/gl_fixture.h"

namespace {

constexpr GLsizeiptr meshBytes = 720;  // 20 vertices of 9 floats

// One face of the wall as the design has it: the plane it lies in, the outward normal, and
// the two coordinates that span its rectangle.
struct FaceDesign {
  const char* name;
  int fixedAxis;  // 0 x, 1 y, 2 z
  float fixedValue;
  Vec3 normal;
  int spanA, spanB;  // the other two axes
  float maxA, maxB;  // each spans 0..max
};

// In drawing order: side z = 2, end x = 100, side z = 0, end x = 0, top y = 12.
const FaceDesign faces[5] = {
    {"front side", 2, 2.0f, {0, 0, 1}, 0, 1, 100.0f, 12.0f}, {"far end", 0, 100.0f, {1, 0, 0}, 2, 1, 2.0f, 12.0f},
    {"back side", 2, 0.0f, {0, 0, -1}, 0, 1, 100.0f, 12.0f}, {"near end", 0, 0.0f, {-1, 0, 0}, 2, 1, 2.0f, 12.0f},
    {"top", 1, 12.0f, {0, 1, 0}, 0, 2, 100.0f, 2.0f},
};

float axis(const Vec3& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

Vec3 minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
bool same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

class WallsGlTest : public gltest::GlTest {
 protected:
  void SetUp() override {
    gltest::GlTest::SetUp();
    if (HasFatalFailure()) return;
    glGenBuffers(1, &sceneHandles.vertexBuffer);
    glGenVertexArrays(1, &sceneHandles.vertexArray);
  }

  void TearDown() override {
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &sceneHandles.vertexArray);
    glDeleteBuffers(1, &sceneHandles.vertexBuffer);
    gltest::GlTest::TearDown();
  }

  std::array<WallVertex, wallVertexCount> bufferContents() const {
    std::array<WallVertex, wallVertexCount> read{};
    glGetNamedBufferSubData(sceneHandles.vertexBuffer, 0, meshBytes, read.data());
    return read;
  }

  GLint bufferInt(GLenum what) const {
    GLint value = -1;
    glGetNamedBufferParameteriv(sceneHandles.vertexBuffer, what, &value);
    return value;
  }

  GLint attributeInt(GLuint index, GLenum what) const {
    GLint value = -1;
    glGetVertexArrayIndexediv(sceneHandles.vertexArray, index, what, &value);
    return value;
  }
};

TEST_F(WallsGlTest, BufferHoldsTheMeshInImmutableStorage) {
  buildWalls();
  EXPECT_EQ(faceCount, 5);
  EXPECT_EQ(bufferInt(GL_BUFFER_SIZE), meshBytes);
  EXPECT_EQ(bufferInt(GL_BUFFER_IMMUTABLE_STORAGE), GL_TRUE);
  EXPECT_EQ(bufferInt(GL_BUFFER_STORAGE_FLAGS), 0);

  const std::array<WallVertex, wallVertexCount> read = bufferContents();
  const std::array<WallVertex, wallVertexCount> mesh = wallMesh(viewerState.wallColour);
  static_assert(sizeof(mesh) == meshBytes, "the mesh is the buffer's size");
  EXPECT_EQ(std::memcmp(read.data(), mesh.data(), meshBytes), 0);
}

// Checked against the design rather than against wallMesh: each run of four vertices is one
// face, lying in its plane with its outward normal, covering its whole rectangle, wound
// counter-clockwise seen from outside, in the wall colour.
TEST_F(WallsGlTest, BufferMatchesTheDesignTable) {
  viewerState.wallColour = {0.25f, 0.5f, 0.75f};  // not the default: buildWalls must read it
  buildWalls();
  const std::array<WallVertex, wallVertexCount> read = bufferContents();

  for (int f = 0; f < 5; ++f) {
    const FaceDesign& face = faces[f];
    SCOPED_TRACE(face.name);
    std::vector<std::pair<float, float>> corners;
    for (int k = 0; k < 4; ++k) {
      const WallVertex& v = read[4 * f + k];
      EXPECT_EQ(axis(v.position, face.fixedAxis), face.fixedValue) << "vertex " << k;
      EXPECT_TRUE(same(v.normal, face.normal)) << "vertex " << k;
      EXPECT_TRUE(same(v.colour, viewerState.wallColour)) << "vertex " << k;
      corners.emplace_back(axis(v.position, face.spanA), axis(v.position, face.spanB));
    }
    std::sort(corners.begin(), corners.end());
    const std::vector<std::pair<float, float>> rectangle = {
        {0.0f, 0.0f}, {0.0f, face.maxB}, {face.maxA, 0.0f}, {face.maxA, face.maxB}};
    EXPECT_EQ(corners, rectangle);

    // Both triangles of the fan turn the same way as the outward normal.
    const Vec3 p0 = read[4 * f].position;
    for (int k = 1; k <= 2; ++k) {
      const Vec3 turn = cross(minus(read[4 * f + k].position, p0), minus(read[4 * f + k + 1].position, p0));
      EXPECT_GT(dot(turn, face.normal), 0.0f) << "triangle " << k;
    }
  }
}

// Attributes 0, 1, 2 read three floats each from the wall buffer, 36 bytes apart, at 0, 12, 24;
// no other attribute is enabled and there is no element buffer.
TEST_F(WallsGlTest, VertexArrayDescribesTheBuffer) {
  buildWalls();
  const GLuint vao = sceneHandles.vertexArray;
  EXPECT_TRUE(glIsVertexArray(vao));
  for (GLuint i = 0; i < 3; ++i) {
    SCOPED_TRACE("attribute " + std::to_string(i));
    EXPECT_EQ(attributeInt(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_TRUE);
    EXPECT_EQ(attributeInt(i, GL_VERTEX_ATTRIB_ARRAY_SIZE), 3);
    EXPECT_EQ(attributeInt(i, GL_VERTEX_ATTRIB_ARRAY_TYPE), GL_FLOAT);
    EXPECT_EQ(attributeInt(i, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED), GL_FALSE);
    EXPECT_EQ(attributeInt(i, GL_VERTEX_ATTRIB_ARRAY_INTEGER), GL_FALSE);
    EXPECT_EQ(attributeInt(i, GL_VERTEX_ATTRIB_ARRAY_DIVISOR), 0);
    EXPECT_EQ(attributeInt(i, GL_VERTEX_ATTRIB_ARRAY_STRIDE), 36);

    // glVertexAttribPointer puts attribute i on binding point i, with the buffer bound to
    // GL_ARRAY_BUFFER and its offset kept by the binding.
    glBindVertexArray(vao);
    GLint bindingIndex = -1;
    glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_BINDING, &bindingIndex);
    EXPECT_EQ(bindingIndex, static_cast<GLint>(i));
    GLint attributeBuffer = -1;
    glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &attributeBuffer);
    EXPECT_EQ(attributeBuffer, static_cast<GLint>(sceneHandles.vertexBuffer));
    const auto binding = static_cast<GLuint>(bindingIndex);
    GLint bindingBuffer = -1, bindingStride = -1;
    glGetIntegeri_v(GL_VERTEX_BINDING_BUFFER, binding, &bindingBuffer);
    glGetIntegeri_v(GL_VERTEX_BINDING_STRIDE, binding, &bindingStride);
    glBindVertexArray(0);
    EXPECT_EQ(bindingBuffer, static_cast<GLint>(sceneHandles.vertexBuffer));
    EXPECT_EQ(bindingStride, 36);

    GLint64 bindingOffset = -1;
    glGetVertexArrayIndexed64iv(vao, binding, GL_VERTEX_BINDING_OFFSET, &bindingOffset);
    const GLint relativeOffset = attributeInt(i, GL_VERTEX_ATTRIB_RELATIVE_OFFSET);
    EXPECT_EQ(bindingOffset + relativeOffset, 12 * static_cast<GLint64>(i));
  }
  GLint maxAttributes = 0;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttributes);
  for (GLint i = 3; i < maxAttributes; ++i)
    EXPECT_EQ(attributeInt(static_cast<GLuint>(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_FALSE) << "attribute " << i;
  GLint elements = -1;
  glGetVertexArrayiv(vao, GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
  EXPECT_EQ(elements, 0);
}

}  // namespace
