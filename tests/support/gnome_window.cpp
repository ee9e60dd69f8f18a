// The Wayland side of the harness under gnome-shell: the viewer's MetaWindow found, measured, moved,
// resized, minimised and closed through org.gnome.Shell.Eval, its picture read back through the
// Screenshot API, keys typed through mutter's RemoteDesktop API, and its frames counted as its
// surface's repaints (gnome_shell.h has the calls).
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>

#include "tests/support/backend_waits.h"
#include "tests/support/gnome_shell.h"
#include "tests/support/window_backend.h"

namespace e2e {

namespace {
// What the shell keeps for the harness: the window of an id, and for each window whose frames are
// counted, the number of times its main surface was repainted: mutter's surface actor for it says
// `repaint-scheduled` for each commit that damages it, which the viewer makes once a frame. (The
// window actor's own `damaged` counts libdecor's title bar and shadow too, subsurfaces that change
// with the focus.) The main surface's actor is the one at the window's origin, of its buffer's size.
constexpr const char* shellHelpers = R"(
global.quellmoorE2e ??= {
  frames: new Map(),
  window(id) {
    const found = global.display.list_all_windows().find(w => w.get_id() === id);
    if (!found) throw new Error('the window ' + id + ' is gone');
    return found;
  },
  count(id) {
    if (this.frames.has(id)) return;
    const w = this.window(id), b = w.get_buffer_rect();
    const surfaces = w.get_compositor_private().get_first_child().get_children();
    const main = surfaces.find(s => s.x === 0 && s.y === 0 && s.width === b.width && s.height === b.height);
    if (!main) throw new Error('no surface of the window is ' + b.width + ' x ' + b.height + ' at its origin');
    this.frames.set(id, 0);
    main.connect('repaint-scheduled', () => this.frames.set(id, this.frames.get(id) + 1));
    main.connect('destroy', () => this.frames.delete(id));
  },
};
true)";

// Where the window is, in the stage's logical coordinates: its content (the main surface's buffer,
// as the viewer draws it; libdecor's title bar lies above it, inside the frame), its frame, the work
// area of its monitor (the screen less the shell's top bar) and that monitor's scale.
struct Placement {
  int x = 0, y = 0, width = 0, height = 0;
  int frameWidth = 0, frameHeight = 0;
  int areaX = 0, areaY = 0, areaWidth = 0, areaHeight = 0;
  double scale = 1.0;
  bool minimised = false, shown = false, focused = false;
};

class GnomeWindow final : public WindowBackend {
 public:
  GnomeWindow(ViewerProcess& owner, const std::string& title, Milliseconds timeout);

  std::vector<std::pair<std::string, std::string>> titles() override;
  ProgramIdentity programIdentity() override;
  WindowSize size() override;
  Image capture(int x, int y, int width, int height) override;
  Image captureOutputPixels() override;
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
  double framesSeen() override { return static_cast<double>(frameCount()); }
  void waitFrames(int count, Milliseconds timeout) override;

 private:
  // Runs `body` with `w` bound to the viewer's MetaWindow and returns its value's JSON.
  nlohmann::json onWindow(const std::string& body);
  Placement placement();
  long long frameCount();
  // Moves the frame to the work area's top-left corner, where every size up to the area's is seen whole.
  void toCorner();
  // Waits until `done` holds of the placement, or throws with `what`.
  Placement waitFor(const std::function<bool(const Placement&)>& done, Milliseconds timeout, const std::string& what);
  std::string endedMessage(const std::string& during);

  ViewerProcess& owner_;
  GnomeShell shell_;
  long long id_ = 0;
  KeyPacer pacer_;
};

GnomeWindow::GnomeWindow(ViewerProcess& owner, const std::string& title, Milliseconds timeout) : owner_(owner) {
  const auto deadline = Clock::now() + timeout;
  shell_.eval(shellHelpers);
  // A native Wayland window (client type 0): with-gnome.sh's shell has no Xwayland.
  const std::string windows =
      "global.display.list_all_windows().filter(w => w.get_pid() === " + std::to_string(owner_.pid()) +
      ").map(w => ({id: w.get_id(), title: w.get_title(), wayland: w.get_client_type() === 0,"
      " shown: !!w.get_compositor_private()?.visible}))";
  findViewerWindow(owner_, title, timeout, [&](std::string& seen) {
    for (const nlohmann::json& w : nlohmann::json::parse(shell_.eval(windows))) {
      seen += " '" + w.value("title", "") + "'" + (w.value("wayland", false) ? "" : " (X11)");
      if (w.value("title", "") == title && w.value("wayland", false) && w.value("shown", false)) {
        id_ = w.at("id").get<long long>();
      }
    }
    return id_ != 0;
  });
  shell_.eval("global.quellmoorE2e.count(" + std::to_string(id_) + ")");
  toCorner();
  focus();
  // The first key of the RemoteDesktop session's keyboard brings the viewer a keymap anew, and keys
  // it reads before it has taken that keymap are lost (the first of ten arrows or so, measured): a
  // Shift tap, which the viewer ignores, goes first, and the viewer takes the keymap in the frames
  // that follow.
  shell_.sendKeysym(XK_Shift_L, true);
  shell_.sendKeysym(XK_Shift_L, false);
  waitFrames(3, std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()));
}

