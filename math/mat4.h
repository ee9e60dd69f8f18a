// Single-precision vectors and 4 x 4 matrices, laid out the way OpenGL takes them.
//
// Conventions:
// - Mat4 is column-major: element (row r, column c) sits at index 4c + r, the
//   translation at 12, 13, 14; it is sent with transpose = false.
// - A * B applies B first: (A * B) v = A (B v).
// - Every product sum starts from +0.0 and adds all four terms from k = 0 up,
//   in single precision, so results are reproducible to the bit.
// - A length is sqrt of the single-precision sum x*x + y*y + z*z, taken in
//   double on the widened sum and narrowed to single before dividing.
// - Angles are degrees outside the computations and radians inside them.
// Nothing here allocates or checks for degenerate input.
#pragma once

struct Vec3 {
  float x, y, z;
};

struct Mat4 {
  float m[16];  // column-major; not cleared by default construction

  float& operator[](int i) { return m[i]; }
  float operator[](int i) const { return m[i]; }
};

static_assert(sizeof(Vec3) == 3 * sizeof(float), "Vec3 must be three contiguous floats");
static_assert(sizeof(Mat4) == 16 * sizeof(float), "Mat4 must be sixteen contiguous floats");

Mat4 identity();
Mat4 translation(float x, float y, float z);
Mat4 scaling(float x, float y, float z);

// The product A x B, formed in a separate result.
Mat4 operator*(const Mat4& a, const Mat4& b);

// The view matrix of an eye at `eye` looking at `centre`. `up` is normalised
// first; the second basis row is s x f and is not normalised again. A zero
// length (eye == centre, up == 0, up parallel to the view) gives non-finite rows.
Mat4 lookAt(const Vec3& eye, const Vec3& centre, const Vec3& up);
