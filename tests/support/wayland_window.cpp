// The Wayland side of the harness, under sway: the harness is a Wayland client of its own that types
// on a virtual keyboard with the US keymap (or, switched, another layout's) and reads the output back
// with screen copies; the window is found, focused, resized and asked to close through sway's IPC.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "tests/support/backend_waits.h"
#include "tests/support/keymap.h"
#include "tests/support/sway_desk.h"
#include "tests/support/sway_ipc.h"
#include "tests/support/wayland_flush.h"
#include "tests/support/window_backend.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace e2e {

namespace {

// GLFW repeats a held key itself, at the delay and rate the compositor announces. The keyboard
// announces a rate of 0, no repeats at all, but while holdKey holds a key: a key pressed now and
// released much later, or a viewer that reads a tap's release late, never repeats, as with the X
// server's auto-repeat off. The hold's delay and rate are quick, so that holds stay short.
constexpr int repeatDelayMs = 50;
constexpr int repeatRateHz = 100;
// How late a loaded machine's viewer may read a key event: the hold lasts that much longer than its
// repeats need, so that a press read late still gives them all; and a release read late, beyond the
// hold's own length, by as much again and more.
constexpr Milliseconds lateRead(60);
constexpr Milliseconds lateRelease(250);

// What the empty output shows where no window is (tests/with-sway.sh's background); the viewer's
// picture has sky or lit grey walls in its corners, never this.
constexpr Rgb outputBackground{0, 0, 0};

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

Box boxOf(const nlohmann::json& rect) {
  return {rect.at("x").get<int>(), rect.at("y").get<int>(), rect.at("width").get<int>(), rect.at("height").get<int>()};
}

// Where the window is: its content in its output's coordinates (logical pixels, as sway's IPC and
// screen-copy boxes count them), and that output: its name, its box in the layout and its scale.
struct Placement {
  Box window;
  std::string output;
  Box outputBox;
  double scale = 1.0;
};

// Depth first through tiled and floating containers alike.
const nlohmann::json* findNode(const nlohmann::json& node, const std::function<bool(const nlohmann::json&)>& wanted) {
  if (wanted(node)) return &node;
  for (const char* children : {"nodes", "floating_nodes"}) {
    if (!node.contains(children)) continue;
    for (const nlohmann::json& child : node.at(children)) {
      if (const nlohmann::json* found = findNode(child, wanted)) return found;
    }
  }
  return nullptr;
}

// A wl_shm buffer in a memfd, kept while frames keep asking for the same shape.
struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  void* data = MAP_FAILED;
  std::size_t size = 0;
  std::uint32_t format = 0, width = 0, height = 0, stride = 0;

  void release() {
    if (buffer) wl_buffer_destroy(buffer);
    if (data != MAP_FAILED) munmap(data, size);
    buffer = nullptr;
    data = MAP_FAILED;
  }
};

// What the compositor says about one screen-copy frame.
struct FrameEvents {
  std::uint32_t format = 0, width = 0, height = 0, stride = 0;
  bool offersShm = false, buffersNamed = false, ready = false, failed = false;
  std::uint32_t flags = 0;
};

void frameBuffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width, std::uint32_t height,
                 std::uint32_t stride) {
  auto& frame = *static_cast<FrameEvents*>(data);
  frame.format = format;
  frame.width = width;
  frame.height = height;
  frame.stride = stride;
  frame.offersShm = true;
}
void frameFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
  static_cast<FrameEvents*>(data)->flags = flags;
}
void frameReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
  static_cast<FrameEvents*>(data)->ready = true;
}
void frameFailed(void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameEvents*>(data)->failed = true; }
void frameDamage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void frameDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void frameBuffersNamed(void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameEvents*>(data)->buffersNamed = true; }
constexpr zwlr_screencopy_frame_v1_listener frameListener{frameBuffer, frameFlags,  frameReady,       frameFailed,
                                                          frameDamage, frameDmabuf, frameBuffersNamed};

// One of the compositor's outputs, named as sway names it (wl_output version 4 says the name).
struct NamedOutput {
  std::uint32_t global = 0;
  wl_output* output = nullptr;
  std::string name;
};

void outputGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    const char*, const char*, std::int32_t) {}
void outputMode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
void outputDone(void*, wl_output*) {}
void outputScale(void*, wl_output*, std::int32_t) {}
void outputName(void* data, wl_output*, const char* name) { static_cast<NamedOutput*>(data)->name = name; }
void outputDescription(void*, wl_output*, const char*) {}
constexpr wl_output_listener outputListener{outputGeometry, outputMode, outputDone,
                                            outputScale,    outputName, outputDescription};

struct Globals {
  wl_seat* seat = nullptr;
  wl_shm* shm = nullptr;
  zwlr_screencopy_manager_v1* screencopy = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
  // Every output, those that sway adds while the window is open among them.
  std::vector<std::unique_ptr<NamedOutput>> outputs;
};

void registryGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                    std::uint32_t version) {
  auto& globals = *static_cast<Globals*>(data);
  const std::string_view which = interface;
  // The first seat: with-sway.sh's sway has one.
  if (which == wl_seat_interface.name && !globals.seat) {
    globals.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (which == wl_output_interface.name && version >= 4) {
    auto output = std::make_unique<NamedOutput>();
    output->global = name;
    output->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 4));
    wl_output_add_listener(output->output, &outputListener, output.get());
    globals.outputs.push_back(std::move(output));
  } else if (which == wl_shm_interface.name) {
    globals.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (which == zwlr_screencopy_manager_v1_interface.name && version >= 3) {
    globals.screencopy = static_cast<zwlr_screencopy_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 3));
  } else if (which == zwp_virtual_keyboard_manager_v1_interface.name) {
    globals.keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  }
}
void registryGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  auto& outputs = static_cast<Globals*>(data)->outputs;
  for (auto it = outputs.begin(); it != outputs.end(); ++it) {
    if ((*it)->global != name) continue;
    wl_output_release((*it)->output);
    outputs.erase(it);
    return;
  }
}
constexpr wl_registry_listener registryListener{registryGlobal, registryGlobalRemove};

class WaylandWindow final : public WindowBackend {
 public:
  WaylandWindow(ViewerProcess& owner, const std::string& title, Milliseconds timeout);
  ~WaylandWindow() override;
  WaylandWindow(const WaylandWindow&) = delete;
  WaylandWindow& operator=(const WaylandWindow&) = delete;

  std::vector<std::pair<std::string, std::string>> titles() override;
  ProgramIdentity programIdentity() override;
  WindowSize size() override;
  Image capture(int x, int y, int width, int height) override;
  Image captureOutputPixels() override;
  void focus() override;
  void sendKey(unsigned long keysym, bool press) override;
  void switchLayout(const std::string& layout) override;
  void setKeyPacing(bool on) override { pacer_.setOn(on); }
  void flush() override;
  PressCount holdKey(unsigned long keysym, int repeats, Milliseconds timeout) override;
  void resize(int width, int height, Milliseconds timeout) override;
  std::string output() override { return placement().output; }
  void moveToOutput(const std::string& output, Milliseconds timeout) override;
  std::vector<WindowSize> resizeBurst(const std::vector<WindowSize>& sizes, Milliseconds timeout) override;
  WindowSize screenSize() override;
  bool setOutputScale(double scale) override;
  void minimiseAndRestore(Milliseconds timeout) override;
  void requestClose() override;
  double framesSeen() override { return frames_; }
  void waitFrames(int count, Milliseconds timeout) override;

