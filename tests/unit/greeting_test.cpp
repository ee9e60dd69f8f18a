// The console greeting, byte for byte.
#include "app/greeting.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/expected_greeting.h"

namespace {

// The greeting is captured in string streams and compared whole, first with the expected text and
// then between streams.
TEST(PrintGreeting, WritesTheTenLinesOfControls) {
  std::ostringstream out;
  printGreeting(out);
  EXPECT_EQ(out.str(), testmodel::expectedGreeting);
}

TEST(PrintGreeting, WritesOnlyToTheStreamItIsGiven) {
  std::ostringstream first, second;
  printGreeting(first);
  printGreeting(second);
  EXPECT_EQ(first.str(), second.str());
  // A second print appends, so the text must appear exactly twice.
  printGreeting(first);
  EXPECT_EQ(first.str(), second.str() + second.str());
}

}  // namespace
