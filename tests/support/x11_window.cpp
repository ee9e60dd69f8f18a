// The X11 side of the harness: the viewer's window through an Xlib connection of our own, keys
// through XTest, and frames counted with the DAMAGE extension.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/backend_waits.h"
#include "tests/support/window_backend.h"

namespace e2e {

namespace {

// Xlib's default handler ends the process on any protocol error, which would take the test with
// it when the viewer's window disappears under a request; the harness checks results instead.
int lastErrorCode = 0;
int recordError(Display*, XErrorEvent* error) {
  lastErrorCode = error->error_code;
  return 0;
}

std::string textProperty(Display* display, Window window, Atom property, Atom type) {
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &actualFormat, &items, &after,
                         &data) != Success) {
    return {};
  }
  std::string text;
  if (data && actualType == type && actualFormat == 8) text.assign(reinterpret_cast<char*>(data), items);
  if (data) XFree(data);
  return text;
}

// The first 32-bit item of a window's property of `type`; nothing where it has none.
std::optional<long> firstItem(Display* display, Window window, Atom property, Atom type) {
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &actualFormat, &items, &after,
                         &data) != Success) {
    return std::nullopt;
  }
  std::optional<long> value;
  if (data && actualType == type && actualFormat == 32 && items >= 1) {
    value = *reinterpret_cast<long*>(data);  // Xlib hands 32-bit items back as longs
  }
  if (data) XFree(data);
  return value;
}

std::optional<long> cardinalProperty(Display* display, Window window, Atom property) {
  return firstItem(display, window, property, XA_CARDINAL);
}

std::vector<Window> childrenOf(Display* display, Window parent) {
  Window root = 0, grandparent = 0, *children = nullptr;
  unsigned count = 0;
  std::vector<Window> windows;
  if (!XQueryTree(display, parent, &root, &grandparent, &children, &count)) return windows;
  windows.assign(children, children + count);
  if (children) XFree(children);
  return windows;
}

// The clients' top-level windows: the root's children, and under a window manager, which puts each
// in a frame of its own, the windows in those frames (openbox's frames hold their clients directly).
std::vector<Window> topLevelWindows(Display* display) {
  std::vector<Window> windows;
  for (const Window child : childrenOf(display, DefaultRootWindow(display))) {
    windows.push_back(child);
    for (const Window grandchild : childrenOf(display, child)) windows.push_back(grandchild);
  }
  return windows;
}

// ICCCM's WM_STATE of a client window, as its window manager keeps it: WithdrawnState (0), NormalState
// (1) or IconicState (3); nothing while no window manager has set it.
std::optional<long> wmState(Display* display, Window window) {
  const Atom wmStateAtom = XInternAtom(display, "WM_STATE", False);
  return firstItem(display, window, wmStateAtom, wmStateAtom);
}

std::string describeWmState(const std::optional<long>& state) {
  if (!state) return "no WM_STATE";
  switch (*state) {
    case WithdrawnState: return "WM_STATE WithdrawnState";
    case NormalState: return "WM_STATE NormalState";
    case IconicState: return "WM_STATE IconicState";
    default: return "WM_STATE " + std::to_string(*state);
  }
}

// Bits to shift right so that a channel mask's lowest bit lands at bit 0, and its width.
void maskShape(unsigned long mask, int& shift, int& bits) {
  shift = 0;
  bits = 0;
  if (!mask) return;
  while (!(mask & 1ul)) {
    mask >>= 1;
    ++shift;
  }
  while (mask & 1ul) {
    mask >>= 1;
    ++bits;
  }
}

std::uint8_t channel(unsigned long pixel, int shift, int bits) {
  const unsigned long value = (pixel >> shift) & ((1ul << bits) - 1);
  return static_cast<std::uint8_t>(bits >= 8 ? value >> (bits - 8) : value * 255 / ((1ul << bits) - 1));
}

