// The viewer's window through a connection of our own: finding it, reading it back, sending it keys,
// resizes and close requests, and counting the frames it draws.
#include "tests/support/viewer_window.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cstdlib>
#include <thread>

namespace e2e {

namespace {
using Clock = std::chrono::steady_clock;

Display* dpy(void* display) { return static_cast<Display*>(display); }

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

std::optional<long> cardinalProperty(Display* display, Window window, Atom property) {
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &actualType, &actualFormat, &items,
                         &after, &data) != Success) {
    return std::nullopt;
  }
  std::optional<long> value;
  if (data && actualType == XA_CARDINAL && actualFormat == 32 && items == 1) {
    value = *reinterpret_cast<long*>(data);  // Xlib hands 32-bit items back as longs
  }
  if (data) XFree(data);
  return value;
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

std::string milliseconds(Milliseconds timeout) { return std::to_string(timeout.count()) + " ms"; }
}  // namespace

ViewerWindow::ViewerWindow(ViewerProcess& owner, const std::string& title, Milliseconds timeout) : owner_(owner) {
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
  const auto deadline = Clock::now() + timeout;
  std::string seen;
  while (window_ == 0) {
    if (!owner_.running()) {
      XCloseDisplay(display);
      display_ = nullptr;
      throw HarnessError("the viewer ended before showing its window; stderr: " + owner_.standardError());
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    seen.clear();
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && window_ == 0; ++i) {
        const std::optional<long> pid = cardinalProperty(display, children[i], pidAtom);
        if (!pid || *pid != owner_.pid()) continue;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        const std::string netName = textProperty(display, children[i], netNameAtom, utf8Atom);
        const std::string name = textProperty(display, children[i], XA_WM_NAME, XA_STRING);
        seen += " '" + name + "'/'" + netName + "'";
        if (name == title || netName == title) window_ = children[i];
      }
      if (children) XFree(children);
    }
    if (window_ != 0) break;
    if (Clock::now() >= deadline) {
      XCloseDisplay(display);
      display_ = nullptr;
      throw HarnessError("no window titled '" + title + "' of pid " + std::to_string(owner_.pid()) + " within " +
                         milliseconds(timeout) + "; its mapped windows:" + (seen.empty() ? " none" : seen));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  damage_ = XDamageCreate(display, window_, XDamageReportRawRectangles);
  XSync(display, False);
}

ViewerWindow::~ViewerWindow() {
  if (!display_) return;
  Display* display = dpy(display_);
  // A key left down would stay down on this server and swallow the next viewer's first press of it.
  for (const unsigned code : keysDown_) XTestFakeKeyEvent(display, code, False, CurrentTime);
  setServerAutoRepeat(false);
  // The server frees the damage object with the connection (or with the window, if it is gone).
  XCloseDisplay(display);
}

std::string ViewerWindow::wmName() const { return textProperty(dpy(display_), window_, XA_WM_NAME, XA_STRING); }

std::string ViewerWindow::netWmName() const {
  Display* display = dpy(display_);
  return textProperty(display, window_, XInternAtom(display, "_NET_WM_NAME", False),
                      XInternAtom(display, "UTF8_STRING", False));
}

WindowSize ViewerWindow::size() const {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(dpy(display_), window_, &attributes)) throw HarnessError("the viewer's window is gone");
  return {attributes.width, attributes.height};
}

Image ViewerWindow::capture() {
  const WindowSize now = size();
  XImage* ximage = XGetImage(dpy(display_), window_, 0, 0, static_cast<unsigned>(now.width),
                             static_cast<unsigned>(now.height), AllPlanes, ZPixmap);
  if (!ximage) {
    throw HarnessError("XGetImage refused a " + std::to_string(now.width) + " x " + std::to_string(now.height) +
                       " capture (X error " + std::to_string(lastErrorCode) + ")");
  }
  Image image = convert(ximage);
  XDestroyImage(ximage);
  return image;
}