 private:
  nlohmann::json node();
  // Read anew each time: sway moves the window between outputs, and outputs change their scale.
  Placement placement();
  // Whether the output shows the viewer's picture filling the window's box exactly: drawn at its size.
  bool showsWhole(const Placement& at, Clock::time_point deadline);
  // Whether the window, shown whole at its box `at`, keeps that box through the viewer's answer to
  // the resize: the answer is in by the viewer's second frame from now.
  bool keepsBox(const Placement& at, Clock::time_point deadline);
  // One screen copy of a box of an output (in its logical pixels), in the output's own pixels (see
  // windowPixels, picture.h); with `afterDamage`, made only once the output has been repainted since this
  // connection's previous copy. Returns nothing if the deadline passes first.
  std::optional<Image> copyOutput(const std::string& output, Box box, bool afterDamage, Clock::time_point deadline);
  // A box of the window, in window coordinates: one pixel per window pixel, or with `outputPixels`
  // as the output has them (scale × scale to a window pixel).
  Image copyWindow(Box part, bool outputPixels);
  void dispatchUntil(const std::function<bool()>& done, Clock::time_point deadline, const char* what);
  void check(const char* what);
  std::string criteria() const { return "[con_id=" + std::to_string(conId_) + "] "; }
  // A virtual keyboard of the seat with keymap_'s keymap.
  zwp_virtual_keyboard_v1* addKeyboard();

  ViewerProcess& owner_;
  SwayIpc ipc_;
  std::unique_ptr<Keymap> keymap_ = std::make_unique<Keymap>("us");
  xkb_state* state_ = nullptr;  // keymap_'s, for the modifiers sent with the keys
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  Globals globals_;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  ShmBuffer buffer_;
  long long conId_ = 0;
  double frames_ = 0.0;
  std::set<std::uint32_t> keysDown_;
  KeyPacer pacer_;
  std::uint32_t modifiersSent_[4] = {0, 0, 0, 0};
  Clock::time_point start_ = Clock::now();
};

WaylandWindow::WaylandWindow(ViewerProcess& owner, const std::string& title, Milliseconds timeout) : owner_(owner) {
  const auto deadline = Clock::now() + timeout;
  display_ = wl_display_connect(nullptr);
  if (!display_) throw HarnessError("cannot connect to the Wayland display (run the test under tests/with-sway.sh)");
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &registryListener, &globals_);
  wl_display_roundtrip(display_);
  const std::pair<const void*, const char*> needed[] = {
      {globals_.seat, "wl_seat"},
      {globals_.outputs.empty() ? nullptr : &globals_.outputs, "wl_output version 4"},
      {globals_.shm, "wl_shm"},
      {globals_.screencopy, "zwlr_screencopy_manager_v1 version 3"},
      {globals_.keyboards, "zwp_virtual_keyboard_manager_v1"}};
  for (const auto& [global, name] : needed) {
    if (!global) throw HarnessError(std::string("the compositor offers no ") + name);
  }

  // The repeat settings go to keyboards added from now on, ours among them.
  ipc_.run("input type:keyboard repeat_delay " + std::to_string(repeatDelayMs));
  ipc_.run("input type:keyboard repeat_rate 0");
  keyboard_ = addKeyboard();
  for (const nlohmann::json& input : ipc_.inputs()) {
    if (input.value("type", "") != "keyboard") continue;
    if (input.value("repeat_delay", 0) != repeatDelayMs || input.value("repeat_rate", -1) != 0) {
      throw HarnessError("sway did not take the key repeat settings: " + input.dump());
    }
  }

  // A native Wayland window: with-sway.sh's sway has no Xwayland, and the shell says so too.
  findViewerWindow(owner_, title, timeout, [&](std::string& seen) {
    const nlohmann::json tree = ipc_.tree();
    findNode(tree, [&](const nlohmann::json& n) {
      if (!n.contains("pid") || n.at("pid").get<long long>() != owner_.pid()) return false;
      seen += " '" + n.value("name", "") + "' (" + n.value("shell", "") + ")";
      if (n.value("name", "") != title || n.value("shell", "") != "xdg_shell" || !n.value("visible", false))
        return false;
      conId_ = n.at("id").get<long long>();
      return true;
    });
    return conId_ != 0;
  });
  // At its output's top-left corner every size up to the output's own is seen whole.
  const Box output = placement().outputBox;
  ipc_.run(criteria() + "move absolute position " + std::to_string(output.x) + " " + std::to_string(output.y));
  // The viewer learns of the new keyboard between two frames and asks the seat for it; once it has
  // drawn a few frames more, sway has handled that request and our keys reach it.
  waitFrames(3, std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()));
}