Image convert(XImage* ximage) {
  Image image;
  image.width = ximage->width;
  image.height = ximage->height;
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  int rs, rb, gs, gb, bs, bb;
  maskShape(ximage->red_mask, rs, rb);
  maskShape(ximage->green_mask, gs, gb);
  maskShape(ximage->blue_mask, bs, bb);
  std::uint8_t* out = image.rgb.data();
  const bool direct = ximage->bits_per_pixel == 32 && ximage->byte_order == LSBFirst && rb == 8 && gb == 8 && bb == 8;
  for (int y = 0; y < image.height; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint8_t*>(ximage->data) + static_cast<std::size_t>(y) * ximage->bytes_per_line;
    for (int x = 0; x < image.width; ++x) {
      unsigned long pixel;
      if (direct) {
        const std::uint8_t* p = row + 4 * x;
        pixel = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned long>(p[3]) << 24);
      } else {
        pixel = XGetPixel(ximage, x, y);
      }
      *out++ = channel(pixel, rs, rb);
      *out++ = channel(pixel, gs, gb);
      *out++ = channel(pixel, bs, bb);
    }
  }
  return image;
}

// setxkbmap (Debian: x11-xkb-utils, which Xvfb depends on) with `arguments` on `display`, as a user
// switches the layout; throws unless it succeeds. No shell: the arguments go as they are.
void setxkbmap(Display* display, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"setxkbmap", "-display", DisplayString(display)});
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int status = 0;
  const bool ran = posix_spawnp(&pid, "setxkbmap", nullptr, nullptr, argv.data(), environ) == 0 &&
                   waitpid(pid, &status, 0) == pid && WIFEXITED(status);
  if (!ran || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const std::string& argument : arguments) command += (command.empty() ? "" : " ") + argument;
    throw HarnessError("'" + command + "' failed" + (ran ? "" : " to run (Debian: x11-xkb-utils)"));
  }
}

// What the server's keymap was made from: the root window's _XKB_RULES_NAMES, five strings each
// ended by a NUL.
struct KeymapNames {
  std::string rules, model, layout, variant, options;

  // setxkbmap's arguments that make the keymap again; an empty -option first clears any the server has.
  std::vector<std::string> arguments() const {
    std::vector<std::string> all{"-rules", rules,      "-model", model,     "-layout",
                                 layout,   "-variant", variant,  "-option", ""};
    if (!options.empty()) all.insert(all.end(), {"-option", options});
    return all;
  }
};