Rgb ViewerWindow::pixel(int x, int y) {
  XImage* ximage = XGetImage(dpy(display_), window_, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!ximage) {
    throw HarnessError("XGetImage refused pixel (" + std::to_string(x) + "," + std::to_string(y) + ") (X error " +
                       std::to_string(lastErrorCode) + ")");
  }
  const Rgb colour = convert(ximage).at(0, 0);
  XDestroyImage(ximage);
  return colour;
}

void ViewerWindow::setServerAutoRepeat(bool on) {
  XKeyboardControl keyboard{};
  keyboard.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
  XChangeKeyboardControl(dpy(display_), KBAutoRepeatMode, &keyboard);
  XSync(dpy(display_), False);
}

void ViewerWindow::focus() {
  XSetInputFocus(dpy(display_), window_, RevertToPointerRoot, CurrentTime);
  XSync(dpy(display_), False);
}

unsigned ViewerWindow::keycodeFor(unsigned long keysym) const {
  const KeyCode code = XKeysymToKeycode(dpy(display_), static_cast<KeySym>(keysym));
  if (code == 0) throw HarnessError("no key of the server's keymap gives keysym " + std::to_string(keysym));
  return code;
}

void ViewerWindow::sendKey(unsigned long keysym, bool press) {
  Display* display = dpy(display_);
  const unsigned code = keycodeFor(keysym);
  if (press && pacing_) {
    // GLFW's X11 backend, when it has an input context, drops a key press whose server timestamp
    // is not later than that of the previous press of the same key (it takes it for the copy that
    // the input method sends back). Timestamps are in milliseconds, so each press must reach the
    // server at least 1 ms after the one before it: the round trip below makes sure the previous
    // event has been stamped before the wait starts.
    XSync(display, False);
    std::this_thread::sleep_until(lastPress_ + std::chrono::microseconds(1100));
  }
  XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
  if (press) {
    keysDown_.insert(code);
  } else {
    keysDown_.erase(code);
  }
  if (press && pacing_) {
    XSync(display, False);
    lastPress_ = Clock::now();
  }
}

void ViewerWindow::pressModifiers(unsigned mods, bool press) {
  if (mods & shift) sendKey(XK_Shift_L, press);
  if (mods & control) sendKey(XK_Control_L, press);
}

void ViewerWindow::tapKey(unsigned long keysym, int count, unsigned mods) {
  focus();
  pressModifiers(mods, true);
  for (int i = 0; i < count; ++i) {
    sendKey(keysym, true);
    sendKey(keysym, false);
  }
  pressModifiers(mods, false);
  XFlush(dpy(display_));
}

int ViewerWindow::holdKey(unsigned long keysym, int repeats, Milliseconds timeout, unsigned mods) {
  Display* display = dpy(display_);
  const unsigned code = keycodeFor(keysym);
  focus();
  pressModifiers(mods, true);
  // Repeats are the server's own: a second fake press of a key that is down is not delivered. The
  // window's key presses are watched (key events go to every client that selects them), so that
  // the key is let go once enough repeats have come, and the exact number delivered is known.
  unsigned int oldDelay = 0, oldInterval = 0;
  XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &oldDelay, &oldInterval);
  XkbSetAutoRepeatRate(display, XkbUseCoreKbd, 30, 4);
  setServerAutoRepeat(true);
  XSelectInput(display, window_, KeyPressMask | KeyReleaseMask);
  XSync(display, False);
  pendingKeyPresses_ = 0;
  watchedKeycode_ = code;
  sendKey(keysym, true);
  const auto deadline = Clock::now() + timeout;
  while (pendingKeyPresses_ < repeats + 1 && Clock::now() < deadline) {
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    ::poll(&connection, 1, 2);
    pumpEvents();
  }
  sendKey(keysym, false);
  setServerAutoRepeat(false);
  XkbSetAutoRepeatRate(display, XkbUseCoreKbd, oldDelay, oldInterval);
  // Presses stamped before the release still arrive after it; the release itself ends the count.
  watchedReleaseSeen_ = false;
  const auto releaseDeadline = Clock::now() + timeout;
  while (!watchedReleaseSeen_ && Clock::now() < releaseDeadline) {
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    ::poll(&connection, 1, 2);
    pumpEvents();
  }
  XSelectInput(display, window_, NoEventMask);
  watchedKeycode_ = 0;
  pressModifiers(mods, false);
  XFlush(display);
  if (!watchedReleaseSeen_) throw HarnessError("the held key's release never reached the window");
  return pendingKeyPresses_;
}