std::string GnomeWindow::endedMessage(const std::string& during) {
  return "the viewer ended " + during + "; stderr: " + owner_.standardError();
}

nlohmann::json GnomeWindow::onWindow(const std::string& body) {
  const std::string result =
      shell_.eval("(() => { const w = global.quellmoorE2e.window(" + std::to_string(id_) + "); " + body + " })()");
  return result.empty() ? nlohmann::json() : nlohmann::json::parse(result);
}

Placement GnomeWindow::placement() {
  const nlohmann::json p = onWindow(
      "const b = w.get_buffer_rect(), f = w.get_frame_rect(), m = w.get_monitor();"
      " const a = w.get_work_area_for_monitor(m), actor = w.get_compositor_private();"
      " return [b.x, b.y, b.width, b.height, f.width, f.height, a.x, a.y, a.width, a.height,"
      " global.display.get_monitor_scale(m), w.minimized, !!actor?.visible, global.display.focus_window === w];");
  Placement at;
  at.x = p[0];
  at.y = p[1];
  at.width = p[2];
  at.height = p[3];
  at.frameWidth = p[4];
  at.frameHeight = p[5];
  at.areaX = p[6];
  at.areaY = p[7];
  at.areaWidth = p[8];
  at.areaHeight = p[9];
  at.scale = p[10];
  at.minimised = p[11];
  at.shown = p[12];
  at.focused = p[13];
  return at;
}

long long GnomeWindow::frameCount() {
  return std::stoll(shell_.eval("global.quellmoorE2e.frames.get(" + std::to_string(id_) + ") ?? -1"));
}

Placement GnomeWindow::waitFor(const std::function<bool(const Placement&)>& done, Milliseconds timeout,
                               const std::string& what) {
  Placement at;
  pollUntil(
      owner_, timeout, Milliseconds(2), [&] { return done(at = placement()); },
      [&] { return endedMessage("while the harness waited until " + what); },
      [&] { return "not " + what + " within " + milliseconds(timeout); });
  return at;
}

void GnomeWindow::toCorner() {
  onWindow("const a = w.get_work_area_current_monitor(); w.move_frame(true, a.x, a.y); return true;");
}

std::vector<std::pair<std::string, std::string>> GnomeWindow::titles() {
  return {{"MetaWindow title", onWindow("return w.get_title();").get<std::string>()}};
}

ProgramIdentity GnomeWindow::programIdentity() {
  // The app the shell's window tracker maps the window to, as its dash, overview and Alt+Tab show it:
  // its id and name, and the file the shell's icon theme finds for its icon at each size.
  const nlohmann::json app = onWindow(
      "const {Shell, St} = imports.gi, app = Shell.WindowTracker.get_default().get_window_app(w);"
      " const theme = new St.IconTheme(), icon = app.get_icon();"
      " return {id: app.get_id(), name: app.get_name(), icon: icon.to_string(),"
      " files: [16, 32, 48].map(size => [size, theme.lookup_by_gicon(icon, size, 0)?.get_filename() ?? null])};");
  ProgramIdentity identity;
  std::string id = app.at("id").get<std::string>();
  const std::string suffix = ".desktop";
  if (id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0) {
    id.resize(id.size() - suffix.size());
  }
  identity.ids = {{"Shell.WindowTracker's app id", id}};
  identity.names = {{"Shell.WindowTracker's app name", app.at("name").get<std::string>()}};
  std::vector<std::pair<std::string, RgbaImage>> icons;
  for (const nlohmann::json& file : app.at("files")) {
    const std::string where = "the icon theme's " + std::to_string(file[0].get<int>()) +
                              " px file for the app's icon '" + app.at("icon").get<std::string>() + "'";
    if (file[1].is_null()) throw HarnessError("the shell finds no " + where);
    const std::string path = file[1].get<std::string>();
    // Another icon than ours may be no PNG at all (the generic one is an SVG): then an empty image
    // stands for it, which no installed PNG equals.
    RgbaImage image;
    try {
      image = loadRgbaPicture(path);
    } catch (const HarnessError&) {
    }
    icons.emplace_back(where + ", " + path, std::move(image));
  }
  identity.icons = std::move(icons);
  return identity;
}

WindowSize GnomeWindow::size() {
  const Placement at = placement();
  return {at.width, at.height};
}

