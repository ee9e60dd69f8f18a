// The calls of gnome_shell.h through GDBus, each synchronous and bounded.
#include "tests/support/gnome_shell.h"

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace e2e {

namespace {
using Clock = std::chrono::steady_clock;

// Bounds each D-Bus call by itself, not a whole operation: one that makes several calls can take
// several times as long.
constexpr int callTimeoutMs = 10000;

// Frees a GError or a GVariant when it goes out of scope.
struct ErrorHolder {
  // Stays null unless a GLib call fails and fills it in, hence the fallback text in message().
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error) g_error_free(error);
  }
  std::string message() const { return error ? error->message : "no reason given"; }
};
// Owns one reference to a value. An unnamed holder around a call releases a reply that nobody
// reads at the end of the statement; a named one must outlive every string or array borrowed from
// its value.
struct VariantHolder {
  GVariant* value = nullptr;
  ~VariantHolder() {
    if (value) g_variant_unref(value);
  }
};
}  // namespace

// Keeps the GLib types out of the header, and owns the reference to the connection that the
// constructor obtains.
struct GnomeShell::Bus {
  GDBusConnection* connection = nullptr;
  ~Bus() {
    if (connection) g_object_unref(connection);
  }

  // One method call and its reply, which must have `replyType`; `parameters` is consumed.
  GVariant* call(const char* destination, const std::string& path, const char* interface, const char* method,
                 GVariant* parameters, const char* replyType) {
    ErrorHolder error;
    // With a null `replyType` a reply of any shape is accepted; otherwise a mismatch is reported
    // as an error, just like a timeout or a refusal by the other side.
    GVariant* reply = g_dbus_connection_call_sync(connection, destination, path.c_str(), interface, method, parameters,
                                                  replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &error.error);
    if (!reply) {
      throw HarnessError(std::string("the D-Bus call ") + interface + "." + method + " failed: " + error.message());
    }
    // The caller owns this reference and has to put it in a VariantHolder.
    return reply;
  }
};

GnomeShell::GnomeShell() : bus_(std::make_unique<Bus>()) {
  ErrorHolder error;
  bus_->connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error.error);
  // Throwing here skips ~GnomeShell, but bus_ is already built and is destroyed, with a null
  // connection that ~Bus passes over.
  if (!bus_->connection) {
    throw HarnessError("no session bus to reach gnome-shell on (run the test under tests/with-gnome.sh): " +
                       error.message());
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // The process id keeps test processes that run side by side from overwriting each other's
  // picture. Within one process each screenshot asks for the same path again.
  screenshotPath_ = std::string(runtime ? runtime : "/tmp") + "/quellmoor-e2e-" + std::to_string(::getpid()) + ".png";
}

GnomeShell::~GnomeShell() {
  // Empty if no key was ever sent, and then there is no session to stop. The HarnessError of a
  // failed Stop is caught because an exception leaving a destructor would end the program.
  if (!remoteSession_.empty()) {
    try {
      VariantHolder{bus_->call("org.gnome.Mutter.RemoteDesktop", remoteSession_,
                               "org.gnome.Mutter.RemoteDesktop.Session", "Stop", nullptr, nullptr)};
    } catch (const HarnessError&) {
      // The shell may have gone first; the session goes with this connection anyway.
    }
  }
  std::remove(screenshotPath_.c_str());
}

std::string GnomeShell::eval(const std::string& script) {
  VariantHolder reply{bus_->call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                                 g_variant_new("(s)", script.c_str()), "(bs)")};
  gboolean success = FALSE;
  const char* result = nullptr;
  // "&s" borrows the string from the reply instead of copying it; the std::string returned below
  // is made before the holder releases the reply.
  g_variant_get(reply.value, "(b&s)", &success, &result);
  if (!success) {
    throw HarnessError("gnome-shell's Eval failed (is unsafe mode on? tests/with-gnome.sh sets it): " +
                       std::string(result) + "\nin: " + script);
  }
  return result;
}

Image GnomeShell::screenshot(int x, int y, int width, int height) {
  VariantHolder reply{bus_->call(
      "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot", "ScreenshotArea",
      g_variant_new("(iiiibs)", x, y, width, height, FALSE, screenshotPath_.c_str()), "(bs)")};
  gboolean success = FALSE;
  const char* written = nullptr;
  g_variant_get(reply.value, "(b&s)", &success, &written);
  if (!success) {
    throw HarnessError("gnome-shell took no screenshot of " + std::to_string(width) + " x " + std::to_string(height) +
                       " at (" + std::to_string(x) + "," + std::to_string(y) + ")");
  }
  // Loads from the path the shell reports having written, which need not be spelled like the one
  // requested.
  return loadPicture(written);
}

