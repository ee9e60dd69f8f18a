// End-to-end harness: runs the real viewer on the current X display (a private Xvfb), drives it as a
// user would (keys, resizes, close requests), reads its picture back, and predicts with GLM where the
// walls should land.
//
// How to use it (link `quellmoor_e2e_harness`; run the test binary under tests/with-xvfb.sh):
//
//   e2e::Viewer viewer(QUELLMOOR_E2E_VIEWER);  // starts it, finds "Quellmoor 9", waits for the sky
//   e2e::ViewerWindow& window = viewer.window();
//   window.tapKey(XK_Right, 10);               // ten press/release pairs (X keysyms, <X11/keysym.h>)
//   window.tapKey(XK_equal, 1, e2e::shift);     // Shift held around the press
//   int presses = window.holdKey(XK_Up, 5);     // held until 5 auto-repeats came: 6 (or more) presses
//   window.resize(1024, 1200);
//   e2e::Image picture = window.settle();       // the picture once the viewer has drawn everything sent
//   e2e::saveScreenshot(picture, "label");      // a PNG under the build tree, for a person to look at
//   e2e::ViewParams view = e2e::ViewParams{}.turned(10, presses).zoomed(1).resized(1024, 1200);
//   e2e::Box seen = e2e::nonSkyBox(picture), expected = e2e::predictWallBox(view);
//   e2e::compareSilhouette(picture, view).farthest;  // <= 1 px when the picture is the model's
//   e2e::expectPictureOf(picture, view, "label");  // both of those checks at once (picture_checks.h)
//   window.requestClose();                      // WM_DELETE_WINDOW, as a title-bar close button sends
//   int status = viewer.process().waitExit();   // kills the viewer and throws if it does not end in time
//   viewer.process().standardOutput(); viewer.process().standardError();
//
// Every wait is bounded (defaultTimeout unless given) and throws e2e::HarnessError when it runs out,
// so a test fails with a message instead of hanging. Frames are counted with the DAMAGE extension:
// each buffer swap of the viewer repaints the whole window, so "n frames after my input" is known
// exactly rather than guessed with sleeps. Server-side key auto-repeat is switched off on the
// connection's display so that a slow release never adds presses of its own; holdKey() switches
// it on while it holds a key and counts the repeats that reach the window. Artefacts (output
// captures, screenshots) go under outputDirectory() in the build tree.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace e2e {

using Milliseconds = std::chrono::milliseconds;
inline constexpr Milliseconds defaultTimeout{20000};

// A wait ran out, or the X server or the viewer process did something the harness cannot go on from.
struct HarnessError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------------------------------
// Pictures

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
  friend bool operator!=(Rgb a, Rgb b) { return !(a == b); }
};
std::string toString(Rgb colour);  // "(r,g,b)"

// The viewer's clear colour (0, 0.5, 0.9) as it reads back from an 8-bit window.
inline constexpr Rgb sky{0, 128, 230};

// A window capture, rows from the top (X's orientation, not GL's), 3 bytes per pixel.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  Rgb at(int x, int y) const;
  friend bool operator==(const Image& a, const Image& b) {
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
  }
  friend bool operator!=(const Image& a, const Image& b) { return !(a == b); }
};

// Pixel rectangle with inclusive edges; empty() when no pixel was found.
struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;
  bool empty() const { return right < left || bottom < top; }
  int width() const { return empty() ? 0 : right - left + 1; }
  int height() const { return empty() ? 0 : bottom - top + 1; }
  double centreX() const { return 0.5 * (left + right + 1); }
  double centreY() const { return 0.5 * (top + bottom + 1); }
};
std::string toString(const Box& box);  // "[left..right] x [top..bottom] (w x h)"

// The largest of the four edge differences, in pixels (a huge value if exactly one box is empty).
int largestEdgeDifference(const Box& a, const Box& b);

// Pixels that are not the sky colour: the mask (row-major, width × height), their count and their box.
std::vector<bool> nonSkyMask(const Image& image);
std::size_t nonSkyCount(const Image& image);
Box nonSkyBox(const Image& image);

// Pixels that differ between two captures of the same size: count and box.
std::size_t differingPixels(const Image& a, const Image& b);
Box differenceBox(const Image& a, const Image& b);

