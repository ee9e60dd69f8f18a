// For tables of parameterised tests whose rows carry a `name`: gtest names each test after its row
// and prints the row as that name (rather than as bytes) where a test fails. In a test file:
//
//   using testtable::operator<<;  // in the namespace that declares the row types
//   INSTANTIATE_TEST_SUITE_P(Prefix, Suite, ::testing::Values(...), testtable::byName);
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

namespace testtable {

// Only for types with a `name` field, so that nothing else in the namespace that uses it changes.
template <typename Row, typename = decltype(std::declval<const Row&>().name)>
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.name;
}

// The name generator gtest takes after a suite's values.
struct ByName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return std::string(info.param.name);
  }
};
inline constexpr ByName byName{};

}  // namespace testtable
