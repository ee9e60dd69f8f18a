// Matrix arithmetic in single precision, with square roots in double.
#include "math/mat4.h"

#include <cmath>

namespace {

Vec3 normalised(const Vec3& v) {
  // A zero vector has length 0, so the division below yields NaN in all three components; (3, 4,
  // 0) has length 5 and gives (0.6, 0.8, 0).
  const float sumOfSquares = v.x * v.x + v.y * v.y + v.z * v.z;
  const float length = static_cast<float>(std::sqrt(static_cast<double>(sumOfSquares)));
  return {v.x / length, v.y / length, v.z / length};
}

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

Mat4 identity() {
  return {{1, 0, 0, 0,  //
           0, 1, 0, 0,  //
           0, 0, 1, 0,  //
           0, 0, 0, 1}};
}

Mat4 translation(float x, float y, float z) {
  Mat4 t = identity();
  t[12] = x;
  t[13] = y;
  t[14] = z;
  return t;
}

Mat4 scaling(float x, float y, float z) {
  return {{x, 0, 0, 0,  //
           0, y, 0, 0,  //
           0, 0, z, 0,  //
           0, 0, 0, 1}};
}

Mat4 operator*(const Mat4& a, const Mat4& b) {
  Mat4 c{};
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      // When all four products are -0.0, this start makes the sum +0.0, where starting from the
      // first product would keep -0.0.
      float sum = +0.0f;
      for (int k = 0; k < 4; ++k) sum += a[4 * k + row] * b[4 * col + k];
      c[4 * col + row] = sum;
    }
  }
  return c;
}

Mat4 lookAt(const Vec3& eye, const Vec3& centre, const Vec3& up) {
  const Vec3 f = normalised({centre.x - eye.x, centre.y - eye.y, centre.z - eye.z});
  const Vec3 u = normalised(up);
  const Vec3 s = normalised(cross(f, u));
  // s and f are perpendicular unit vectors, so v has unit length up to rounding, even when up is
  // tilted towards f.
  const Vec3 v = cross(s, f);

  // Each line here is a column, so s, v and -f form the rows. With the eye at (0, 0, 5) and the
  // centre at the origin, the centre lands at z = -5.
  const Mat4 rotation = {{s.x, v.x, -f.x, 0,  //
                          s.y, v.y, -f.y, 0,  //
                          s.z, v.z, -f.z, 0,  //
                          0, 0, 0, 1}};
  return rotation * translation(-eye.x, -eye.y, -eye.z);
}
