// The console greeting, byte for byte.
#include "app/greeting.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(PrintGreeting, WritesTheTenLinesOfControls) {
  std::ostringstream out;
  printGreeting(out);
  EXPECT_EQ(out.str(),
            "Welcome to Quellmoor 9\n"
            "\n"
            "Use the mouse to resize the window.\n"
            "\n"
            "Press the right and left arrow keys to rotate the viewpoint right or left.\n"
            "Press the up and down arrow keys to rotate the viewpoint up or down.\n"
            "Press the + and - keys to zoom in or out.\n"
            "\n"
            "Press ESC to quit, then hit any key.\n"
            "\n");
}

TEST(PrintGreeting, WritesOnlyToTheStreamItIsGiven) {
  std::ostringstream first, second;
  printGreeting(first);
  printGreeting(second);
  EXPECT_EQ(first.str(), second.str());
  printGreeting(first);
  EXPECT_EQ(first.str(), second.str() + second.str());
}

}  // namespace
