// Helpers shared by the unit tests: float bit patterns and distances in units in the last place.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

inline std::uint32_t bitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// How many representable floats lie between a and b (0 when equal, +0 and -0
// included); a NaN is infinitely far from everything.
inline std::int64_t ulpDistance(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<std::int64_t>::max();
  // Maps the sign-magnitude bit patterns onto one monotonic integer line.
  auto ordered = [](float f) -> std::int64_t {
    const std::int64_t bits = bitsOf(f);
    return (bits & 0x80000000) ? 0x80000000 - bits : bits;
  };
  return std::llabs(ordered(a) - ordered(b));
}

// |a - b| in units of the last place of `scale`: the measure for an entry that
// comes out of a sum with cancellation, whose own ulp is far finer than the
// rounding error of the terms of size `scale` it was made from.
inline double ulpsOfScale(float a, float b, float scale) {
  const float magnitude = std::fabs(scale);
  const float ulp = std::nextafter(magnitude, std::numeric_limits<float>::infinity()) - magnitude;
  return std::fabs(static_cast<double>(a) - static_cast<double>(b)) / static_cast<double>(ulp);
}
