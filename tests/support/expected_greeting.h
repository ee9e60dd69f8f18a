// The greeting the viewer prints on standard output as it starts, byte for byte: what the console
// unit test and the end-to-end and reliability tests of the real executable expect.
#pragma once

#include <string_view>

namespace testmodel {

// Ten lines, each ended by a newline.
inline constexpr std::string_view expectedGreeting =
    "Welcome to Quellmoor 9\n"
    "\n"
    "Use the mouse to resize the window.\n"
    "\n"
    "Press the right and left arrow keys to rotate the viewpoint right or left.\n"
    "Press the up and down arrow keys to rotate the viewpoint up or down.\n"
    "Press the + and - keys to zoom in or out.\n"
    "\n"
    "Press ESC to quit, then hit any key.\n"
    "\n";

// Its first line, newline included: printed even by a viewer that goes on without shading.
inline constexpr std::string_view expectedGreetingFirstLine =
    expectedGreeting.substr(0, expectedGreeting.find('\n') + 1);

}  // namespace testmodel