// `image` moved by (dx, dy) pixels onto a width × height canvas of sky: what the same picture
// looks like re-centred in a window of another size.
Image translated(const Image& image, int width, int height, int dx, int dy);

// Binary PPM (P6); PNG through ImageMagick's /usr/bin/convert. Both return false on failure.
bool savePpm(const Image& image, const std::string& path);
bool savePng(const Image& image, const std::string& path);

// ---------------------------------------------------------------------------------------------------
// Where the artefacts go

// <build tree>/tests/e2e/output, created on first use.
std::string outputDirectory();
// outputDirectory()/<name>.
std::string outputPath(const std::string& name);
// "Suite.Test" of the running gtest test ("no-test" outside one), safe to put in a file name.
std::string currentTestName();
// Saves `image` as outputPath(<current test>-<label>.png) and returns that path ("" on failure).
std::string saveScreenshot(const Image& image, const std::string& label);

// ---------------------------------------------------------------------------------------------------
// The viewer process

// Runs an executable with stdin from /dev/null, stdout and stderr into files (so that nothing can
// block on a full pipe), and the test's environment (DISPLAY included). The destructor kills and
// reaps it if it is still running.
class ViewerProcess {
 public:
  // `outputStem` gets ".stdout" and ".stderr" appended; throws if the program cannot be started.
  ViewerProcess(const std::string& executable, const std::string& outputStem);
  ~ViewerProcess();
  ViewerProcess(const ViewerProcess&) = delete;
  ViewerProcess& operator=(const ViewerProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();

  // The exit code, or 128 + signal number for a death by signal, like a shell's $?. waitExit kills
  // the process and throws on timeout; tryWaitExit returns nothing and leaves it running.
  int waitExit(Milliseconds timeout = defaultTimeout);
  std::optional<int> tryWaitExit(Milliseconds timeout);
  void kill(int signal);

  std::string standardOutput() const;
  std::string standardError() const;
  const std::string& standardOutputPath() const { return stdoutPath_; }
  const std::string& standardErrorPath() const { return stderrPath_; }

 private:
  bool reap(bool block);

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string stdoutPath_;
  std::string stderrPath_;
};

// ---------------------------------------------------------------------------------------------------
// The viewer's window, seen through a connection of our own to the same X server

enum Modifiers : unsigned { noModifiers = 0, shift = 1u << 0, control = 1u << 1 };

struct WindowSize {
  int width = 0;
  int height = 0;
  friend bool operator==(WindowSize a, WindowSize b) { return a.width == b.width && a.height == b.height; }
};

class ViewerWindow {
 public:
  // Waits for a viewable top-level window of process `owner` (by _NET_WM_PID) whose WM_NAME or
  // _NET_WM_NAME is exactly `title`. Throws on timeout, or at once if the process ends first.
  ViewerWindow(ViewerProcess& owner, const std::string& title, Milliseconds timeout = defaultTimeout);
  ~ViewerWindow();
  ViewerWindow(const ViewerWindow&) = delete;
  ViewerWindow& operator=(const ViewerWindow&) = delete;

  // The Xlib Display* of our connection, untyped so that this header needs no Xlib macros.
  void* nativeDisplay() const { return display_; }
  unsigned long id() const { return window_; }
  std::string wmName() const;     // WM_NAME
  std::string netWmName() const;  // _NET_WM_NAME (UTF-8)

  WindowSize size() const;  // XGetWindowAttributes
  Image capture();          // the whole window; throws if the server refuses
  Rgb pixel(int x, int y);

  // Gives the window the keyboard focus (no window manager does it on Xvfb). The key functions call
  // it themselves; every key press is delivered at least 1 ms after the one before it (see the .cpp).
  void focus();
  void sendKey(unsigned long keysym, bool press);
  // `count` presses each followed by its release, with `mods` held around all of them.
  void tapKey(unsigned long keysym, int count = 1, unsigned mods = noModifiers);
  // Holds a key down until the server's auto-repeat has sent at least `repeats` repeated presses
  // to the window, then lets go; returns the number of presses the window got (1 + repeats, or a
  // few more when the release comes late; fewer only when the timeout ran out first).
  int holdKey(unsigned long keysym, int repeats, Milliseconds timeout = defaultTimeout, unsigned mods = noModifiers);
  // With pacing off, presses go out back to back, as fast as the connection takes them (GLFW then
  // drops those that share a millisecond with the previous press of the same key).
  void setKeyPacing(bool on) { pacing_ = on; }
  void setServerAutoRepeat(bool on);

