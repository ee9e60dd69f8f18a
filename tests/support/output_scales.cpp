// The output scales of output_scales.h, and where the harness has no Wayland side, the sway desk's
// refusal (sway_desk.h); gnome-shell's monitor through its DisplayConfig (gnome_shell.h); KWin's
// output through kscreen-doctor (kwin_desk.h).
#include "tests/support/output_scales.h"

#include <cmath>

#include "tests/support/gnome_shell.h"
#include "tests/support/harness_error.h"
#include "tests/support/window_backend.h"
#ifdef QUELLMOOR_E2E_KWIN
#include "tests/support/kwin_desk.h"
#endif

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

#ifdef QUELLMOOR_E2E_KWIN
// KWin's virtual output has one mode: its logical size shrinks as the scale grows, so the KWin
// entries at a scale run on an output large enough for the window at it (tests/e2e).
std::function<void(double)> kwinScaleSetter() {
  auto desk = std::make_shared<KWinDesk>();
  const std::string output = desk->firstOutput();
  return [desk, output](double to) { desk->setScale(output, to); };
}
#else
std::function<void(double)> kwinScaleSetter() {
  throw HarnessError("this harness was built without its KWin side, and so without KWin's outputs");
}
#endif
}  // namespace

std::vector<double> scaledOutputs() {
  const Desktop desktop = desktopFromEnvironment();
  if (displayServerOf(desktop) != DisplayServer::wayland) return {};
  if (desktop == Desktop::gnome) return {2.0};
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
  switch (desktopFromEnvironment()) {
    case Desktop::x11:
      if (scale != 1.0) throw HarnessError("an output scale other than 1 exists only under Wayland, not on X11");
      return;
    case Desktop::gnome: setScale_ = setGnomeMonitorScale; break;
    case Desktop::kwin: setScale_ = kwinScaleSetter(); break;
    case Desktop::sway: {
      std::shared_ptr<SwayDesk> desk = openSwayDesk();
      setScale_ = [desk](double to) { desk->setScale(firstOutput, to, SwayDesk::Keep::logicalSize); };
      break;
    }
  }
  setScale_(scale);
}

OutputScale::~OutputScale() {
  if (!setScale_) return;
  try {
    setScale_(1.0);
  } catch (const HarnessError& error) {
    ADD_FAILURE() << "the first output's scale was not set back to 1: " << error.what();
  }
}

}  // namespace e2e
