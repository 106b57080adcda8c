// The Wayland virtual keyboard's keymap: key positions and real modifiers
// read from the text a compositor sends must be what libxkbcommon finds
// once it compiles that text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/keyboard/positions.h"
#include "platform/keyboard/xkb.h"
#include "platform/wayland/keymap.h"

namespace tembro::wayland {
namespace {

// The canonical text of a layout, as wlroots sends it: compiled from the
// XKB_DEFAULT_* names, which a keymap made without a seat's text follows.
std::string canonicalText(const char* layout, const char* variant) {
  std::optional<std::string> saved;
  if (const char* v = std::getenv("XKB_DEFAULT_LAYOUT")) saved = v;
  setenv("XKB_DEFAULT_LAYOUT", layout, 1);
  setenv("XKB_DEFAULT_VARIANT", variant, 1);
  auto k = Keymap::fromSeatText("");
  if (saved) setenv("XKB_DEFAULT_LAYOUT", saved->c_str(), 1);
  else unsetenv("XKB_DEFAULT_LAYOUT");
  unsetenv("XKB_DEFAULT_VARIANT");
  if (!k) throw std::runtime_error(std::string("no keymap for ") + layout);
  return k->text();
}

TEST(WaylandKeymap, PositionsAndModifiersFromTheTextMatchTheCompiledKeymap) {
  if (!keyboard::Xkb::get()) GTEST_SKIP() << "libxkbcommon is not installed";
  for (auto [layout, variant] : {std::pair{"us", ""}, {"de", "nodeadkeys"}, {"jp", ""}, {"fr", "bepo"}}) {
    SCOPED_TRACE(layout);
    const std::string text = canonicalText(layout, variant);
    auto read = Keymap::fromSeatText(text);
    auto compiled = Keymap::fromSeatText(text);
    ASSERT_TRUE(read && compiled);
    ASSERT_TRUE(compiled->plannable());
    int found = 0;
    std::vector<std::string> names = {"LWIN", "LFSH", "LALT", "LCTL", "MENU", "LMTA", "HZTG", "I133", "NOSUCH", "FK99"};
    for (int code = 0; code < 128; ++code) names.emplace_back(keyboard::keyNameForAppleKeyCode(code));
    for (const std::string& name : names) {
      EXPECT_EQ(read->keyByName(name), compiled->keyByName(name)) << name;
      found += compiled->keyByName(name).has_value();
    }
    EXPECT_GT(found, 100);
    for (const char* mod : {"Shift", "Lock", "Control", "Mod1", "Mod2", "Mod3", "Mod4", "Mod5"}) {
      EXPECT_EQ(read->modifierMask(mod), compiled->modifierMask(mod)) << mod;
    }
    // Looking keys up took no compile; a virtual modifier or planning
    // characters does.
    EXPECT_FALSE(read->compiled());
    EXPECT_EQ(read->modifierMask("Alt"), compiled->modifierMask("Alt"));
    EXPECT_TRUE(read->compiled());
    EXPECT_FALSE(read->plan(U"a").empty());
  }
}

TEST(WaylandKeymap, TextThatDoesNotCompileFindsNoKeysAndPlansNothing) {
  if (!keyboard::Xkb::get()) GTEST_SKIP() << "libxkbcommon is not installed";
  auto broken = Keymap::fromSeatText("xkb_keymap {\nxkb_keycodes \"x\" {\n\t<AC01> = 38;\n};\nnot a keymap");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->keyByName("AC01"), 30u);
  EXPECT_FALSE(broken->plannable());
  EXPECT_TRUE(broken->plan(U"a").empty());
  EXPECT_FALSE(broken->keyForKeysym(0x61));
}

}  // namespace
}  // namespace tembro::wayland