KeymapNames keymapNames(Display* display) {
  const std::string property =
      textProperty(display, DefaultRootWindow(display), XInternAtom(display, "_XKB_RULES_NAMES", False), XA_STRING);
  std::vector<std::string> parts(1);
  for (const char c : property) {
    if (c == '\0') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  parts.resize(5);
  if (parts[0].empty() || parts[2].empty()) {
    throw HarnessError("the X server names no rules and layout for its keymap (_XKB_RULES_NAMES)");
  }
  return {parts[0], parts[1], parts[2], parts[3], parts[4]};
}

// Server-side key auto-repeat is switched off on the connection's display so that a slow release
// never adds presses of its own; holdKey() switches it on while it holds a key and counts the
// repeats that reach the window. Frames are counted with DAMAGE: each buffer swap of the viewer
// repaints the whole window.
class X11Window final : public WindowBackend {
 public:
  X11Window(ViewerProcess& owner, const std::string& title, Milliseconds timeout);
  ~X11Window() override;
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  std::vector<std::pair<std::string, std::string>> titles() override;
  ProgramIdentity programIdentity() override;
  WindowSize size() override;
  Image capture(int x, int y, int width, int height) override;
  void focus() override;
  void sendKey(unsigned long keysym, bool press) override;
  void switchLayout(const std::string& layout) override;
  void setKeyPacing(bool on) override;
  void flush() override { XFlush(display_); }
  PressCount holdKey(unsigned long keysym, int repeats, Milliseconds timeout) override;
  void resize(int width, int height, Milliseconds timeout) override;
  std::vector<WindowSize> resizeBurst(const std::vector<WindowSize>& sizes, Milliseconds timeout) override;
  WindowSize screenSize() override;
  bool setOutputScale(double) override { return false; }
  void minimiseAndRestore(Milliseconds timeout) override;
  void requestClose() override;
  void minimise(Milliseconds timeout) override;
  void restore(Milliseconds timeout) override;
  double framesSeen() override;
  void waitFrames(int count, Milliseconds timeout) override;
  void* nativeDisplay() const override { return display_; }
  unsigned long id() const override { return window_; }

 private:
  void setServerAutoRepeat(bool on);
  unsigned keycodeFor(unsigned long keysym) const;
  void pumpEvents();
  // Waits until the window manager has the window in `state` and the window is viewable or not.
  void waitForWmState(long state, bool viewable, const char* after, Milliseconds timeout);

  ViewerProcess& owner_;
  Display* display_ = nullptr;
  Window window_ = 0;
  Damage damage_ = 0;
  int damageEventBase_ = 0;
  double frames_ = 0.0;
  std::set<unsigned> keysDown_;
  // The keymap the server had before the first switchLayout, if any.
  std::optional<KeymapNames> keymapBefore_;
  unsigned watchedKeycode_ = 0;
  int pendingKeyPresses_ = 0;
  bool watchedReleaseSeen_ = false;
  // Paced from when the last key press the window got had surely been stamped: one of ours, paced
  // or not, or one the server repeated. 1.1 ms apart, so that two never share a millisecond.
  KeyPacer pacer_{std::chrono::microseconds(1100)};
};

X11Window::X11Window(ViewerProcess& owner, const std::string& title, Milliseconds timeout) : owner_(owner) {
  XSetErrorHandler(recordError);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    const char* name = std::getenv("DISPLAY");
    throw HarnessError(std::string("cannot open the X display '") + (name ? name : "") +
                       "' (run the test under tests/with-xvfb.sh)");
  }
  display_ = display;

  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    throw HarnessError("the X server has no XTEST extension");
  }
  if (!XDamageQueryExtension(display, &damageEventBase_, &error)) {
    XCloseDisplay(display);
    throw HarnessError("the X server has no DAMAGE extension");
  }
  setServerAutoRepeat(false);

  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  const Atom netNameAtom = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8Atom = XInternAtom(display, "UTF8_STRING", False);
  try {
    findViewerWindow(owner_, title, timeout, [&](std::string& seen) {
      for (const Window candidate : topLevelWindows(display)) {
        const std::optional<long> pid = cardinalProperty(display, candidate, pidAtom);
        if (!pid || *pid != owner_.pid()) continue;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, candidate, &attributes) || attributes.map_state != IsViewable) continue;
        const std::string netName = textProperty(display, candidate, netNameAtom, utf8Atom);
        const std::string name = textProperty(display, candidate, XA_WM_NAME, XA_STRING);
        seen += " '" + name + "'/'" + netName + "'";
        if (name == title || netName == title) {
          window_ = candidate;
          return true;
        }
      }
      return false;
    });
  } catch (const HarnessError&) {
    XCloseDisplay(display);
    throw;
  }
  damage_ = XDamageCreate(display, window_, XDamageReportRawRectangles);
  XSync(display, False);
}

X11Window::~X11Window() {
  // A key left down would stay down on this server and swallow the next viewer's first press of it.
  for (const unsigned code : keysDown_) XTestFakeKeyEvent(display_, code, False, CurrentTime);
  setServerAutoRepeat(false);
  // The next test on this server starts with the keymap this one started with.
  if (keymapBefore_) {
    XSync(display_, False);
    try {
      setxkbmap(display_, keymapBefore_->arguments());
    } catch (const HarnessError&) {
      // A destructor cannot throw; the next test's keys then say what is wrong.
    }
  }
  // The server frees the damage object with the connection (or with the window, if it is gone).
  XCloseDisplay(display_);
}

