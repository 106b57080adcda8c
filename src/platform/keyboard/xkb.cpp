/*
 * Opens libxkbcommon at run time and fills one table of function pointers that the whole process
 * shares. Xkb::get() runs load() on its first call and keeps the answer, so a failed load is
 * remembered as well and later calls return nullptr without another try. Callers must test that
 * pointer before using a field; once it is non-null, all the fields are set.
 */
#include "platform/keyboard/xkb.h"

#include <dlfcn.h>

#include <mutex>

namespace tembro::keyboard {
namespace {

// F is deduced from the field being filled, so the cast takes its signature from the library's
// header and no type is written out here.
template <typename F>
bool find(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  return out != nullptr;
}

// Kept for the rest of the process: keymaps and states made from it may
// outlive any one caller.
const Xkb* load() {
  // RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded later.
  void* lib = dlopen("libxkbcommon.so.0", RTLD_LAZY | RTLD_LOCAL);
  if (!lib) return nullptr;
  static Xkb x;
  // The chain stops at the first name not found, leaving the later fields null.
  bool ok = find(lib, "xkb_context_new", x.context_new) && find(lib, "xkb_context_unref", x.context_unref) &&
            find(lib, "xkb_keymap_new_from_names", x.keymap_new_from_names) &&
            find(lib, "xkb_keymap_new_from_string", x.keymap_new_from_string) &&
            find(lib, "xkb_keymap_ref", x.keymap_ref) && find(lib, "xkb_keymap_unref", x.keymap_unref) &&
            find(lib, "xkb_keymap_min_keycode", x.keymap_min_keycode) &&
            find(lib, "xkb_keymap_max_keycode", x.keymap_max_keycode) &&
            find(lib, "xkb_keymap_key_by_name", x.keymap_key_by_name) &&
            find(lib, "xkb_keymap_num_layouts", x.keymap_num_layouts) &&
            find(lib, "xkb_keymap_num_layouts_for_key", x.keymap_num_layouts_for_key) &&
            find(lib, "xkb_keymap_num_levels_for_key", x.keymap_num_levels_for_key) &&
            find(lib, "xkb_keymap_key_get_syms_by_level", x.keymap_key_get_syms_by_level) &&
            find(lib, "xkb_keymap_key_get_mods_for_level", x.keymap_key_get_mods_for_level) &&
            find(lib, "xkb_keymap_mod_get_index", x.keymap_mod_get_index) &&
            find(lib, "xkb_state_new", x.state_new) && find(lib, "xkb_state_unref", x.state_unref) &&
            find(lib, "xkb_state_update_mask", x.state_update_mask) &&
            find(lib, "xkb_state_update_key", x.state_update_key) &&
            find(lib, "xkb_state_key_get_one_sym", x.state_key_get_one_sym) &&
            find(lib, "xkb_state_key_get_layout", x.state_key_get_layout) &&
            find(lib, "xkb_state_serialize_mods", x.state_serialize_mods) &&
            find(lib, "xkb_state_serialize_layout", x.state_serialize_layout) &&
            find(lib, "xkb_utf32_to_keysym", x.utf32_to_keysym) &&
            find(lib, "xkb_keysym_to_utf32", x.keysym_to_utf32);
  // Closing the library may leave the pointers already stored in x dangling. Returning nullptr
  // keeps that half-filled table out of callers' reach.
  if (!ok) {
    dlclose(lib);
    return nullptr;
  }
  return &x;
}

}  // namespace

const Xkb* Xkb::get() {
  static const Xkb* x = load();  // thread-safe once
  return x;
}

}  // namespace tembro::keyboard
