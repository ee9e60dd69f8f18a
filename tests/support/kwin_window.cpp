// The Wayland side of the harness under KWin: keys typed through KWin's fake input protocol on a
// connection of the harness's own, the window found, sized, minimised and closed by scripts run in
// KWin (kwin_desk.h), and its frames counted as KWin's scripting reports the window damaged. KWin's
// virtual output here composites on the CPU and offers no copy of its picture: there is no capture.
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string_view>
#include <thread>

#include "fake-input-client-protocol.h"
#include "tests/support/backend_waits.h"
#include "tests/support/keymap.h"
#include "tests/support/kwin_desk.h"
#include "tests/support/wayland_flush.h"
#include "tests/support/window_backend.h"

namespace e2e {

namespace {

// The first word of the line the frame script prints for each damage of the window.
constexpr const char* frameWord = "quellmoor-e2e-frame";

void registryGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                    std::uint32_t version) {
  // keyboard_key came with version 4, destroy with 5.
  if (std::string_view(interface) == org_kde_kwin_fake_input_interface.name && version >= 4) {
    *static_cast<org_kde_kwin_fake_input**>(data) = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, std::min(version, 5u)));
  }
}
void registryGlobalRemove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener registryListener{registryGlobal, registryGlobalRemove};

WindowSize sizeOf(const nlohmann::json& rect) {
  return {static_cast<int>(std::lround(rect.at("width").get<double>())),
          static_cast<int>(std::lround(rect.at("height").get<double>()))};
}

class KWinWindow final : public WindowBackend {
 public:
  KWinWindow(ViewerProcess& owner, const std::string& title, Milliseconds timeout);
  ~KWinWindow() override;
  KWinWindow(const KWinWindow&) = delete;
  KWinWindow& operator=(const KWinWindow&) = delete;

  std::vector<std::pair<std::string, std::string>> titles() override;
  ProgramIdentity programIdentity() override;
  WindowSize size() override;
  Image capture(int, int, int, int) override;
  bool showsPicture() const override { return false; }
  void focus() override;
  void sendKey(unsigned long keysym, bool press) override;
  void setKeyPacing(bool on) override { pacer_.setOn(on); }
  void flush() override;
  PressCount holdKey(unsigned long keysym, int repeats, Milliseconds timeout) override;
  void resize(int width, int height, Milliseconds timeout) override;
  std::vector<WindowSize> resizeBurst(const std::vector<WindowSize>& sizes, Milliseconds timeout) override;
  WindowSize screenSize() override;
  bool setOutputScale(double scale) override;
  void minimiseAndRestore(Milliseconds timeout) override;
  void requestClose() override;
  void minimise(Milliseconds timeout) override;
  void restore(Milliseconds timeout) override;
  double framesSeen() override { return static_cast<double>(desk_.printed(frameWord)); }
  void waitFrames(int count, Milliseconds timeout) override;

 private:
  // A script's body with `w` bound to the viewer's window (null once it is gone).
  nlohmann::json onWindow(const std::string& body);
  void askFrame(int width, int height);
  void waitFor(const std::function<bool()>& done, Milliseconds timeout, const std::string& what);
  void check(const char* what);

  ViewerProcess& owner_;
  KWinDesk desk_;
  Keymap us_{"us"};
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  org_kde_kwin_fake_input* input_ = nullptr;
  std::string id_;       // KWin's internalId of the window
  std::string watcher_;  // the script that prints a line for each of its frames
  std::set<std::uint32_t> keysDown_;
  KeyPacer pacer_;
};

