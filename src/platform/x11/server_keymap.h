#pragma once
// The core keyboard as the server's XKB extension describes it, read with
// the statically linked xcb-xkb and used as it comes, without compiling a
// keymap. Loading libxkbcommon and libxkbcommon-x11, a second connection
// for the latter and the compile cost several milliseconds per run, while
// pressing a key needs only the key names and the modifier map, and typing
// the characters of the active layout only the key types and symbols.
// Everything else (other groups, Caps Lock, spare keycodes) is left to the
// keyboard planner over the compiled keymap.
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/keyboard/planner.h"
#include "platform/x11/connection.h"

namespace tembro::x11 {

class ServerKeymap {
  // Sequence numbers of the requests sent.
  struct Asked {
    bool xkb = false;
    unsigned parts = 0;
    unsigned use = 0, state = 0, modmap = 0, names = 0, map = 0;
  };

 public:
  enum Part : unsigned {
    KeyNames = 1,  // where the positions that Apple key codes name are
    Symbols = 2,   // key types and symbols, for planning text
  };

  // Reads the lock state, the modifier map and `parts` in one round trip,
  // along with the requests that `alongside` sends (called after ours are
  // queued, before any answer is awaited). nullopt when the server has no
  // XKB.
  template <typename F>
  static std::optional<ServerKeymap> read(Connection& x, unsigned parts, F alongside) {
    Asked asked = ask(x, parts);
    alongside();
    return finish(x, asked);
  }
  // Reads parts not read yet (a round trip when there are any).
  void add(Connection& x, unsigned parts);

  // The keycode of the key with this XKB name or alias (AC01, LWIN, MENU).
  std::optional<xcb_keycode_t> keyByName(std::string_view name) const;
  // The first key the modifier map gives for this core modifier (0 Shift,
  // 1 Lock, 2 Control, 3 Mod1 ... 7 Mod5), as holding it.
  std::optional<xcb_keycode_t> modifierKey(int modifier) const;
  // The effective group and the locked modifiers.
  const keyboard::LockState& lock() const { return lock_; }
  // The locked group (the effective one may differ by a latch or a base group).
  std::uint8_t lockedGroup() const { return lockedGroup_; }
  // The cheapest stroke that types the keysym in the active group, with
  // no modifier or with Shift alone, ranked as the planner ranks strokes
  // (fewer modifiers, then the lower level, then the lower keycode), so
  // that both give the same stroke. nullopt when there is none, when the
  // symbols were not read, or while Caps Lock is on (its case change is
  // the planner's to work out).
  std::optional<keyboard::Stroke> plainStroke(std::uint32_t keysym) const;
  // Whether plainStroke can answer at all.
  bool plainPlanning() const;
  // Whether any key gives the keysym in any group and level; with the
  // symbols read only.
  bool anyKeyHas(std::uint32_t keysym) const;
  // Keycodes of keys with no group at all, highest first: the keys the
  // planner calls spare, found without compiling the keymap. Empty when the
  // symbols were not read.
  std::vector<xkb_keycode_t> emptyKeys() const;

 private:
  static Asked ask(Connection& x, unsigned parts);
  static std::optional<ServerKeymap> finish(Connection& x, const Asked& asked);
  void readNames(const void* reply);
  void readSymbols(const void* reply);

  struct Type {
    std::uint8_t mask = 0;  // the modifiers the type looks at
    std::uint8_t levels = 1;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> entries;  // (modifiers, level) of active entries
    std::uint8_t level(std::uint8_t mods) const;
  };
  struct Key {
    std::array<std::uint8_t, 4> types{};
    std::uint8_t groupInfo = 0;
    std::uint8_t width = 0;
    // Its symbols in syms_: one block for all keys, not an allocation each.
    std::uint32_t firstSym = 0, symCount = 0;
  };
  // The group a key is read in under the effective group, by its rule for
  // groups it does not have; nullopt for a key with no groups.
  static std::optional<std::uint8_t> keyGroup(const Key& k, std::uint8_t group);

  unsigned parts_ = 0;
  keyboard::LockState lock_;
  std::uint8_t lockedGroup_ = 0;
  std::array<std::optional<xcb_keycode_t>, 8> modifierKeys_{};
  std::vector<std::pair<std::array<char, 4>, xcb_keycode_t>> names_;
  std::vector<std::pair<std::array<char, 4>, std::array<char, 4>>> aliases_;  // (alias, real)
  std::vector<Type> types_;
  xcb_keycode_t firstKey_ = 0;
  std::vector<Key> keys_;  // from firstKey_ on
  std::vector<std::uint32_t> syms_;
};

}  // namespace tembro::x11