WaylandWindow::~WaylandWindow() {
  for (const std::uint32_t code : keysDown_) {
    zwp_virtual_keyboard_v1_key(keyboard_, 0, code, WL_KEYBOARD_KEY_STATE_RELEASED);
  }
  buffer_.release();
  if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
  if (state_) xkb_state_unref(state_);
  wl_display_roundtrip(display_);
  wl_display_disconnect(display_);
}

zwp_virtual_keyboard_v1* WaylandWindow::addKeyboard() {
  zwp_virtual_keyboard_v1* keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals_.keyboards, globals_.seat);
  char* text = xkb_keymap_get_as_string(keymap_->keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  const std::size_t size = std::strlen(text) + 1;  // the terminating NUL is part of a keymap
  const int fd = memfd_create("quellmoor-e2e-keymap", MFD_CLOEXEC);
  const bool written = fd >= 0 && ::write(fd, text, size) == static_cast<ssize_t>(size);
  std::free(text);
  if (!written) throw HarnessError(std::string("cannot write the keymap to a memfd: ") + std::strerror(errno));
  zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<std::uint32_t>(size));
  ::close(fd);
  if (state_) xkb_state_unref(state_);
  state_ = xkb_state_new(keymap_->keymap);
  std::fill(std::begin(modifiersSent_), std::end(modifiersSent_), 0u);
  wl_display_roundtrip(display_);
  check("creating a virtual keyboard");
  return keyboard;
}

void WaylandWindow::check(const char* what) {
  if (const int error = wl_display_get_error(display_)) {
    throw HarnessError(std::string("the Wayland connection failed while ") + what + ": " + std::strerror(error));
  }
}

void WaylandWindow::dispatchUntil(const std::function<bool()>& done, Clock::time_point deadline, const char* what) {
  while (!done()) {
    while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    wl_display_flush(display_);
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
    pollfd connection{wl_display_get_fd(display_), POLLIN, 0};
    const bool readable = left > 0 && ::poll(&connection, 1, static_cast<int>(std::min<long long>(left, 20))) > 0;
    if (readable) {
      wl_display_read_events(display_);
    } else {
      wl_display_cancel_read(display_);
    }
    wl_display_dispatch_pending(display_);
    check(what);
    if (done() || (!readable && Clock::now() >= deadline)) return;
  }
}

nlohmann::json WaylandWindow::node() {
  const nlohmann::json tree = ipc_.tree();
  const nlohmann::json* found =
      findNode(tree, [this](const nlohmann::json& n) { return n.value("id", 0ll) == conId_; });
  if (!found) {
    throw HarnessError(std::string("the viewer's window is gone from sway's tree") +
                       (owner_.running() ? "" : " (the viewer has ended; stderr: " + owner_.standardError() + ")"));
  }
  return *found;
}

Placement WaylandWindow::placement() {
  const nlohmann::json tree = ipc_.tree();
  for (const nlohmann::json& output : tree.at("nodes")) {
    const nlohmann::json* n =
        findNode(output, [this](const nlohmann::json& c) { return c.value("id", 0ll) == conId_; });
    if (!n) continue;
    // with-sway.sh gives the window no border: its content is its window_rect within its rect.
    const Box outer = boxOf(n->at("rect")), inner = boxOf(n->at("window_rect"));
    const Box on = boxOf(output.at("rect"));
    return {{outer.x + inner.x - on.x, outer.y + inner.y - on.y, inner.width, inner.height},
            output.value("name", ""),
            on,
            output.value("scale", 1.0)};
  }
  throw HarnessError("the viewer's window is gone");
}

ProgramIdentity WaylandWindow::programIdentity() {
  // sway shows a toplevel that has set no app_id with a null one.
  const nlohmann::json appId = node().value("app_id", nlohmann::json());
  return {{{"xdg_toplevel app_id", appId.is_string() ? appId.get<std::string>() : "(none)"}}, {}, {}};
}

std::vector<std::pair<std::string, std::string>> WaylandWindow::titles() {
  return {{"xdg_toplevel title", node().value("name", "")}};
}

WindowSize WaylandWindow::size() {
  const Box box = placement().window;
  return {box.width, box.height};
}

