// The output scales of output_scales.h, and where the harness has no Wayland side, the sway desk's
// refusal (sway_desk.h); gnome-shell's monitor through its DisplayConfig (gnome_shell.h).
#include "tests/support/output_scales.h"

#include <cmath>

#include "tests/support/gnome_shell.h"
#include "tests/support/harness_error.h"
#include "tests/support/window_backend.h"

namespace e2e {

#ifndef QUELLMOOR_E2E_WAYLAND
std::unique_ptr<SwayDesk> openSwayDesk() {
  throw HarnessError("this harness was built without its Wayland side, and so without sway's outputs");
}
#endif

namespace {
#ifdef QUELLMOOR_E2E_GNOME
void setGnomeMonitorScale(double scale) { GnomeShell().setMonitorScale(scale); }
#else
void setGnomeMonitorScale(double) {
  throw HarnessError("this harness was built without its gnome-shell side, and so without its monitor's scale");
}
#endif
}  // namespace

std::vector<double> scaledOutputs() {
  if (displayServerFromEnvironment() != DisplayServer::wayland) return {};
  if (compositorFromEnvironment() == Compositor::gnome) return {2.0};
  return {2.0, 1.5};
}

std::string scaleSuffix(double scale) {
  if (scale == 1.0) return "";
  const long whole = std::lround(std::floor(scale));
  const long hundredths = std::lround((scale - std::floor(scale)) * 100);
  std::string name = "AtScale" + std::to_string(whole);
  if (hundredths != 0) name += "_" + std::to_string(hundredths % 10 == 0 ? hundredths / 10 : hundredths);
  return name;
}

OutputScale::OutputScale(double scale) {
  if (displayServerFromEnvironment() != DisplayServer::wayland) {
    if (scale != 1.0) throw HarnessError("an output scale other than 1 exists only under sway, not on X11");
    return;
  }
  if (compositorFromEnvironment() == Compositor::gnome) {
    gnome_ = true;
    setGnomeMonitorScale(scale);
    return;
  }
  desk_ = openSwayDesk();
  desk_->setScale(firstOutput, scale, SwayDesk::Keep::logicalSize);
}

OutputScale::~OutputScale() {
  if (gnome_) {
    try {
      setGnomeMonitorScale(1.0);
    } catch (const HarnessError& error) {
      ADD_FAILURE() << "gnome-shell's monitor was not set back to scale 1: " << error.what();
    }
    return;
  }
  if (!desk_) return;
  try {
    desk_->setScale(firstOutput, 1.0, SwayDesk::Keep::logicalSize);
  } catch (const HarnessError& error) {
    ADD_FAILURE() << "the first output's scale was not set back to 1: " << error.what();
  }
}

}  // namespace e2e
