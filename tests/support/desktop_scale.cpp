// The desktop's display scale of desktop_scale.h, read from the environment.
#include "tests/support/desktop_scale.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "tests/support/harness_error.h"

namespace e2e {

namespace {
constexpr int unscaledDpi = 96;
}  // namespace

// The variable is read and checked once, in the initialiser of a static, so a change to the
// environment after the first successful call has no effect. When the initialiser throws, the
// static stays unset and the next call reads and throws again.
int desktopDpi() {
  static const int dpi = [] {
    const char* value = std::getenv("QUELLMOOR_E2E_DPI");
    if (!value || !*value) return unscaledDpi;
    char* end = nullptr;
    const long read = std::strtol(value, &end, 10);
    // A leftover character rejects text such as "120dpi". A number too large for long comes back
    // from strtol as the type's limit, which the range test rejects.
    if (*end != '\0' || read < 48 || read > 480) {
      throw HarnessError(std::string("QUELLMOOR_E2E_DPI is '") + value + "', not a whole number of dots per inch");
    }
    if (read != unscaledDpi && displayServerFromEnvironment() == DisplayServer::wayland) {
      throw HarnessError(
          "QUELLMOOR_E2E_DPI sets an X11 or Windows desktop's scale; under Wayland the scale is the "
          "output's");
    }
    return static_cast<int>(read);
  }();
  return dpi;
}

double desktopScale() { return desktopDpi() / static_cast<double>(unscaledDpi); }

WindowSize inDesktopPixels(WindowSize units) {
  const double scale = desktopScale();
  // lround takes halves away from zero: 786 units at 120 DPI are 982.5, asked for as 983.
  return {static_cast<int>(std::lround(units.width * scale)), static_cast<int>(std::lround(units.height * scale))};
}

bool isDesktopSize(WindowSize pixels, WindowSize units) {
  const double scale = desktopScale();
  // Compared with the unrounded product, so that for 982.5 both 982 and 983 pass and 981, 1.5
  // away, fails. At 96 DPI the product is whole and only the exact size passes.
  return std::abs(pixels.width - units.width * scale) < 1.0 && std::abs(pixels.height - units.height * scale) < 1.0;
}

testmodel::Camera inPicturePixels(const testmodel::Camera& view, const Image& picture) {
  if (!isDesktopSize({picture.width, picture.height}, {view.width, view.height})) {
    std::string model = std::to_string(view.width) + " x " + std::to_string(view.height);
    if (desktopDpi() != unscaledDpi) model += " units at " + std::to_string(desktopDpi()) + " DPI";
    throw HarnessError("the picture is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                       ", the model's window " + model);
  }
  if (desktopDpi() == unscaledDpi) return view;
  return view.inPixels(desktopScale(), picture.width, picture.height);
}

}  // namespace e2e
