#pragma once
// Keymaps for the virtual keyboard: the seat's own (so that key codes land
// on the positions the person's layout has) with spare keys added for the
// keysyms typed text needs.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard/planner.h"
#include "platform/large_buffer.h"
#include "platform/wayland/connection.h"
#include "terminal/unique_fd.h"

namespace tembro::wayland {

// A keymap's text, read whole by a process that has just started: pages of
// its own, made present at once.
using KeymapText = std::basic_string<char, std::char_traits<char>, LargeAllocator<char, large_buffer::Fit::populated>>;

// The seat's keymap as the compositor sent it: its text, and the file it
// came in, which can go back to the compositor as it is.
struct SeatKeymap {
  KeymapText text;
  UniqueFd file;
  std::uint32_t size = 0;
};

class Keymap {
 public:
  // nullptr when a keymap had to be compiled now and could not be (no
  // libxkbcommon, text that does not compile). The text libxkbcommon writes
  // (what wlroots sends) is compiled only when characters are to be
  // planned: key positions and real modifiers are read from the text, so
  // that pressing keys costs no library load and no compile.
  static std::unique_ptr<Keymap> fromSeatText(std::string_view text);
  static std::unique_ptr<Keymap> fromSeat(SeatKeymap seat);
  ~Keymap();
  Keymap(const Keymap&) = delete;
  Keymap& operator=(const Keymap&) = delete;

  // The evdev code of the key with that XKB name (AC01...).
  std::optional<std::uint32_t> keyByName(std::string_view name) const;
  // The modifier mask bit of a real modifier (Shift, Control, Mod1...); 0
  // when the keymap has none by that name.
  std::uint32_t modifierMask(const char* name) const;
  // Whether characters can be planned: false when libxkbcommon is missing
  // or the keymap does not compile.
  bool plannable() const { return state() != nullptr; }
  // The keys and modifiers that type one character in the seat's layout
  // (the virtual keyboard starts with no modifier locked, in group 0);
  // empty when the keymap does not compile. Latin-1 text that the first
  // layout types with or without Shift is planned from the text alone.
  std::vector<keyboard::Step> plan(std::u32string_view codePoints) const;
  // The stroke that types a Latin-1 character (U+0020 to U+007E, U+00A0 to
  // U+00FF) as the planner would, read from the text without compiling it:
  // only where the first layout has the character on one key, at the
  // level that no modifier or Shift alone gives, and that key's type says
  // so; nullopt when the text does not settle it.
  std::optional<keyboard::Stroke> strokeFromText(char32_t codePoint) const;
  // The evdev code of a spare key that types the keysym, adding one when
  // no spare has it yet; nullopt when no spare is left.
  std::optional<std::uint32_t> keyForKeysym(std::uint32_t keysym);
  // Drops every spare binding.
  void clearSpares() {
    if (!bound_.empty()) ++generation_;
    bound_.clear();
  }
  // The keymap to upload: the seat's with every spare binding added.
  std::string text() const;
  // The file the seat's keymap came in, with its size, while text() is
  // that keymap unchanged: uploaded as it is, no copy of it is written.
  std::optional<std::pair<int, std::uint32_t>> seatFile() const;
  // Bumped whenever text() changes.
  int generation() const { return generation_; }
  // Whether libxkbcommon has compiled the keymap (so far).
  bool compiled() const { return s_ != nullptr; }

 private:
  struct State;
  struct TextIndex;
  explicit Keymap(KeymapText text);
  const State* state() const;
  KeymapText text_;  // canonical text of the seat keymap
  UniqueFd seatFile_;  // the file it came in, when it came as it is
  std::uint32_t seatSize_ = 0;
  mutable std::unique_ptr<State> s_;
  mutable bool compileTried_ = false;
  // The xkb keycode of a key name, read from the text.
  std::optional<std::uint32_t> keycode(std::string_view name) const;
  mutable std::map<std::string, std::optional<std::uint32_t>, std::less<>> keycodes_;  // those read so far
  mutable std::unique_ptr<TextIndex> index_;
  std::map<std::uint32_t, std::uint32_t> bound_;  // keysym to xkb keycode
  int generation_ = 0;
};

// The name libxkbcommon writes in a keymap for the keysym of a Latin-1
// character (U+0020 to U+007E, U+00A0 to U+00FF); nullptr for others.
const char* latin1KeysymName(char32_t codePoint);

// A keymap's file as a compositor sends it, with the size it gives; nullopt
// for anything but a regular file of at most a few megabytes.
std::optional<SeatKeymap> readKeymapFile(UniqueFd file, std::uint32_t size);

// The keymap of the seat's keyboard as the compositor sends it to clients;
// nullopt when the seat has no keyboard or sends none in time. The seat
// must have a keyboard. `whileWaiting` runs once the request is on its way.
std::optional<SeatKeymap> readSeatKeymap(Connection& c, wl_proxy* seat, const std::function<void()>& whileWaiting = {});

}  // namespace tembro::wayland
