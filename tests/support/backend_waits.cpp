// The waits, the window search and the key pacing the window backends share (backend_waits.h).
#include "tests/support/backend_waits.h"

#include <optional>
#include <thread>

namespace e2e {

std::string milliseconds(Milliseconds timeout) { return std::to_string(timeout.count()) + " ms"; }

void pollUntil(ViewerProcess& viewer, Milliseconds timeout, Milliseconds every, const std::function<bool()>& done,
               const std::function<std::string()>& ended, const std::function<std::string()>& late) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (!viewer.running()) throw HarnessError(ended());
    if (Clock::now() >= deadline) throw HarnessError(late());
    std::this_thread::sleep_for(every);
  }
}

void findViewerWindow(ViewerProcess& viewer, const std::string& title, Milliseconds timeout,
                      const std::function<bool(std::string& seen)>& look) {
  std::string seen;
  pollUntil(
      viewer, timeout, Milliseconds(5),
      [&] {
        seen.clear();
        return look(seen);
      },
      [&] {
        // How it ended tells its own exit (1 with a message) from a death by a signal (128 + its number)
        // or a wrapper, such as wine's loader, that gave up before the viewer ran.
        const std::optional<int> status = viewer.tryWaitExit(Milliseconds(0));
        return "the viewer ended (status " + (status ? std::to_string(*status) : std::string("unknown")) +
               ") before showing its window; stderr: " + viewer.standardError();
      },
      [&] {
        return "no window titled '" + title + "' of pid " + std::to_string(viewer.pid()) + " within " +
               milliseconds(timeout) + "; its windows:" + (seen.empty() ? " none" : seen);
      });
}

void KeyPacer::wait() const {
  if (on_) std::this_thread::sleep_until(last_ + spacing_);
}

void KeyPacer::pressed() {
  if (on_) last_ = Clock::now();
}

}  // namespace e2e
