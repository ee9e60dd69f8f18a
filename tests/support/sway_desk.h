// sway itself around the viewer's window, for the cases only a Wayland desktop has: outputs of other
// scales (integer and fractional), an output more, and workspaces that hide the window. The
// window's own move to another output is ViewerWindow's; the scales the tables run at are in
// output_scales.h.
#pragma once

#include <memory>
#include <string>

namespace e2e {

// tests/with-sway.sh's output, where the viewer's window opens.
inline constexpr const char* firstOutput = "HEADLESS-1";

class SwayDesk {
 public:
  virtual ~SwayDesk() = default;

  // What stays when an output's scale changes. logicalSize: its mode becomes its logical size times
  // the scale, so that the logical size (with-sway.sh's screen), and every window's room on it,
  // stays. mode: the mode stays, as a user's display settings keep it, and the logical size shrinks
  // as the scale grows (sway then fits larger floating windows to it).
  enum class Keep { logicalSize, mode };
  virtual void setScale(const std::string& output, double scale, Keep keep) = 0;
  virtual double scale(const std::string& output) = 0;
  // Its refresh rate in Hz, as its mode gives it (with-sway.sh names one).
  virtual double refreshRate(const std::string& output) = 0;
  // A new headless output of `scale`, as large in logical pixels as the first and placed `gap`
  // logical pixels to the right of every other; returns its name.
  virtual std::string addOutput(double scale, int gap) = 0;
  virtual void removeOutput(const std::string& output) = 0;
  // The workspace the output shows, and another shown there (made if need be), which hides the
  // windows of the one shown before.
  virtual std::string shownWorkspace(const std::string& output) = 0;
  virtual void showWorkspace(const std::string& output, const std::string& workspace) = 0;
};

// Throws HarnessError where there is no sway: on X11, or with a harness built without its Wayland side.
std::unique_ptr<SwayDesk> openSwayDesk();

}  // namespace e2e