std::vector<std::pair<std::string, std::string>> X11Window::titles() {
  return {{"WM_NAME", textProperty(display_, window_, XA_WM_NAME, XA_STRING)},
          {"_NET_WM_NAME", textProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                                        XInternAtom(display_, "UTF8_STRING", False))}};
}

ProgramIdentity X11Window::programIdentity() {
  ProgramIdentity identity;
  XClassHint hint{};
  if (XGetClassHint(display_, window_, &hint)) {
    identity.ids = {{"WM_CLASS instance", hint.res_name ? hint.res_name : ""},
                    {"WM_CLASS class", hint.res_class ? hint.res_class : ""}};
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  // _NET_WM_ICON: each image as its width, its height and then its pixels, one ARGB CARDINAL each
  // (which Xlib hands out as longs).
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<std::pair<std::string, RgbaImage>> icons;
  if (XGetWindowProperty(display_, window_, XInternAtom(display_, "_NET_WM_ICON", False), 0, 1L << 20, False,
                         XA_CARDINAL, &actualType, &actualFormat, &items, &after, &data) == Success &&
      data) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long at = 0; actualFormat == 32 && at + 2 <= items;) {
      RgbaImage image;
      image.width = static_cast<int>(values[at]);
      image.height = static_cast<int>(values[at + 1]);
      const unsigned long count = static_cast<unsigned long>(image.width) * image.height;
      const std::string size = std::to_string(image.width) + " x " + std::to_string(image.height);
      at += 2;
      if (count > items - at) throw HarnessError("_NET_WM_ICON ends inside its image of " + size);
      for (unsigned long i = 0; i < count; ++i) {
        const unsigned long argb = values[at + i];
        for (const int shift : {16, 8, 0, 24}) image.rgba.push_back(static_cast<std::uint8_t>(argb >> shift));
      }
      at += count;
      icons.emplace_back("_NET_WM_ICON's " + size + " image", std::move(image));
    }
  }
  if (data) XFree(data);
  identity.icons = std::move(icons);
  return identity;
}

WindowSize X11Window::size() {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window_, &attributes)) throw HarnessError("the viewer's window is gone");
  return {attributes.width, attributes.height};
}

Image X11Window::capture(int x, int y, int width, int height) {
  XImage* ximage = XGetImage(display_, window_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                             AllPlanes, ZPixmap);
  if (!ximage) {
    throw HarnessError("XGetImage refused a " + std::to_string(width) + " x " + std::to_string(height) +
                       " capture at (" + std::to_string(x) + "," + std::to_string(y) + ") (X error " +
                       std::to_string(lastErrorCode) + ")");
  }
  Image image = convert(ximage);
  XDestroyImage(ximage);
  return image;
}

void X11Window::setServerAutoRepeat(bool on) {
  XKeyboardControl keyboard{};
  keyboard.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
  XChangeKeyboardControl(display_, KBAutoRepeatMode, &keyboard);
  XSync(display_, False);
}

// On a bare Xvfb nothing gives the focus, and a window manager may give it late: the harness takes it.
void X11Window::focus() {
  XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
}

unsigned X11Window::keycodeFor(unsigned long keysym) const {
  const KeyCode code = XKeysymToKeycode(display_, static_cast<KeySym>(keysym));
  if (code == 0) throw HarnessError("no key of the server's keymap gives keysym " + std::to_string(keysym));
  return code;
}

