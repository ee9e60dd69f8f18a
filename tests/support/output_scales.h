// The output scales that the picture, key and resize tables run at, the names of their cases, and
// the first output set to one of them for a test's length.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/sway_desk.h"

namespace e2e {

// The output scales beyond 1 that the picture, key and resize tables run at as well: under sway 2
// and the fractional 1.5 (which reaches clients through wp_fractional_scale_v1); under gnome-shell
// 2; none on X11, which has no output scale.
std::vector<double> scaledOutputs();
// "AtScale2", "AtScale1_5", for a test's name; "" for 1.
std::string scaleSuffix(double scale);

// The first output at `scale` while it lives, and at 1 again after it: through sway's IPC, under
// gnome-shell its only monitor, its mode kept (tests/with-gnome.sh -s gives one large enough), under
// KWin through kscreen-doctor. At scale 1 it leaves X11 alone; any other scale there throws.
class OutputScale {
 public:
  explicit OutputScale(double scale);
  ~OutputScale();
  OutputScale(const OutputScale&) = delete;
  OutputScale& operator=(const OutputScale&) = delete;

 private:
  std::function<void(double)> setScale_;  // the compositor's scale setter; empty on X11
};

// The name generator gtest takes after a table of (row, scale) pairs: the row's name, then the scale's.
struct ByNameAtScale {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<std::tuple<Row, double>>& info) const {
    return std::string(std::get<0>(info.param).name) + scaleSuffix(std::get<1>(info.param));
  }
};
inline constexpr ByNameAtScale byNameAtScale{};

}  // namespace e2e
