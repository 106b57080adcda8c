#pragma once
// The keymap and lock state of the X server's core keyboard, as
// libxkbcommon sees them.
#include <optional>

#include "platform/keyboard/planner.h"

namespace tembro::x11 {

struct LiveKeyboard {
  keyboard::Keymap keymap;
  keyboard::LockState lock;
};

// Read from the server that DISPLAY names; nullopt when libxkbcommon-x11 is
// missing or the server has no XKB.
std::optional<LiveKeyboard> readLiveKeyboard();

}  // namespace tembro::x11