void X11Window::sendKey(unsigned long keysym, bool press) {
  const unsigned code = keycodeFor(keysym);
  if (press && pacer_.on()) {
    // GLFW's X11 backend, when it has an input context, drops a key press whose server timestamp
    // is not later than that of the previous press of the same key (it takes it for the copy that
    // the input method sends back). Timestamps are in milliseconds, so each press must reach the
    // server at least 1 ms after the one before it: the round trip below makes sure the previous
    // event has been stamped before the wait starts. The press before may be none of sendKey's: an
    // auto-repeat ends holdKey, so the spacing starts from the moment its release was seen.
    XSync(display_, False);
    pacer_.wait();
  }
  XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
  if (press) {
    keysDown_.insert(code);
  } else {
    keysDown_.erase(code);
  }
  if (press && pacer_.on()) {
    XSync(display_, False);
    pacer_.pressed();
  }
}

void X11Window::switchLayout(const std::string& layout) {
  if (!keymapBefore_) keymapBefore_ = keymapNames(display_);
  XSync(display_, False);  // every key sent before it reaches the server under the old keymap
  setxkbmap(display_, {"-layout", layout});
  // Xlib's copy of the keymap, which XKeysymToKeycode reads, is made anew from the server's once the
  // event that tells of the change is read.
  XSync(display_, False);
  pumpEvents();
  const std::string now = keymapNames(display_).layout;
  if (now != layout) throw HarnessError("the X server's keymap has layout '" + now + "', not '" + layout + "'");
}

// Presses sent unpaced are stamped by the time the round trip returns: the next paced press keeps
// its distance from the last of them too.
void X11Window::setKeyPacing(bool on) {
  if (on && !pacer_.on()) {
    XSync(display_, False);
    pacer_.restart();
  }
  pacer_.setOn(on);
}

PressCount X11Window::holdKey(unsigned long keysym, int repeats, Milliseconds timeout) {
  const unsigned code = keycodeFor(keysym);
  // Repeats are the server's own: a second fake press of a key that is down is not delivered. The
  // window's key presses are watched (key events go to every client that selects them), so that
  // the key is let go once enough repeats have come, and the exact number delivered is known.
  unsigned int oldDelay = 0, oldInterval = 0;
  XkbGetAutoRepeatRate(display_, XkbUseCoreKbd, &oldDelay, &oldInterval);
  XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, 30, 4);
  setServerAutoRepeat(true);
  XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask);
  XSync(display_, False);
  pendingKeyPresses_ = 0;
  watchedKeycode_ = code;
  sendKey(keysym, true);
  const auto deadline = Clock::now() + timeout;
  while (pendingKeyPresses_ < repeats + 1 && Clock::now() < deadline) {
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    ::poll(&connection, 1, 2);
    pumpEvents();
  }
  sendKey(keysym, false);
  setServerAutoRepeat(false);
  XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, oldDelay, oldInterval);
  // Presses stamped before the release still arrive after it; the release itself ends the count.
  watchedReleaseSeen_ = false;
  const auto releaseDeadline = Clock::now() + timeout;
  while (!watchedReleaseSeen_ && Clock::now() < releaseDeadline) {
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    ::poll(&connection, 1, 2);
    pumpEvents();
  }
  XSelectInput(display_, window_, NoEventMask);
  watchedKeycode_ = 0;
  if (!watchedReleaseSeen_) throw HarnessError("the held key's release never reached the window");
  // Every repeat was stamped before the release reached us: a press of the same key sent at once
  // could share the last repeat's millisecond, and GLFW would take it for a copy (see sendKey).
  pacer_.restart();
  return {pendingKeyPresses_, pendingKeyPresses_};
}

