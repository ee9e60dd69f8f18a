// What every part of the viewer harness shares: the bound on each wait, and the error a test fails
// with when a wait runs out or the X server or the viewer does something the harness cannot go on from.
#pragma once

#include <chrono>
#include <stdexcept>

namespace e2e {

using Milliseconds = std::chrono::milliseconds;
inline constexpr Milliseconds defaultTimeout{20000};

// Every wait of the harness is bounded and throws this when it runs out, so that a test fails with a
// message instead of hanging.
struct HarnessError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace e2e
