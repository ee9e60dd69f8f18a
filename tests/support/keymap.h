// A whole keymap of one xkb layout, as a real keyboard with that layout has: keysyms name keys by
// position. (A keymap of only the keys to be typed, such as wtype sends, puts them on keycodes from
// 9 up, where GLFW, which reads keys by position, finds evdev's first key: ESC, and the viewer quits.)
// The Wayland sides of the harness type with it, each through its compositor's own keyboard.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <string>

namespace e2e {

struct Keymap {
  std::string layout;
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;

  explicit Keymap(std::string name);
  ~Keymap();
  Keymap(const Keymap&) = delete;
  Keymap& operator=(const Keymap&) = delete;

  // The evdev code of the key that gives `keysym` unshifted, or else with Shift.
  std::uint32_t evdevCodeFor(unsigned long keysym) const;
};

}  // namespace e2e