Image GnomeWindow::capture(int x, int y, int width, int height) {
  const Placement at = placement();
  const Image shot = shell_.screenshot(at.x + x, at.y + y, width, height);
  return windowPixels(shot, at.x + x, at.y + y, width, height, at.scale);
}

Image GnomeWindow::captureOutputPixels() {
  const Placement at = placement();
  return shell_.screenshot(at.x, at.y, at.width, at.height);
}

void GnomeWindow::focus() {
  onWindow("w.activate(global.get_current_time()); return true;");
  waitFor([](const Placement& at) { return at.focused; }, defaultTimeout, "the window had the focus");
}

void GnomeWindow::sendKey(unsigned long keysym, bool press) {
  // Paced as with-sway's keyboard is: at most one press a millisecond, as from a keyboard polled at
  // 1 kHz.
  if (press) pacer_.pace();
  shell_.sendKeysym(keysym, press);
}

void GnomeWindow::flush() {
  // Each key call returns once mutter has taken the key; a round trip to the shell after them
  // returns once its main loop, which hands them to the viewer, has run past them.
  shell_.eval("true");
}

PressCount GnomeWindow::holdKey(unsigned long, int, Milliseconds) {
  throw HarnessError("held keys are not driven under gnome-shell (tests/with-gnome.sh turns key repeat off)");
}

void GnomeWindow::resize(int width, int height, Milliseconds timeout) {
  // The frame holds libdecor's title bar as well: the content's size plus the frame's margin.
  const Placement now = placement();
  const int frameWidth = width + now.frameWidth - now.width, frameHeight = height + now.frameHeight - now.height;
  onWindow("const a = w.get_work_area_current_monitor(); w.move_resize_frame(true, a.x, a.y, " +
           std::to_string(frameWidth) + ", " + std::to_string(frameHeight) + "); return true;");
  // The buffer's rectangle is the size of the last buffer the viewer committed: drawn at that size.
  waitFor([&](const Placement& at) { return at.width == width && at.height == height; }, timeout,
          "the window had the size " + std::to_string(width) + " x " + std::to_string(height));
}

std::vector<WindowSize> GnomeWindow::resizeBurst(const std::vector<WindowSize>& sizes, Milliseconds timeout) {
  if (sizes.empty()) return {};
  const Placement now = placement();
  const int marginX = now.frameWidth - now.width, marginY = now.frameHeight - now.height;
  std::string script = "const a = w.get_work_area_current_monitor();";
  for (const WindowSize& size : sizes) {
    script += " w.move_resize_frame(true, a.x, a.y, " + std::to_string(size.width + marginX) + ", " +
              std::to_string(size.height + marginY) + ");";
  }
  onWindow(script + " return true;");
  const WindowSize last = sizes.back();
  waitFor([&](const Placement& at) { return at.width == last.width && at.height == last.height; }, timeout,
          "the window had the last size of a burst");
  return {last};
}

WindowSize GnomeWindow::screenSize() {
  const Placement at = placement();
  return {at.areaWidth - (at.frameWidth - at.width), at.areaHeight - (at.frameHeight - at.height)};
}

bool GnomeWindow::setOutputScale(double scale) {
  shell_.setMonitorScale(scale);
  toCorner();
  waitFrames(3, defaultTimeout);
  return true;
}

void GnomeWindow::minimiseAndRestore(Milliseconds timeout) {
  minimise(timeout);
  restore(timeout);
  waitFrames(2, timeout);
}

// Sends xdg_toplevel.close, as the title bar's close button does.
void GnomeWindow::requestClose() { onWindow("w.delete(global.get_current_time()); return true;"); }

void GnomeWindow::minimise(Milliseconds timeout) {
  onWindow("w.minimize(); return true;");
  waitFor([](const Placement& at) { return at.minimised && !at.shown; }, timeout, "the window was minimised");
}

void GnomeWindow::restore(Milliseconds timeout) {
  onWindow("w.unminimize(); w.activate(global.get_current_time()); return true;");
  waitFor([](const Placement& at) { return !at.minimised && at.shown && at.focused; }, timeout,
          "the window was shown again with the focus");
}

void GnomeWindow::waitFrames(int count, Milliseconds timeout) {
  flush();
  const long long from = frameCount();
  long long now = from;
  pollUntil(
      owner_, timeout, Milliseconds(2), [&] { return (now = frameCount()) >= from + count; },
      [&] { return endedMessage("while frames were awaited"); },
      [&] {
        return "the viewer drew " + std::to_string(now - from) + " of " + std::to_string(count) + " frames within " +
               milliseconds(timeout);
      });
}

}  // namespace

std::unique_ptr<WindowBackend> openGnomeWindow(ViewerProcess& owner, const std::string& title, Milliseconds timeout) {
  return std::make_unique<GnomeWindow>(owner, title, timeout);
}

}  // namespace e2e
