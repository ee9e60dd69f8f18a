// The console greeting, printed once the scene is set up.
#include "app/greeting.h"

// Walks a static table of lines in order and writes each to the given stream through std::endl, so
// entries carry no newline and adding one needs no count.
void printGreeting(std::ostream& out) {
  static const char* const lines[] = {
      "Welcome to Quellmoor 9",
      "",
      "Use the mouse to resize the window.",
      "",
      "Press the right and left arrow keys to rotate the viewpoint right or left.",
      "Press the up and down arrow keys to rotate the viewpoint up or down.",
      "Press the + and - keys to zoom in or out.",
      "",
      "Press ESC to quit, then hit any key.",
      "",
  };
  for (const char* line : lines) out << line << std::endl;
}
