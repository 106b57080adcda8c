#pragma once
// The keyboard planner: which key, in which layout and with which
// modifiers held, types a character in the current keymap. Shared by the
// display backends; it knows nothing of how keys are pressed or how the
// keymap reached it.
//
// A backend reads its keymap and lock state from the display server (X11:
// the XKB keymap of the core keyboard; Wayland: the seat's keymap and its
// modifiers event), makes a Planner, and for each character presses
// Stroke::key with the keys of modifierKeys(Stroke::mods) held, in group
// Stroke::group. A Step without a stroke names a keysym that no key of the
// keymap produces: the backend binds it to one of spareKeys() for as long
// as the client may still look it up.
#include <xkbcommon/xkbcommon.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tembro::keyboard {

// Rules, model, layout, variant and options: the names setxkbmap takes.
struct KeymapNames {
  std::string rules = "evdev";
  std::string model = "pc105";
  std::string layout = "us";
  std::string variant;
  std::string options;
};

// One compiled keymap (one reference to it).
class Keymap {
 public:
  // nullopt when libxkbcommon is missing or the keymap does not compile.
  static std::optional<Keymap> fromNames(const KeymapNames& names);
  // From the text form (XKB_KEYMAP_FORMAT_TEXT_V1) that Wayland compositors send.
  static std::optional<Keymap> fromString(std::string_view text);
  // Takes over one reference the caller holds; `keymap` must not be null.
  static Keymap adopt(xkb_keymap* keymap) { return Keymap(keymap); }

  ~Keymap();
  Keymap(Keymap&& other) noexcept : keymap_(other.keymap_) { other.keymap_ = nullptr; }
  Keymap& operator=(Keymap&& other) noexcept;
  Keymap(const Keymap&) = delete;
  Keymap& operator=(const Keymap&) = delete;

  xkb_keymap* get() const { return keymap_; }

 private:
  explicit Keymap(xkb_keymap* keymap) : keymap_(keymap) {}
  xkb_keymap* keymap_;
};

// The keyboard state that decides what a key types, as the server reports
// it when planning starts.
struct LockState {
  xkb_layout_index_t group = 0;   // the active (effective) layout group
  xkb_mod_mask_t lockedMods = 0;  // Caps Lock, Num Lock and other locked modifiers
};

// One press that types a keysym.
struct Stroke {
  xkb_keycode_t key = 0;
  xkb_layout_index_t group = 0;  // the group to be active while pressing; switch when it differs from LockState::group
  xkb_level_index_t level = 0;
  xkb_mod_mask_t mods = 0;       // modifier bits to hold (besides the locked ones, which stay as they are)
  xkb_keysym_t keysym = 0;
};

// One code point of a character: typed by `stroke`, or, without one, by
// `keysym` bound to a spare key.
struct Step {
  std::optional<Stroke> stroke;
  xkb_keysym_t keysym = XKB_KEY_NoSymbol;
};

class Planner {
 public:
  // The keymap must outlive the planner. Requires libxkbcommon (a Keymap
  // exists only when it is loaded).
  Planner(const Keymap& keymap, LockState state);
  ~Planner();
  Planner(const Planner&) = delete;
  Planner& operator=(const Planner&) = delete;

  // The key at the physical position that an Apple virtual key code (0 to
  // 127) names; nullopt when the code names no key or the keymap lacks it.
  std::optional<xkb_keycode_t> keyAtPosition(int appleKeyCode) const;
  // The steps that type these code points (one character), in order; a
  // code point that no keysym stands for (a lone surrogate, say) gives a
  // step with keysym NoSymbol.
  std::vector<Step> plan(std::u32string_view codePoints) const;
  // The cheapest stroke that types the keysym: the active group before the
  // others, then fewer modifiers, then the lower level; nullopt when no key
  // produces it.
  std::optional<Stroke> strokeFor(xkb_keysym_t keysym) const;
  // For each bit of `mods`, a key that holds that modifier while pressed;
  // nullopt when some bit has no such key.
  std::optional<std::vector<xkb_keycode_t>> modifierKeys(xkb_mod_mask_t mods) const;
  // The bit of a named modifier (XKB_MOD_NAME_SHIFT, "Mod4", ...); 0 when
  // the keymap has no such modifier.
  xkb_mod_mask_t modifierBit(const char* name) const;
  // Keycodes that no layout gives a symbol, highest first: where a keysym
  // that no key produces can be bound for a while. Limited to 8..255, the
  // keycodes that X11 can name.
  std::vector<xkb_keycode_t> spareKeys() const;

  // The keysym that stands for a code point: the legacy keysym where one
  // exists (U+043F is Cyrillic_pe), else the Unicode keysym. U+007F is the
  // DEL character, not the forward Delete key.
  static xkb_keysym_t keysymFor(char32_t codePoint);
  // The keysym plan() looks for to type a code point, keysymFor()'s, and the
  // one it looks for when no key has that (the Unicode keysym, where it
  // differs; some layouts give a character that although a legacy one
  // exists), else NoSymbol.
  static std::pair<xkb_keysym_t, xkb_keysym_t> keysymsSought(char32_t codePoint);

 private:
  struct Place {
    xkb_keycode_t key;
    xkb_layout_index_t layout;
    xkb_level_index_t level;
  };
  std::optional<Stroke> tryPlace(const Place& p, xkb_keysym_t keysym) const;

  xkb_keymap* keymap_;
  LockState lock_;
  xkb_state* scratch_;
  std::multimap<xkb_keysym_t, Place> places_;   // every keysym the keymap has, where
  std::map<xkb_mod_mask_t, xkb_keycode_t> modifierKeys_;  // the mods a key holds alone, first key
  std::vector<xkb_keycode_t> spare_;
};

}  // namespace tembro::keyboard