std::optional<Image> WaylandWindow::copyOutput(const std::string& output, Box box, bool afterDamage,
                                               Clock::time_point deadline) {
  const auto named = [&] {
    return std::find_if(globals_.outputs.begin(), globals_.outputs.end(),
                        [&](const std::unique_ptr<NamedOutput>& o) { return o->name == output; });
  };
  // An output that sway has just added is announced, and then named, in two round trips.
  for (int trip = 0; trip < 2 && named() == globals_.outputs.end(); ++trip) wl_display_roundtrip(display_);
  if (named() == globals_.outputs.end()) throw HarnessError("the compositor offers no wl_output named " + output);
  FrameEvents events;
  zwlr_screencopy_frame_v1* frame = zwlr_screencopy_manager_v1_capture_output_region(
      globals_.screencopy, 0, (*named())->output, box.x, box.y, box.width, box.height);
  zwlr_screencopy_frame_v1_add_listener(frame, &frameListener, &events);
  dispatchUntil([&] { return events.buffersNamed || events.failed; }, deadline, "asking for a screen copy");
  if (!events.buffersNamed || !events.offersShm || events.failed) {
    zwlr_screencopy_frame_v1_destroy(frame);
    if (!events.buffersNamed && !events.failed) return std::nullopt;
    throw HarnessError("the compositor offers no shared-memory screen copy of " + std::to_string(box.width) + " x " +
                       std::to_string(box.height) + " at (" + std::to_string(box.x) + "," + std::to_string(box.y) +
                       ")");
  }
  if (!buffer_.buffer || buffer_.format != events.format || buffer_.width != events.width ||
      buffer_.height != events.height || buffer_.stride != events.stride) {
    buffer_.release();
    buffer_.size = static_cast<std::size_t>(events.stride) * events.height;
    const int fd = memfd_create("quellmoor-e2e-capture", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(buffer_.size)) != 0) {
      if (fd >= 0) ::close(fd);
      throw HarnessError(std::string("no memfd for a screen copy: ") + std::strerror(errno));
    }
    buffer_.data = mmap(nullptr, buffer_.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    wl_shm_pool* pool = wl_shm_create_pool(globals_.shm, fd, static_cast<std::int32_t>(buffer_.size));
    ::close(fd);
    if (buffer_.data == MAP_FAILED)
      throw HarnessError(std::string("cannot map a screen copy: ") + std::strerror(errno));
    buffer_.buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(events.width),
                                               static_cast<std::int32_t>(events.height),
                                               static_cast<std::int32_t>(events.stride), events.format);
    wl_shm_pool_destroy(pool);
    buffer_.format = events.format;
    buffer_.width = events.width;
    buffer_.height = events.height;
    buffer_.stride = events.stride;
  }
  if (afterDamage) {
    zwlr_screencopy_frame_v1_copy_with_damage(frame, buffer_.buffer);
  } else {
    zwlr_screencopy_frame_v1_copy(frame, buffer_.buffer);
  }
  dispatchUntil([&] { return events.ready || events.failed || !owner_.running(); }, deadline, "copying the screen");
  zwlr_screencopy_frame_v1_destroy(frame);
  if (events.failed) throw HarnessError("the compositor failed a screen copy");
  if (!events.ready) return std::nullopt;

  // Little-endian 32-bit pixels: XRGB/ARGB lie in memory as B, G, R, X; XBGR/ABGR as R, G, B, X.
  bool bgr = false;
  switch (events.format) {
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888: bgr = true; break;
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888: bgr = false; break;
    default: throw HarnessError("a screen copy in wl_shm format " + std::to_string(events.format) + ", unknown here");
  }
  const bool upsideDown = events.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
  Image image;
  image.width = static_cast<int>(events.width);
  image.height = static_cast<int>(events.height);
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  std::uint8_t* out = image.rgb.data();
  for (int y = 0; y < image.height; ++y) {
    const int row = upsideDown ? image.height - 1 - y : y;
    const auto* line = static_cast<const std::uint8_t*>(buffer_.data) + static_cast<std::size_t>(row) * events.stride;
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* in = line + static_cast<std::size_t>(x) * 4;
      *out++ = bgr ? in[2] : in[0];
      *out++ = in[1];
      *out++ = bgr ? in[0] : in[2];
    }
  }
  return image;
}

