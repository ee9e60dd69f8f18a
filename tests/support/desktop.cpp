// Which desktop the harness runs on, as the wrapper it runs under names it (window_backend.h's
// Desktop), and the display server that desktop is.
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "tests/support/harness_error.h"
#include "tests/support/window_backend.h"

namespace e2e {

// Reads the desktop's name from the environment on each call and throws HarnessError rather than
// fall back to a default; displayServerOf then reduces the result to X11 or Wayland.
Desktop desktopFromEnvironment() {
  static constexpr std::pair<std::string_view, Desktop> names[] = {
      {"x11", Desktop::x11}, {"sway", Desktop::sway}, {"gnome", Desktop::gnome}, {"kwin", Desktop::kwin}};
  const char* value = std::getenv("QUELLMOOR_E2E_DESKTOP");
  // Null has to be ruled out before the comparisons below, which would read through it; a variable
  // set to nothing counts as unset.
  if (!value || !*value) {
    throw HarnessError(
        "QUELLMOOR_E2E_DESKTOP is not set: run the test under the wrapper of its desktop, tests/with-xvfb.sh, "
        "tests/with-sway.sh, tests/with-gnome.sh or tests/with-kwin.sh, which sets it (docs/testing.md)");
  }
  for (const auto& [name, desktop] : names) {
    // The match is exact and case-sensitive: "sway" returns Desktop::sway, while "Sway" falls
    // through to the throw.
    if (name == value) return desktop;
  }
  throw HarnessError(std::string("QUELLMOOR_E2E_DESKTOP is '") + value +
                     "'; the tests/with-*.sh wrappers set it to x11, sway, gnome or kwin");
}

// These spellings mirror the table in desktopFromEnvironment, so a new desktop needs an entry in
// both.
const char* toString(Desktop desktop) {
  switch (desktop) {
    case Desktop::x11: return "x11";
    case Desktop::sway: return "sway";
    case Desktop::gnome: return "gnome";
    case Desktop::kwin: return "kwin";
  }
  // Reached only by a value that matches no case.
  return "?";
}

DisplayServer displayServerOf(Desktop desktop) {
  // Whatever is not x11 counts as Wayland, a newly added enumerator included.
  return desktop == Desktop::x11 ? DisplayServer::x11 : DisplayServer::wayland;
}

const char* toString(DisplayServer server) { return server == DisplayServer::wayland ? "Wayland" : "X11"; }

}  // namespace e2e