void ViewerWindow::resize(int width, int height, Milliseconds timeout) {
  XResizeWindow(dpy(display_), window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(dpy(display_), False);
  const auto deadline = Clock::now() + timeout;
  while (!(size() == WindowSize{width, height})) {
    if (Clock::now() >= deadline) {
      throw HarnessError("the window did not take the size " + std::to_string(width) + " x " + std::to_string(height) +
                         " within " + milliseconds(timeout));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void ViewerWindow::requestClose() {
  Display* display = dpy(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window_, False, NoEventMask, &event);
  XFlush(display);
}

void ViewerWindow::pumpEvents() {
  Display* display = dpy(display_);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == KeyPress && event.xkey.keycode == watchedKeycode_) ++pendingKeyPresses_;
    if (event.type == KeyRelease && event.xkey.keycode == watchedKeycode_) watchedReleaseSeen_ = true;
    if (event.type != damageEventBase_ + XDamageNotify) continue;
    const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
    const double whole = static_cast<double>(damage.geometry.width) * damage.geometry.height;
    if (whole > 0) frames_ += static_cast<double>(damage.area.width) * damage.area.height / whole;
  }
}

void ViewerWindow::flushAndSync() { XSync(dpy(display_), False); }

double ViewerWindow::framesSeen() {
  flushAndSync();
  pumpEvents();
  return frames_;
}

void ViewerWindow::waitFrames(int count, Milliseconds timeout) {
  // A swap may reach the server as several rectangles; they add up to whole frames.
  const double target = framesSeen() + count - 0.01;
  const auto deadline = Clock::now() + timeout;
  Display* display = dpy(display_);
  while (true) {
    pumpEvents();
    if (frames_ >= target) return;
    if (!owner_.running()) throw HarnessError("the viewer ended while frames were awaited");
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      throw HarnessError("the viewer drew " + std::to_string(frames_ - (target - count)) + " of " +
                         std::to_string(count) + " frames within " + milliseconds(timeout));
    }
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    ::poll(&connection, 1, static_cast<int>(std::min<long long>(left.count(), 20)));
  }
}

Image ViewerWindow::settle(Milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  waitFrames(3, timeout);
  Image previous = capture();
  while (true) {
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) throw HarnessError("the picture did not settle within " + milliseconds(timeout));
    waitFrames(1, left);
    Image next = capture();
    if (next == previous) return next;
    previous = std::move(next);
  }
}

void ViewerWindow::waitForPixel(int x, int y, Rgb colour, Milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  Rgb last = pixel(x, y);
  while (last != colour) {
    if (!owner_.running())
      throw HarnessError("the viewer ended while pixel colour " + toString(colour) + " was awaited");
    if (Clock::now() >= deadline) {
      throw HarnessError("pixel (" + std::to_string(x) + "," + std::to_string(y) + ") was still " + toString(last) +
                         ", not " + toString(colour) + ", after " + milliseconds(timeout));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    last = pixel(x, y);
  }
}

namespace {
std::string nextOutputStem() {
  static int launches = 0;
  return outputPath(currentTestName() + "-" + std::to_string(++launches));
}
}  // namespace

Viewer::Viewer(const std::string& executable, const std::string& outputStem, Milliseconds timeout)
    : Viewer(ViewerCommand{{executable}}, outputStem, timeout) {}

Viewer::Viewer(const ViewerCommand& command, const std::string& outputStem, Milliseconds timeout)
    : process_(command, outputStem.empty() ? nextOutputStem() : outputStem), window_(process_, viewerTitle, timeout) {
  window_.waitForPixel(2, 2, sky, timeout);
}

}  // namespace e2e
