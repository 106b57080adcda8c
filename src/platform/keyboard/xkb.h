#pragma once
// libxkbcommon, loaded when a command first needs a keymap. Linking it
// would make the dynamic loader map it at every start-up, and most commands
// never touch the keyboard.
#include <xkbcommon/xkbcommon.h>

namespace tembro::keyboard {

// The entry points the planner and the backends use. Each is the library's
// own function, found by name.
struct Xkb {
  decltype(&xkb_context_new) context_new;
  decltype(&xkb_context_unref) context_unref;
  decltype(&xkb_keymap_new_from_names) keymap_new_from_names;
  decltype(&xkb_keymap_new_from_string) keymap_new_from_string;
  decltype(&xkb_keymap_ref) keymap_ref;
  decltype(&xkb_keymap_unref) keymap_unref;
  decltype(&xkb_keymap_min_keycode) keymap_min_keycode;
  decltype(&xkb_keymap_max_keycode) keymap_max_keycode;
  decltype(&xkb_keymap_key_by_name) keymap_key_by_name;
  decltype(&xkb_keymap_num_layouts) keymap_num_layouts;
  decltype(&xkb_keymap_num_layouts_for_key) keymap_num_layouts_for_key;
  decltype(&xkb_keymap_num_levels_for_key) keymap_num_levels_for_key;
  decltype(&xkb_keymap_key_get_syms_by_level) keymap_key_get_syms_by_level;
  decltype(&xkb_keymap_key_get_mods_for_level) keymap_key_get_mods_for_level;
  decltype(&xkb_keymap_mod_get_index) keymap_mod_get_index;
  decltype(&xkb_state_new) state_new;
  decltype(&xkb_state_unref) state_unref;
  decltype(&xkb_state_update_mask) state_update_mask;
  decltype(&xkb_state_update_key) state_update_key;
  decltype(&xkb_state_key_get_one_sym) state_key_get_one_sym;
  decltype(&xkb_state_key_get_layout) state_key_get_layout;
  decltype(&xkb_state_serialize_mods) state_serialize_mods;
  decltype(&xkb_state_serialize_layout) state_serialize_layout;
  decltype(&xkb_utf32_to_keysym) utf32_to_keysym;
  decltype(&xkb_keysym_to_utf32) keysym_to_utf32;

  // The library, loaded once per process; nullptr when it is not installed
  // or lacks one of the entry points.
  static const Xkb* get();
};

}  // namespace tembro::keyboard
