#include "platform/keyboard/positions.h"

#include <array>

namespace tembro::keyboard {
namespace {

// A key name held in place: a table of views would be 128 pointers that
// every start of the helper relocates.
struct KeyName {
  template <std::size_t N>
  constexpr KeyName(const char (&name)[N]) : text{} {  // NOLINT: made from the literals below
    static_assert(N <= sizeof text, "XKB key names have at most four characters");
    for (std::size_t i = 0; i + 1 < N; ++i) text[i] = name[i];
  }
  char text[5];
};

// Apple key codes name physical positions of the ANSI/ISO/JIS keyboard;
// XKB key names do too (AC01 is the home row's first letter key).
constexpr std::array<KeyName, 128> kKeyNames = {
    "AC01", "AC02", "AC03", "AC04", "AC06", "AC05", "AB01", "AB02",  //   0 a s d f h g z x
    "AB03", "AB04", "LSGT", "AB05", "AD01", "AD02", "AD03", "AD04",  //   8 c v § b q w e r
    "AD06", "AD05", "AE01", "AE02", "AE03", "AE04", "AE06", "AE05",  //  16 y t 1 2 3 4 6 5
    "AE12", "AE09", "AE07", "AE11", "AE08", "AE10", "AD12", "AD09",  //  24 = 9 7 - 8 0 ] o
    "AD07", "AD11", "AD08", "AD10", "RTRN", "AC09", "AC07", "AC11",  //  32 u [ i p ⏎ l j '
    "AC08", "AC10", "BKSL", "AB08", "AB10", "AB06", "AB07", "AB09",  //  40 k ; \ , / n m .
    "TAB",  "SPCE", "TLDE", "BKSP", "",     "ESC",  "RWIN", "LWIN",  //  48 tab space ` ⌫ - esc rcmd cmd
    "LFSH", "CAPS", "LALT", "LCTL", "RTSH", "RALT", "RCTL", "",      //  56 shift caps opt ctrl rshift ropt rctrl fn
    "FK17", "KPDL", "",     "KPMU", "",     "KPAD", "",     "NMLK",  //  64 f17 kp. - kp* - kp+ - clear
    "VOL+", "VOL-", "MUTE", "KPDV", "KPEN", "",     "KPSU", "FK18",  //  72 vol+ vol- mute kp/ kpenter - kp- f18
    "FK19", "KPEQ", "KP0",  "KP1",  "KP2",  "KP3",  "KP4",  "KP5",   //  80 f19 kp= kp0..kp5
    "KP6",  "KP7",  "FK20", "KP8",  "KP9",  "AE13", "AB11", "JPCM",  //  88 kp6 kp7 f20 kp8 kp9 yen _ kp,
    "FK05", "FK06", "FK07", "FK03", "FK08", "FK09", "MUHE", "FK11",  //  96 f5 f6 f7 f3 f8 f9 eisu f11
    "HKTG", "FK13", "FK16", "FK14", "",     "FK10", "COMP", "FK12",  // 104 kana f13 f16 f14 - f10 menu f12
    "",     "FK15", "INS",  "HOME", "PGUP", "DELE", "FK04", "END",   // 112 - f15 help home pgup ⌦ f4 end
    "FK02", "PGDN", "FK01", "LEFT", "RGHT", "DOWN", "UP",   "",      // 120 f2 pgdn f1 ← → ↓ ↑ -
};

}  // namespace

std::string_view keyNameForAppleKeyCode(int code) {
  if (code < 0 || code >= static_cast<int>(kKeyNames.size())) return {};
  return kKeyNames[static_cast<std::size_t>(code)].text;
}

}  // namespace tembro::keyboard