KWinWindow::KWinWindow(ViewerProcess& owner, const std::string& title, Milliseconds timeout) : owner_(owner) {
  display_ = wl_display_connect(nullptr);
  if (!display_) throw HarnessError("cannot connect to the Wayland display (run the test under tests/with-kwin.sh)");
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &registryListener, &input_);
  wl_display_roundtrip(display_);
  if (!input_)
    throw HarnessError("KWin offers no org_kde_kwin_fake_input version 4 (KWIN_WAYLAND_NO_PERMISSION_CHECKS?)");
  org_kde_kwin_fake_input_authenticate(input_, "quellmoor end-to-end tests", "typing the tests' keys");
  wl_display_roundtrip(display_);
  check("asking for fake input");

  // A native Wayland window: with-kwin.sh's KWin has no Xwayland.
  findViewerWindow(owner_, title, timeout, [&](std::string& seen) {
    const nlohmann::json windows =
        desk_.evaluate("return workspace.windowList().filter(w => w.pid === " + std::to_string(owner_.pid()) +
                       ").map(w => ({id: String(w.internalId), caption: w.caption}));");
    for (const nlohmann::json& window : windows) {
      seen += " '" + window.at("caption").get<std::string>() + "'";
      if (window.at("caption").get<std::string>() == title) id_ = window.at("id").get<std::string>();
    }
    return !id_.empty();
  });
  watcher_ = "quellmoor_e2e_frames_" + std::to_string(owner_.pid());
  desk_.start(watcher_,
              "const w = workspace.windowList().find(w => String(w.internalId) === " + nlohmann::json(id_).dump() +
                  ");\nif (w) w.damaged.connect(() => print(\"" + frameWord + "\"));\n");
  focus();
}

KWinWindow::~KWinWindow() {
  for (const std::uint32_t code : keysDown_) {
    org_kde_kwin_fake_input_keyboard_key(input_, code, WL_KEYBOARD_KEY_STATE_RELEASED);
  }
  try {
    if (!watcher_.empty()) desk_.unload(watcher_);
  } catch (const HarnessError&) {
    // KWin may be gone already; nothing is left to unload then.
  }
  if (input_ && org_kde_kwin_fake_input_get_version(input_) >= 5) {
    org_kde_kwin_fake_input_destroy(input_);
  } else if (input_) {
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(input_));
  }
  wl_display_roundtrip(display_);
  wl_display_disconnect(display_);
}

void KWinWindow::check(const char* what) {
  if (const int error = wl_display_get_error(display_)) {
    throw HarnessError(std::string("the Wayland connection failed while ") + what + ": " + std::strerror(error));
  }
}

nlohmann::json KWinWindow::onWindow(const std::string& body) {
  return desk_.evaluate("const w = workspace.windowList().find(w => String(w.internalId) === " +
                        nlohmann::json(id_).dump() + ");\nif (!w) return null;\n" + body);
}

void KWinWindow::waitFor(const std::function<bool()>& done, Milliseconds timeout, const std::string& what) {
  pollUntil(
      owner_, timeout, Milliseconds(5), done, [&] { return "the viewer ended while waiting for " + what; },
      [&] { return what + " did not come within " + milliseconds(timeout); });
}

std::vector<std::pair<std::string, std::string>> KWinWindow::titles() {
  const nlohmann::json caption = onWindow("return w.caption;");
  if (caption.is_null()) throw HarnessError("the viewer's window is gone from KWin's list");
  return {{"KWin caption", caption.get<std::string>()}};
}

ProgramIdentity KWinWindow::programIdentity() {
  const nlohmann::json name = onWindow("return w.desktopFileName;");
  if (name.is_null()) throw HarnessError("the viewer's window is gone from KWin's list");
  return {{{"KWin desktopFileName", name.get<std::string>()}}, {}, {}};
}

// The window's own surface, without the title bar GLFW draws beside it (KWin here has no decoration
// of its own to offer, so GLFW's fall-back one frames the window).
WindowSize KWinWindow::size() {
  const nlohmann::json box = onWindow("return w.bufferGeometry;");
  if (box.is_null()) throw HarnessError("the viewer's window is gone from KWin's list");
  return sizeOf(box);
}

Image KWinWindow::capture(int, int, int, int) {
  throw HarnessError(
      "KWin's virtual output composites on the CPU here and offers no copy of its picture: "
      "check what the viewer sent instead (sent_calls.h)");
}

void KWinWindow::focus() { onWindow("workspace.activeWindow = w;"); }

