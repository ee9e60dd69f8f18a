// The keymap of keymap.h, built by xkbcommon from the evdev rules.
#include "tests/support/keymap.h"

#include <utility>

#include "tests/support/harness_error.h"

namespace e2e {

Keymap::Keymap(std::string name) : layout(std::move(name)) {
  context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!context) throw HarnessError("xkbcommon has no context");
  const xkb_rule_names names{"evdev", "pc105", layout.c_str(), "", ""};
  keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) {
    // The destructor does not run when a constructor throws, so the context has to be released
    // here or it would leak.
    xkb_context_unref(context);
    throw HarnessError("xkbcommon cannot build the keymap of layout '" + layout + "' (is xkb-data installed?)");
  }
}

Keymap::~Keymap() {
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
}

std::uint32_t Keymap::evdevCodeFor(unsigned long keysym) const {
  // Level is the outer loop, so a key giving the keysym unshifted wins over one that needs Shift,
  // whatever their keycodes. The result does not say which level matched: on a US layout `a` and
  // `A` both come from keycode 38 and return 30.
  for (const xkb_level_index_t level : {0u, 1u}) {
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
      const xkb_keysym_t* syms = nullptr;
      // The count is 0 for a key without this level, which skips the inner loop.
      const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, level, &syms);
      for (int i = 0; i < count; ++i) {
        if (syms[i] == keysym) return code - 8;  // xkb numbers keys from evdev's 0 plus 8
      }
    }
  }
  throw HarnessError("no key of the keymap of layout '" + layout + "' gives keysym " + std::to_string(keysym));
}

}  // namespace e2e
