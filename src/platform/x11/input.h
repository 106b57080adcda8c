#pragma once
// Synthetic input through XTEST: the pointer, the wheel, keys at the
// positions Apple key codes name, and any text by its keysyms, with a
// spare keycode bound for a keysym the keymap lacks.
#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.h"
#include "platform/x11/connection.h"

namespace tembro::x11 {

class Keymap {
 public:
  explicit Keymap(Connection& x);
  ~Keymap();  // undoes every binding
  Keymap(const Keymap&) = delete;
  Keymap& operator=(const Keymap&) = delete;

  std::optional<xcb_keycode_t> keycodeForName(std::string_view name);
  // A keycode that types the keysym, and whether Shift must be held; a spare
  // keycode is bound to it (and checked) when the keymap has none.
  std::optional<std::pair<xcb_keycode_t, bool>> keycodeForKeysym(xcb_keysym_t sym);
  // Puts back what the bindings replaced.
  void restore();

 private:
  void loadNames();
  std::optional<xcb_keycode_t> bindSpare(xcb_keysym_t sym);

  Connection& x_;
  xcb_keycode_t min_ = 0;
  xcb_keycode_t max_ = 0;
  std::uint8_t perKey_ = 0;
  std::vector<xcb_keysym_t> syms_;
  std::optional<std::map<std::string, xcb_keycode_t, std::less<>>> names_;
  std::map<xcb_keysym_t, xcb_keycode_t> bound_;  // checked bindings
  std::vector<xcb_keycode_t> used_;               // spares changed, checked or not
  std::vector<xcb_keycode_t> spares_;
};

class InputPoster {
 public:
  explicit InputPoster(Connection& x) : x_(x) {}
  ~InputPoster() { finish(); }
  InputPoster(const InputPoster&) = delete;
  InputPoster& operator=(const InputPoster&) = delete;

  bool post(const InputEvent& e);
  // Releases whatever is still held and undoes keymap bindings.
  void finish();

 private:
  Keymap& keymap();
  void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0);
  void press(xcb_keycode_t k);
  void release(xcb_keycode_t k);
  bool postKey(const InputEvent& e, bool down);
  bool postText(const std::u16string& text);
  bool postScroll(const InputEvent& e);

  Connection& x_;
  std::optional<Keymap> keymap_;
  std::set<xcb_keycode_t> keysDown_;
  std::set<std::uint8_t> buttonsDown_;
  std::vector<xcb_keycode_t> modifiersDown_;
  // Pixels asked for and wheel clicks sent so far in this command, so the
  // clicks add up to the total whatever the split.
  std::int64_t pixelsV_ = 0, pixelsH_ = 0, clicksV_ = 0, clicksH_ = 0;
};

// The keysym that types one code point.
xcb_keysym_t keysymForCodePoint(char32_t cp);

}  // namespace tembro::x11
