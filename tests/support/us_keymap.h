// The US keymap, as a real keyboard with that layout would have: keysyms name keys by position.
// The Wayland sides of the harness type with it, each through its compositor's own keyboard.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>

namespace e2e {

struct UsKeymap {
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;

  UsKeymap();
  ~UsKeymap();
  UsKeymap(const UsKeymap&) = delete;
  UsKeymap& operator=(const UsKeymap&) = delete;

  // The evdev code of the key that gives `keysym` unshifted, or else with Shift.
  std::uint32_t evdevCodeFor(unsigned long keysym) const;
};

}  // namespace e2e