Image WaylandWindow::capture(int x, int y, int width, int height) { return copyWindow({x, y, width, height}, false); }

Image WaylandWindow::captureOutputPixels() {
  const WindowSize now = size();
  return copyWindow({0, 0, now.width, now.height}, true);
}

Image WaylandWindow::copyWindow(Box part, bool outputPixels) {
  const Placement at = placement();
  const Box box{at.window.x + part.x, at.window.y + part.y, part.width, part.height};
  // The compositor would clip the copy to the output, and the picture would come out stretched.
  if (box.x < 0 || box.y < 0 || box.x + box.width > at.outputBox.width || box.y + box.height > at.outputBox.height) {
    throw HarnessError("the window's box " + std::to_string(box.width) + " x " + std::to_string(box.height) + " at (" +
                       std::to_string(box.x) + "," + std::to_string(box.y) + ") reaches beyond its output " +
                       at.output);
  }
  std::optional<Image> image = copyOutput(at.output, box, false, Clock::now() + defaultTimeout);
  if (!image && !owner_.running()) throw HarnessError("the viewer ended while its picture was read back");
  if (!image) throw HarnessError("no screen copy within " + milliseconds(defaultTimeout));
  return outputPixels ? std::move(*image) : windowPixels(*image, box.x, box.y, box.width, box.height, at.scale);
}

void WaylandWindow::focus() { ipc_.run(criteria() + "focus"); }

// The new keyboard comes before the old one goes, as a second keyboard plugged in before the first is
// pulled out: the seat always has one, and the client keeps its wl_keyboard and is sent the new keymap.
void WaylandWindow::switchLayout(const std::string& layout) {
  for (const std::uint32_t code : keysDown_) {
    zwp_virtual_keyboard_v1_key(keyboard_, 0, code, WL_KEYBOARD_KEY_STATE_RELEASED);
  }
  keysDown_.clear();
  keymap_ = std::make_unique<Keymap>(layout);
  zwp_virtual_keyboard_v1* const old = keyboard_;
  keyboard_ = addKeyboard();
  zwp_virtual_keyboard_v1_destroy(old);
  wl_display_roundtrip(display_);
  check("taking the old virtual keyboard away");
  // sway names each keyboard's layout by the keymap it was given (xkb's description, "German").
  const std::string expected = xkb_keymap_layout_get_name(keymap_->keymap, 0);
  std::string seen;
  for (const nlohmann::json& input : ipc_.inputs()) {
    if (input.value("type", "") != "keyboard") continue;
    const std::string name = input.value("xkb_active_layout_name", "");
    if (name == expected) return;
    seen += " '" + name + "'";
  }
  throw HarnessError("sway has no keyboard of layout '" + expected + "' after the switch; its keyboards:" + seen);
}

void WaylandWindow::sendKey(unsigned long keysym, bool press) {
  const std::uint32_t code = keymap_->evdevCodeFor(keysym);
  // GLFW's Wayland backend drops no press, but the viewer reads its events once a frame: thousands
  // of keys at once, faster than any keyboard types, fill sway's buffer for it, and sway then drops
  // the viewer's connection (it ends). Paced, presses go out at most one a millisecond, as from a
  // keyboard polled at 1 kHz.
  if (press) pacer_.pace();
  const auto time = std::chrono::duration_cast<Milliseconds>(Clock::now() - start_).count();
  zwp_virtual_keyboard_v1_key(keyboard_, static_cast<std::uint32_t>(time), code,
                              press ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  if (press) {
    keysDown_.insert(code);
  } else {
    keysDown_.erase(code);
  }
  // The compositor takes a virtual keyboard's modifier state from its client, as a keyboard's
  // driver would report it after the key.
  xkb_state_update_key(state_, code + 8, press ? XKB_KEY_DOWN : XKB_KEY_UP);
  const std::uint32_t modifiers[4] = {xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                                      xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                                      xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                                      xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE)};
  if (!std::equal(modifiers, modifiers + 4, modifiersSent_)) {
    zwp_virtual_keyboard_v1_modifiers(keyboard_, modifiers[0], modifiers[1], modifiers[2], modifiers[3]);
    std::copy(modifiers, modifiers + 4, modifiersSent_);
  }
  flushFully(display_);
  check("sending a key");
}