void GnomeShell::sendKeysym(unsigned long keysym, bool press) {
  if (remoteSession_.empty()) {
    VariantHolder created{bus_->call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                     "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr, "(o)")};
    const char* path = nullptr;
    g_variant_get(created.value, "(&o)", &path);
    // Copied because `path` points into `created`, which is released at the end of this block.
    const std::string session = path;
    VariantHolder{bus_->call("org.gnome.Mutter.RemoteDesktop", session, "org.gnome.Mutter.RemoteDesktop.Session",
                             "Start", nullptr, nullptr)};
    // Stored only once Start has succeeded: after a failure the member is still empty, so the next
    // key creates a new session and the destructor has none to stop.
    remoteSession_ = session;
  }
  // The cast matters: g_variant_new takes variable arguments and reads exactly 32 bits for "u",
  // while unsigned long is 64 bits wide on 64-bit Linux.
  VariantHolder{bus_->call("org.gnome.Mutter.RemoteDesktop", remoteSession_, "org.gnome.Mutter.RemoteDesktop.Session",
                           "NotifyKeyboardKeysym",
                           g_variant_new("(ub)", static_cast<guint32>(keysym), press ? TRUE : FALSE), nullptr)};
}

// Reads the current configuration, checks that the mode in use offers `scale`, applies the same
// mode with it, then polls the shell. A scale that is not offered throws before anything is
// changed.
void GnomeShell::setMonitorScale(double scale, Milliseconds timeout) {
  // GetCurrentState: (serial, monitors, logical monitors, properties); each monitor
  // ((connector, vendor, product, serial), modes, properties), each mode
  // (id, width, height, refresh, preferred scale, supported scales, properties).
  VariantHolder state{bus_->call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                                 "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr, nullptr)};
  // Identifies the configuration just read and is handed back with the new one, so that mutter can
  // refuse a request based on an outdated state.
  guint32 serial = 0;
  g_variant_get_child(state.value, 0, "u", &serial);
  VariantHolder monitorList{g_variant_get_child_value(state.value, 1)};
  // The request built below lists a single monitor, and the final poll asks about index 0, so both
  // rely on there being exactly one.
  if (g_variant_n_children(monitorList.value) != 1) {
    throw HarnessError("gnome-shell has " + std::to_string(g_variant_n_children(monitorList.value)) +
                       " monitors; tests/with-gnome.sh starts one");
  }
  VariantHolder monitor{g_variant_get_child_value(monitorList.value, 0)};
  VariantHolder spec{g_variant_get_child_value(monitor.value, 0)};
  const char* connector = nullptr;
  // `connector` is borrowed from `spec`, which therefore lives until the function returns; the
  // null pointers skip the other three strings.
  g_variant_get(spec.value, "(&s&s&s&s)", &connector, nullptr, nullptr, nullptr);
  VariantHolder modes{g_variant_get_child_value(monitor.value, 1)};
  std::string currentMode;
  bool supported = false;
  for (gsize i = 0; i < g_variant_n_children(modes.value); ++i) {
    VariantHolder mode{g_variant_get_child_value(modes.value, i)};
    VariantHolder properties{g_variant_get_child_value(mode.value, 6)};
    gboolean current = FALSE;
    // A mode without the property counts as not current, as the lookup then returns false.
    if (!g_variant_lookup(properties.value, "is-current", "b", &current) || !current) continue;
    const char* id = nullptr;
    g_variant_get_child(mode.value, 0, "&s", &id);
    currentMode = id;
    VariantHolder scales{g_variant_get_child_value(mode.value, 5)};
    gsize count = 0;
    const double* offered = static_cast<const double*>(g_variant_get_fixed_array(scales.value, &count, sizeof(double)));
    // The tolerance absorbs floating-point noise only: 1.3333 does not match an offered
    // 1.33333333, which is about 0.00003 away.
    for (gsize s = 0; s < count; ++s) supported = supported || std::abs(offered[s] - scale) < 1e-6;
  }
  // Tested before `supported`, which is also false when no mode is current and would give a
  // misleading message.
  if (currentMode.empty()) throw HarnessError("gnome-shell's monitor " + std::string(connector) + " has no mode on");
  if (!supported) {
    throw HarnessError("gnome-shell offers no scale " + std::to_string(scale) + " for monitor " + connector +
                       " in mode " + currentMode);
  }

  // Applied for this session only (method 1, temporary), so that no prompt to keep it comes up.
  GVariantBuilder monitorsOn;
  g_variant_builder_init(&monitorsOn, G_VARIANT_TYPE("a(ssa{sv})"));
  // "@a{sv}" takes a finished value, here an empty dictionary: no extra properties are set for the
  // monitor.
  g_variant_builder_add(&monitorsOn, "(ss@a{sv})", connector, currentMode.c_str(),
                        g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
  GVariantBuilder logical;
  g_variant_builder_init(&logical, G_VARIANT_TYPE("a(iiduba(ssa{sv}))"));
  // One logical monitor at the origin, untransformed and primary. Passing a builder for the inner
  // array ends it and takes its contents, so `monitorsOn` needs no separate clean-up; `logical` is
  // consumed the same way below.
  g_variant_builder_add(&logical, "(iiduba(ssa{sv}))", 0, 0, scale, 0u, TRUE, &monitorsOn);
  VariantHolder{bus_->call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                           "org.gnome.Mutter.DisplayConfig", "ApplyMonitorsConfig",
                           g_variant_new("(uua(iiduba(ssa{sv}))@a{sv})", serial, 1u, &logical,
                                         g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                           nullptr)};

  // The time starts once the configuration call has returned, so `timeout` covers only the wait
  // for the shell to show the scale.
  const auto deadline = Clock::now() + timeout;
  const std::string shown = "global.display.get_monitor_scale(0) === " + std::to_string(scale);
  // Eval answers in JSON, so a true comparison arrives as the text "true". It is evaluated before
  // the deadline is looked at, so a scale already shown succeeds even with a zero timeout.
  while (eval(shown) != "true") {
    if (Clock::now() >= deadline) {
      throw HarnessError("gnome-shell did not show the scale " + std::to_string(scale) + " within " +
                         std::to_string(timeout.count()) + " ms");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace e2e
