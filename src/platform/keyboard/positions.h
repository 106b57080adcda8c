#pragma once
#include <string_view>

namespace tembro::keyboard {

// The XKB name of the key at the position that an Apple virtual key code
// (0 to 127) names; empty for codes that name no key here.
std::string_view keyNameForAppleKeyCode(int code);

}  // namespace tembro::keyboard