void WaylandWindow::flush() {
  wl_display_roundtrip(display_);
  check("sending input");
}

PressCount WaylandWindow::holdKey(unsigned long keysym, int repeats, Milliseconds timeout) {
  // GLFW repeats after the delay and then once an interval, from the time it reads the press to the
  // time it reads the release; the picture then tells how many presses it took.
  const Milliseconds interval(1000 / repeatRateHz);
  const Milliseconds hold =
      std::min(timeout, Milliseconds(repeatDelayMs) + std::max(repeats - 1, 0) * interval + lateRead);
  // The rate reaches the viewer's keyboard before the press: the command has been carried out
  // when sway answers, and the press follows on a connection of its own.
  ipc_.run("input type:keyboard repeat_rate " + std::to_string(repeatRateHz));
  sendKey(keysym, true);
  flush();
  const auto pressed = Clock::now();
  std::this_thread::sleep_until(pressed + hold);
  sendKey(keysym, false);
  flush();
  const auto held = std::chrono::duration_cast<Milliseconds>(Clock::now() - pressed);
  ipc_.run("input type:keyboard repeat_rate 0");
  // A press read late only lowers the count; a release read late raises it, by the repeats of as
  // long again as the hold, and of lateRelease.
  const long long mostHeld = 2 * held.count() + lateRelease.count() - repeatDelayMs;
  const int most = 1 + static_cast<int>(std::max<long long>(mostHeld, 0) / interval.count()) + 1;
  return {1, std::max(most, repeats + 1)};
}

