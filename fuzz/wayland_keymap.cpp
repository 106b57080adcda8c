// The keymap a Wayland compositor sends for the virtual keyboard. Any text
// that libxkbcommon compiles is turned into the canonical text that
// wlroots sends; key names, real modifiers and Latin-1 strokes are read
// from that text without compiling it. Check: every stroke read from the
// text is the one the planner finds in the compiled keymap.
#include <cstddef>
#include <cstdint>
#include <string>

#include "finding.h"
#include "platform/keyboard/planner.h"
#include "platform/wayland/keymap.h"

using tembro::wayland::Keymap;

// libxkbcommon 1.5 leaks its parse tree on some syntax errors (a plain C
// program that only compiles the input leaks the same): not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libxkbcommon.so.0\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  // Not in the canonical form's opening, so that it is compiled.
  std::string source = " " + std::string(reinterpret_cast<const char*>(data), size);
  // A text that does not compile would be replaced by the default keymap.
  if (!tembro::keyboard::Keymap::fromString(source)) return 0;
  const auto made = Keymap::fromSeatText(source);
  if (!made || !made->compiled()) return 0;
  const std::string text = made->text();
  const auto read = Keymap::fromSeatText(text);
  const auto compiled = Keymap::fromSeatText(text);
  tembro::fuzz::check(read && compiled && compiled->plannable(), "the canonical text is not taken back");
  for (const char* name : {"AC01", "LFSH", "LWIN", "SPCE", "NOSUCH"}) {
    tembro::fuzz::check(read->keyByName(name) == compiled->keyByName(name), "a key name read otherwise than compiled");
  }
  for (char32_t cp = 0x20; cp <= 0xff; ++cp) {
    if (cp > 0x7e && cp < 0xa0) continue;
    const auto quick = read->strokeFromText(cp);
    if (!quick) continue;
    const auto steps = compiled->plan(std::u32string(1, cp));
    tembro::fuzz::check(steps.size() == 1 && steps.front().stroke, "a stroke read from the text that the planner lacks");
    const auto& planned = *steps.front().stroke;
    tembro::fuzz::check(quick->key == planned.key && quick->group == planned.group && quick->level == planned.level &&
                            quick->mods == planned.mods && quick->keysym == planned.keysym,
                        "a stroke read from the text is not the planner's");
  }
  tembro::fuzz::check(!read->compiled(), "reading strokes from the text compiled it");
  return 0;
}