void X11Window::resize(int width, int height, Milliseconds timeout) {
  XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(display_, False);
  const auto deadline = Clock::now() + timeout;
  while (!(size() == WindowSize{width, height})) {
    if (Clock::now() >= deadline) {
      throw HarnessError("the window did not take the size " + std::to_string(width) + " x " + std::to_string(height) +
                         " within " + milliseconds(timeout));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The server keeps the requests' order, and GLFW reports each size that differs from the last.
std::vector<WindowSize> X11Window::resizeBurst(const std::vector<WindowSize>& sizes, Milliseconds) {
  for (const WindowSize& size : sizes) {
    XResizeWindow(display_, window_, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height));
  }
  XSync(display_, False);
  return sizes;
}

WindowSize X11Window::screenSize() {
  const Screen* screen = DefaultScreenOfDisplay(display_);
  return {WidthOfScreen(screen), HeightOfScreen(screen)};
}

void X11Window::minimiseAndRestore(Milliseconds timeout) {
  XUnmapWindow(display_, window_);
  XSync(display_, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  XMapWindow(display_, window_);
  XSync(display_, False);
  waitFrames(2, timeout);
}

// A WM_PROTOCOLS ClientMessage carrying WM_DELETE_WINDOW, as a title-bar close button sends.
void X11Window::requestClose() {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window_, False, NoEventMask, &event);
  XFlush(display_);
}

// XIconifyWindow sends the WM_CHANGE_STATE client message to the root, where the window manager
// listens, as a task bar's minimise button does.
void X11Window::minimise(Milliseconds timeout) {
  // A window manager that has just mapped the window may not have written its state yet.
  waitForWmState(NormalState, true, "its mapping", timeout);
  if (!XIconifyWindow(display_, window_, DefaultScreen(display_))) throw HarnessError("XIconifyWindow failed");
  XFlush(display_);
  waitForWmState(IconicState, false, "a WM_CHANGE_STATE request to minimise it", timeout);
}

void X11Window::restore(Milliseconds timeout) {
  XMapRaised(display_, window_);
  XFlush(display_);
  waitForWmState(NormalState, true, "mapping it again", timeout);
}

void X11Window::waitForWmState(long state, bool viewable, const char* after, Milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    const std::optional<long> now = wmState(display_, window_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window_, &attributes)) throw HarnessError("the viewer's window is gone");
    if (now == state && (attributes.map_state == IsViewable) == viewable) return;
    if (!owner_.running()) throw HarnessError(std::string("the viewer ended while awaiting ") + after + "'s effect");
    if (Clock::now() >= deadline) {
      throw HarnessError("the window was still in " + describeWmState(now) + ", " +
                         (attributes.map_state == IsViewable ? "viewable" : "not viewable") + ", " +
                         milliseconds(timeout) + " after " + after + ", not in " + describeWmState(state) +
                         ": no window manager on this display does that (run the test under one: "
                         "tests/with-xvfb.sh -m)");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void X11Window::pumpEvents() {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == KeyPress && event.xkey.keycode == watchedKeycode_) ++pendingKeyPresses_;
    if (event.type == KeyRelease && event.xkey.keycode == watchedKeycode_) watchedReleaseSeen_ = true;
    if (event.type != damageEventBase_ + XDamageNotify) continue;
    const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
    const double whole = static_cast<double>(damage.geometry.width) * damage.geometry.height;
    if (whole > 0) frames_ += static_cast<double>(damage.area.width) * damage.area.height / whole;
  }
}

double X11Window::framesSeen() {
  XSync(display_, False);
  pumpEvents();
  return frames_;
}

void X11Window::waitFrames(int count, Milliseconds timeout) {
  // A swap may reach the server as several rectangles; they add up to whole frames.
  const double target = framesSeen() + count - 0.01;
  const auto deadline = Clock::now() + timeout;
  while (true) {
    pumpEvents();
    if (frames_ >= target) return;
    if (!owner_.running()) throw HarnessError("the viewer ended while frames were awaited");
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      throw HarnessError("the viewer drew " + std::to_string(frames_ - (target - count)) + " of " +
                         std::to_string(count) + " frames within " + milliseconds(timeout));
    }
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    ::poll(&connection, 1, static_cast<int>(std::min<long long>(left.count(), 20)));
  }
}

}  // namespace

std::unique_ptr<WindowBackend> openX11Window(ViewerProcess& owner, const std::string& title, Milliseconds timeout) {
  return std::make_unique<X11Window>(owner, title, timeout);
}

}  // namespace e2e