  // XResizeWindow, then waits until the server reports the new size.
  void resize(int width, int height, Milliseconds timeout = defaultTimeout);
  // A WM_PROTOCOLS ClientMessage carrying WM_DELETE_WINDOW: a close request the program may act on.
  void requestClose();

  // Whole-window repaints seen so far (buffer swaps), and a wait for `count` more after everything
  // sent until now has reached the server.
  double framesSeen();
  void waitFrames(int count, Milliseconds timeout = defaultTimeout);
  // Waits until the viewer has drawn a few frames after all input sent so far and two captures a
  // frame apart are equal; returns that picture.
  Image settle(Milliseconds timeout = defaultTimeout);
  // Polls one pixel until it has `colour`.
  void waitForPixel(int x, int y, Rgb colour, Milliseconds timeout = defaultTimeout);

 private:
  void pumpEvents();
  void flushAndSync();
  unsigned keycodeFor(unsigned long keysym) const;
  void pressModifiers(unsigned mods, bool press);

  ViewerProcess& owner_;
  void* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long damage_ = 0;
  int damageEventBase_ = 0;
  double frames_ = 0.0;
  bool pacing_ = true;
  std::set<unsigned> keysDown_;
  unsigned watchedKeycode_ = 0;
  int pendingKeyPresses_ = 0;
  bool watchedReleaseSeen_ = false;
  std::chrono::steady_clock::time_point lastPress_{};
};

// The process and its window together: starts the executable, finds "Quellmoor 9" and waits until
// the first frame has cleared the window to the sky colour.
class Viewer {
 public:
  explicit Viewer(const std::string& executable, const std::string& outputStem = "",
                  Milliseconds timeout = defaultTimeout);
  ViewerProcess& process() { return process_; }
  ViewerWindow& window() { return window_; }

 private:
  ViewerProcess process_;  // declared first: the window's connection closes before the process dies
  ViewerWindow window_;
};

inline constexpr const char* viewerTitle = "Quellmoor 9";

// ---------------------------------------------------------------------------------------------------
// An independent model of the picture: the walls' corners through GLM in double precision

// The camera and window the viewer starts with; angles in degrees.
struct ViewParams {
  double elevation = 15.0;
  double azimuth = 45.0;
  double distance = 300.0;
  double fieldOfView = 30.0;  // vertical
  int width = 1024;
  int height = 786;

  // After `right` right-arrow presses (negative: left) and `up` up-arrow presses (negative: down).
  ViewParams turned(int right, int up) const;
  // After `zoomIn` presses of = (negative: presses of -): each divides (multiplies) the distance by 1.05.
  ViewParams zoomed(int zoomIn) const;
  // After the window becomes width × height: the vertical field widens so pixels keep their scale.
  ViewParams resized(int newWidth, int newHeight) const;
};

// The 16 corners of the two walls in world coordinates.
std::array<glm::dvec3, 16> wallCorners();
// A world point in window pixels: x to the right, y downwards from the top edge (continuous,
// pixel (i, j) spans [i, i+1) x [j, j+1)).
glm::dvec2 projectToWindow(const ViewParams& view, const glm::dvec3& world);
// The pixels whose centres fall inside the projected corners' extent, clipped to the window.
Box predictWallBox(const ViewParams& view);

// Each wall's outline on screen: the convex hull of its 8 projected corners, in window pixels. A box seen from outside covers exactly its hull (the open bottom changes nothing:
// the other five faces still cover it).
std::array<std::vector<glm::dvec2>, 2> wallOutlines(const ViewParams& view);

// How a picture's non-sky pixels differ from the model's silhouette (pixels whose centres lie in
// either outline). A faithful picture differs only in pixels whose centres sit on an outline edge.
struct SilhouetteDifference {
  std::size_t modelled = 0;  // pixels the model covers
  std::size_t missing = 0;   // modelled, but sky in the picture
  std::size_t extra = 0;     // not modelled, but not sky in the picture
  double farthest = 0.0;     // largest distance of a differing pixel's centre from an outline edge, px
};
SilhouetteDifference compareSilhouette(const Image& picture, const ViewParams& view);
std::string toString(const SilhouetteDifference& difference);

}  // namespace e2e