void WaylandWindow::resize(int width, int height, Milliseconds timeout) {
  // sway keeps a floating window's centre; moved back to the corner, the window stays on the output.
  const Box output = placement().outputBox;
  ipc_.run(criteria() + "resize set " + std::to_string(width) + " " + std::to_string(height) +
           ", move absolute position " + std::to_string(output.x) + " " + std::to_string(output.y));
  const auto deadline = Clock::now() + timeout;
  while (true) {
    const Placement at = placement();
    if (at.window.width == width && at.window.height == height && showsWhole(at, deadline) && keepsBox(at, deadline))
      return;
    if (Clock::now() >= deadline) {
      throw HarnessError("the window did not take the size " + std::to_string(width) + " x " + std::to_string(height) +
                         " within " + milliseconds(timeout));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void WaylandWindow::moveToOutput(const std::string& output, Milliseconds timeout) {
  // A floating window goes to the workspace shown on that output; at its top-left corner every size
  // up to the output's own is seen whole.
  ipc_.run(criteria() + "move container to output " + output);
  const Placement moved = placement();
  if (moved.output != output) throw HarnessError("sway left the window on " + moved.output + ", not on " + output);
  ipc_.run(criteria() + "move absolute position " + std::to_string(moved.outputBox.x) + " " +
           std::to_string(moved.outputBox.y));
  waitFrames(1, timeout);
}

WindowSize WaylandWindow::screenSize() {
  const Box output = placement().outputBox;
  return {output.width, output.height};
}

bool WaylandWindow::showsWhole(const Placement& at, Clock::time_point deadline) {
  // The compositor shows the new box once the viewer has drawn at its size: then the viewer's
  // picture reaches its corners and no farther (where the output goes on beyond them).
  const Box& window = at.window;
  const int right = window.x + window.width < at.outputBox.width ? 1 : 0;
  const int below = window.y + window.height < at.outputBox.height ? 1 : 0;
  const Box box{window.x, window.y, window.width + right, window.height + below};
  const std::optional<Image> copy = copyOutput(at.output, box, false, deadline);
  if (!copy) return false;
  const Image seen = windowPixels(*copy, box.x, box.y, box.width, box.height, at.scale);
  const int width = window.width, height = window.height;
  for (const auto& [x, y] : {std::pair{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}}) {
    if (seen.at(x, y) == outputBackground) return false;
  }
  if (right && seen.at(width, 0) != outputBackground) return false;
  if (below && seen.at(0, height) != outputBackground) return false;
  return true;
}

bool WaylandWindow::keepsBox(const Placement& at, Clock::time_point deadline) {
  // sway waits a moment for the viewer's answer to a new size and then shows the new box with the
  // viewer's last picture cut to it, which passes for the picture at that size when the viewer is
  // slow (under valgrind). The answer comes later, with the size it was asked for then; sway takes
  // a size a floating window commits for a resize of the window's own and asks the viewer for it
  // again, so that a resize sent meanwhile is undone and never comes. The viewer reads its events
  // after each frame: the second frame it draws from now is drawn after the answer at the latest.
  waitFrames(2, std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()));
  const Placement now = placement();
  return now.window.x == at.window.x && now.window.y == at.window.y && now.window.width == at.window.width &&
         now.window.height == at.window.height && showsWhole(now, deadline);
}

std::vector<WindowSize> WaylandWindow::resizeBurst(const std::vector<WindowSize>& sizes, Milliseconds timeout) {
  // One command each, so that each becomes a configure of its own rather than one for them all;
  // each moved back to the output's corner, as resize does.
  const Box output = placement().outputBox;
  const std::string corner = std::to_string(output.x) + " " + std::to_string(output.y);
  for (const WindowSize& size : sizes) {
    ipc_.run(criteria() + "resize set " + std::to_string(size.width) + " " + std::to_string(size.height) +
             ", move absolute position " + corner);
  }
  // sway's tree has the last size at once, clamped to its limits; the viewer may then raise it to
  // its own least size, which sway takes on. Whichever the window ends with is the one shown whole.
  const auto deadline = Clock::now() + timeout;
  while (true) {
    const Placement at = placement();
    if (showsWhole(at, deadline) && keepsBox(at, deadline)) return {{at.window.width, at.window.height}};
    if (Clock::now() >= deadline) {
      throw HarnessError("the window did not settle after a burst of " + std::to_string(sizes.size()) +
                         " resizes within " + milliseconds(timeout));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool WaylandWindow::setOutputScale(double scale) {
  openSwayDesk()->setScale(placement().output, scale, SwayDesk::Keep::mode);
  // The viewer hears of the scale from sway and draws at it.
  waitFrames(3, defaultTimeout);
  return true;
}

void WaylandWindow::minimiseAndRestore(Milliseconds timeout) {
  ipc_.run(criteria() + "move scratchpad");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // Shown again, the window comes back focused, at the centre of the output shown focused; moved
  // to that output's corner, it is seen whole again.
  ipc_.run(criteria() + "scratchpad show");
  const Box output = placement().outputBox;
  ipc_.run(criteria() + "move absolute position " + std::to_string(output.x) + " " + std::to_string(output.y));
  waitFrames(2, timeout);
}

// sway's kill sends xdg_toplevel.close, as a title bar's close button does.
void WaylandWindow::requestClose() { ipc_.run(criteria() + "kill"); }

void WaylandWindow::waitFrames(int count, Milliseconds timeout) {
  // Each copy after damage stands for at least one repaint of the output since the previous one;
  // only the viewer draws on it. A one-pixel box keeps the copies cheap.
  const auto deadline = Clock::now() + timeout;
  const Placement at = placement();
  for (int i = 0; i < count; ++i) {
    if (!owner_.running()) throw HarnessError("the viewer ended while frames were awaited");
    if (!copyOutput(at.output, {at.window.x, at.window.y, 1, 1}, true, deadline)) {
      if (!owner_.running()) throw HarnessError("the viewer ended while frames were awaited");
      throw HarnessError("the viewer drew " + std::to_string(i) + " of " + std::to_string(count) + " frames within " +
                         milliseconds(timeout));
    }
    frames_ += 1.0;
  }
}

}  // namespace

std::unique_ptr<WindowBackend> openWaylandWindow(ViewerProcess& owner, const std::string& title, Milliseconds timeout) {
  return std::make_unique<WaylandWindow>(owner, title, timeout);
}

}  // namespace e2e
