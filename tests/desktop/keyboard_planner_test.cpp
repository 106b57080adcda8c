// The keyboard planner against keymaps compiled from layout names, as
// setxkbmap would make them on a standard keyboard.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/keyboard/planner.h"
#include "platform/keyboard/xkb.h"

namespace tembro::keyboard {
namespace {

// evdev keycodes of the keys the cases name.
constexpr xkb_keycode_t kQ = 24, kA = 38, kG = 42, kS = 39, kLeftShift = 50, kY = 29, kZ = 52, k2 = 11, k7 = 16;

struct Layout {
  std::string layout;
  xkb_layout_index_t group = 0;
  bool capsLock = false;
};

struct Case {
  Layout on;
  char32_t character;
  std::optional<xkb_keycode_t> key;  // nullopt: no key types it
  xkb_layout_index_t group;
  std::vector<const char*> held;  // modifier names
};

class PlannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Xkb::get()) GTEST_SKIP() << "libxkbcommon is not installed";
  }
  static Keymap keymap(const std::string& layout) {
    auto k = Keymap::fromNames({.layout = layout});
    if (!k) throw std::runtime_error("no keymap for " + layout);
    return std::move(*k);
  }
  static LockState state(const Keymap& k, const Layout& on) {
    LockState s{.group = on.group};
    if (on.capsLock) s.lockedMods = 1u << Xkb::get()->keymap_mod_get_index(k.get(), XKB_MOD_NAME_CAPS);
    return s;
  }
};

TEST_F(PlannerTest, FindsKeyGroupAndModifiersForEachCharacter) {
  const Layout us{"us"}, de{"de"}, ru{"ru"}, usRu2{"us,ru", 1}, caps{"us", 0, true}, ruCaps{"ru", 0, true};
  const std::vector<Case> cases = {
      {us, U'a', kA, 0, {}},
      {us, U'A', kA, 0, {XKB_MOD_NAME_SHIFT}},
      {us, U'@', k2, 0, {XKB_MOD_NAME_SHIFT}},
      {us, U'÷', std::nullopt, 0, {}},
      {de, U'z', kY, 0, {}},  // z and y trade places
      {de, U'y', kZ, 0, {}},
      {de, U'@', kQ, 0, {"Mod5"}},  // AltGr: the third level
      {de, U'{', k7, 0, {"Mod5"}},
      {de, U'ß', 20, 0, {}},
      {ru, U'п', kG, 0, {}},
      {ru, U'П', kG, 0, {XKB_MOD_NAME_SHIFT}},
      {usRu2, U'п', kG, 1, {}},  // the active group
      {usRu2, U'a', kA, 0, {}},  // found only in the other group: switch to it
      {usRu2, U'H', 43, 0, {XKB_MOD_NAME_SHIFT}},
      {caps, U'A', kA, 0, {}},  // Caps Lock gives the capital
      {caps, U'a', kA, 0, {XKB_MOD_NAME_SHIFT}},
      {caps, U'1', 10, 0, {}},  // digits ignore Caps Lock
      {ruCaps, U'п', kG, 0, {XKB_MOD_NAME_SHIFT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.on.layout + " group " + std::to_string(c.on.group) + (c.on.capsLock ? " caps" : "") + " U+" +
                 std::to_string(static_cast<unsigned>(c.character)));
    Keymap k = keymap(c.on.layout);
    Planner p(k, state(k, c.on));
    std::vector<Step> steps = p.plan(std::u32string(1, c.character));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].keysym, Planner::keysymFor(c.character));
    if (!c.key) {
      EXPECT_FALSE(steps[0].stroke);
      continue;
    }
    ASSERT_TRUE(steps[0].stroke);
    const Stroke& s = *steps[0].stroke;
    EXPECT_EQ(s.key, *c.key);
    EXPECT_EQ(s.group, c.group);
    xkb_mod_mask_t held = 0;
    for (const char* m : c.held) held |= p.modifierBit(m);
    EXPECT_EQ(s.mods, held);
    // What the planner promises, checked with a state of its own: the
    // group locked, the modifiers held, Caps Lock as it was.
    const Xkb& x = *Xkb::get();
    xkb_state* st = x.state_new(k.get());
    x.state_update_mask(st, s.mods, 0, state(k, c.on).lockedMods, 0, 0, s.group);
    EXPECT_EQ(x.state_key_get_one_sym(st, s.key), steps[0].keysym);
    x.state_unref(st);
  }
}

TEST_F(PlannerTest, PrefersLegacyKeysymsAndTypesDelAsACharacter) {
  EXPECT_EQ(Planner::keysymFor(U'п'), XKB_KEY_Cyrillic_pe);
  EXPECT_EQ(Planner::keysymFor(U'a'), XKB_KEY_a);
  EXPECT_EQ(Planner::keysymFor(U'÷'), XKB_KEY_division);
  EXPECT_EQ(Planner::keysymFor(0x7f), 0x0100007fu);  // not the forward Delete key
  EXPECT_EQ(Planner::keysymFor(0x1F600), 0x0101F600u);
  EXPECT_EQ(Planner::keysymFor(0xD800), XKB_KEY_NoSymbol);
}

TEST_F(PlannerTest, CombiningSequenceAndEmojiNeedBindings) {
  Keymap k = keymap("us");
  Planner p(k, {});
  std::vector<Step> steps = p.plan(U"e\u0301\U0001F44D");
  ASSERT_EQ(steps.size(), 3u);
  ASSERT_TRUE(steps[0].stroke);
  EXPECT_EQ(steps[0].stroke->key, 26u);
  EXPECT_FALSE(steps[1].stroke);
  EXPECT_EQ(steps[1].keysym, 0x01000301u);
  EXPECT_FALSE(steps[2].stroke);
  EXPECT_EQ(steps[2].keysym, 0x0101F44Du);
}

TEST_F(PlannerTest, KeysAtApplePositionsModifiersAndSpares) {
  Keymap k = keymap("de");
  Planner p(k, {});
  // Positions, not letters: code 6 is the key left of X, which types y in German.
  EXPECT_EQ(p.keyAtPosition(0), kA);
  EXPECT_EQ(p.keyAtPosition(1), kS);
  EXPECT_EQ(p.keyAtPosition(6), kZ);
  EXPECT_EQ(p.keyAtPosition(56), kLeftShift);
  EXPECT_FALSE(p.keyAtPosition(52));  // names no key
  EXPECT_FALSE(p.keyAtPosition(128));
  EXPECT_FALSE(p.keyAtPosition(-1));

  auto shift = p.modifierKeys(p.modifierBit(XKB_MOD_NAME_SHIFT));
  ASSERT_TRUE(shift);
  EXPECT_EQ(*shift, std::vector<xkb_keycode_t>{kLeftShift});
  auto super = p.modifierKeys(p.modifierBit("Mod4") | p.modifierBit(XKB_MOD_NAME_CTRL));
  ASSERT_TRUE(super);
  EXPECT_EQ(super->size(), 2u);
  EXPECT_FALSE(p.modifierKeys(p.modifierBit(XKB_MOD_NAME_CAPS)));  // Caps Lock locks; nothing holds it

  std::vector<xkb_keycode_t> spare = p.spareKeys();
  ASSERT_FALSE(spare.empty());
  EXPECT_TRUE(std::is_sorted(spare.rbegin(), spare.rend()));
  for (xkb_keycode_t s : spare) {
    EXPECT_GE(s, 8u);
    EXPECT_LE(s, 255u);
    EXPECT_EQ(Xkb::get()->keymap_num_layouts_for_key(k.get(), s), 0u);
  }
}

}  // namespace
}  // namespace tembro::keyboard