void KWinWindow::sendKey(unsigned long keysym, bool press) {
  const std::uint32_t code = us_.evdevCodeFor(keysym);
  // As under sway (wayland_window.cpp): presses at most one a millisecond, as from a keyboard polled
  // at 1 kHz, so that a long run of them cannot overrun the viewer's connection. KWin's own keymap
  // (US, with-kwin.sh's settings being empty) turns the codes into keysyms and keeps the modifiers.
  if (press) pacer_.pace();
  org_kde_kwin_fake_input_keyboard_key(input_, code,
                                       press ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  if (press) {
    keysDown_.insert(code);
  } else {
    keysDown_.erase(code);
  }
  flushFully(display_);
  check("sending a key");
}

void KWinWindow::flush() {
  wl_display_roundtrip(display_);
  check("sending input");
}

PressCount KWinWindow::holdKey(unsigned long, int, Milliseconds) {
  throw HarnessError(
      "held keys are not driven under KWin: its key repeat is the client's, and no picture tells "
      "how many presses it gave");
}

void KWinWindow::askFrame(int width, int height) {
  // KWin sizes the frame: the window's own size plus what GLFW's title bar adds to it. At its
  // output's top-left corner, as under sway, every size up to the output's own is seen whole.
  onWindow(
      "const f = w.frameGeometry, b = w.bufferGeometry, o = w.output.geometry;\n"
      "w.frameGeometry = {x: o.x, y: o.y, width: " +
      std::to_string(width) + " + f.width - b.width, height: " + std::to_string(height) + " + f.height - b.height};");
}

void KWinWindow::resize(int width, int height, Milliseconds timeout) {
  askFrame(width, height);
  // The surface takes the size once the viewer has drawn at it.
  const WindowSize asked{width, height};
  waitFor([&] { return size() == asked; }, timeout,
          "the size " + std::to_string(width) + " x " + std::to_string(height));
  waitFrames(1, timeout);
}

std::vector<WindowSize> KWinWindow::resizeBurst(const std::vector<WindowSize>& sizes, Milliseconds timeout) {
  for (const WindowSize& size : sizes) askFrame(size.width, size.height);
  if (sizes.empty()) return {};
  resize(sizes.back().width, sizes.back().height, timeout);
  return {sizes.back()};
}

WindowSize KWinWindow::screenSize() {
  const nlohmann::json box = onWindow("return w.output.geometry;");
  if (box.is_null()) throw HarnessError("the viewer's window is gone from KWin's list");
  return sizeOf(box);
}

bool KWinWindow::setOutputScale(double scale) {
  const nlohmann::json output = onWindow("return w.output.name;");
  if (output.is_null()) throw HarnessError("the viewer's window is gone from KWin's list");
  desk_.setScale(output.get<std::string>(), scale);
  waitFrames(3, defaultTimeout);
  return true;
}

void KWinWindow::minimise(Milliseconds timeout) {
  onWindow("w.minimized = true;");
  waitFor([&] { return onWindow("return w.minimized;") == true; }, timeout, "the window minimised");
}

void KWinWindow::restore(Milliseconds timeout) {
  onWindow("w.minimized = false; workspace.activeWindow = w;");
  waitFor([&] { return onWindow("return w.minimized;") == false; }, timeout, "the window restored");
}

void KWinWindow::minimiseAndRestore(Milliseconds timeout) {
  minimise(timeout);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  restore(timeout);
  waitFrames(2, timeout);
}

// What the title bar's close button asks for: xdg_toplevel.close.
void KWinWindow::requestClose() { onWindow("w.closeWindow();"); }

void KWinWindow::waitFrames(int count, Milliseconds timeout) {
  flush();
  const long long target = desk_.printed(frameWord) + count;
  pollUntil(
      owner_, timeout, Milliseconds(2), [&] { return desk_.printed(frameWord) >= target; },
      [] { return std::string("the viewer ended while frames were awaited"); },
      [&] {
        const nlohmann::json state = onWindow(
            "return {frame: w.frameGeometry, buffer: w.bufferGeometry, minimized: w.minimized, "
            "output: w.output.geometry, active: workspace.activeWindow === w};");
        const nlohmann::json all =
            desk_.evaluate("return workspace.windowList().filter(w => w.pid === " + std::to_string(owner_.pid()) +
                           ").map(w => ({id: String(w.internalId), caption: w.caption, buffer: w.bufferGeometry}));");
        return "the viewer drew " + std::to_string(count - (target - desk_.printed(frameWord))) + " of " +
               std::to_string(count) + " frames within " + milliseconds(timeout) + "; KWin has its window " + id_ +
               " as " + state.dump() + ", and all of its windows as " + all.dump();
      });
}

}  // namespace

std::unique_ptr<WindowBackend> openKWinWindow(ViewerProcess& owner, const std::string& title, Milliseconds timeout) {
  return std::make_unique<KWinWindow>(owner, title, timeout);
}

}  // namespace e2e
