// The Wayland virtual keyboard's keymap: key positions and real modifiers
// read from the text a compositor sends must be what libxkbcommon finds
// once it compiles that text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/keyboard/positions.h"
#include "platform/keyboard/xkb.h"
#include "platform/shared/library.h"
#include "platform/wayland/keymap.h"
#include "support/scoped_env.h"

namespace tembro::wayland {
namespace {

// The canonical text of a layout, as wlroots sends it: compiled from the
// XKB_DEFAULT_* names, which a keymap made without a seat's text follows.
std::string canonicalText(const char* layout, const char* variant) {
  std::unique_ptr<Keymap> k;
  {
    test::ScopedEnv layoutName("XKB_DEFAULT_LAYOUT", layout);
    test::ScopedEnv variantName("XKB_DEFAULT_VARIANT", variant);
    k = Keymap::fromSeatText("");
  }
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

// Latin-1 that the first layout types with no modifier or Shift is planned
// from the text, without loading libxkbcommon's compiler: every stroke read
// there must be the planner's, and plain ASCII on a us layout must need no
// compile at all.
TEST(WaylandKeymap, LatinOneStrokesFromTheTextAreThePlannersOwn) {
  if (!keyboard::Xkb::get()) GTEST_SKIP() << "libxkbcommon is not installed";
  for (auto [layout, variant] : {std::pair{"us", ""}, {"de", ""}, {"de", "nodeadkeys"}, {"fr", ""}, {"fr", "bepo"},
                                 {"ru", ""}, {"us,ru", ""}, {"jp", ""}, {"ch", "fr"}, {"gb", "dvorak"}}) {
    SCOPED_TRACE(std::string(layout) + " " + variant);
    const std::string text = canonicalText(layout, variant);
    auto read = Keymap::fromSeatText(text);
    auto compiled = Keymap::fromSeatText(text);
    ASSERT_TRUE(read && compiled && compiled->plannable());
    int fromText = 0, byPlanner = 0;
    for (char32_t cp = 0x20; cp <= 0xff; ++cp) {
      if (cp > 0x7e && cp < 0xa0) continue;
      std::optional<keyboard::Stroke> quick = read->strokeFromText(cp);
      std::vector<keyboard::Step> steps = compiled->plan(std::u32string(1, cp));
      ASSERT_EQ(steps.size(), 1u);
      const std::optional<keyboard::Stroke>& planned = steps.front().stroke;
      const bool plain = planned && planned->group == 0 && (planned->mods == 0 || planned->mods == 1);
      byPlanner += plain;
      if (!quick) continue;
      ++fromText;
      ASSERT_TRUE(planned) << "U+" << std::hex << static_cast<std::uint32_t>(cp);
      EXPECT_EQ(std::tuple(quick->key, quick->group, quick->level, quick->mods, quick->keysym),
                std::tuple(planned->key, planned->group, planned->level, planned->mods, planned->keysym))
          << "U+" << std::hex << static_cast<std::uint32_t>(cp);
    }
    EXPECT_FALSE(read->compiled());
    // Most of what the planner types plainly is read from the text.
    EXPECT_GE(fromText * 10, byPlanner * 9) << fromText << " of " << byPlanner;
  }
  auto us = Keymap::fromSeatText(canonicalText("us", ""));
  ASSERT_TRUE(us);
  std::u32string ascii;
  for (char32_t cp = 0x20; cp < 0x7f; ++cp) ascii += cp;
  EXPECT_EQ(us->plan(ascii).size(), ascii.size());
  EXPECT_FALSE(us->compiled());
  EXPECT_EQ(us->plan(U"\u00e9").size(), 1u);  // no key of the us layout has it: planned compiled
  EXPECT_TRUE(us->compiled());
}

// The text is searched for the names libxkbcommon writes: a name of its
// own for a keysym would leave that character to the compiled keymap.
TEST(WaylandKeymap, LatinOneKeysymNamesAreTheOnesLibxkbcommonWrites) {
  x11::Library lib("libxkbcommon.so.0");
  auto name = lib.symbol<decltype(::xkb_keysym_get_name)>("xkb_keysym_get_name");
  if (!name) GTEST_SKIP() << "libxkbcommon is not installed";
  for (char32_t cp = 0; cp <= 0x2ff; ++cp) {
    const bool latin1 = (cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff);
    const char* ours = latin1KeysymName(cp);
    if (!latin1) {
      EXPECT_EQ(ours, nullptr) << "U+" << std::hex << static_cast<std::uint32_t>(cp);
      continue;
    }
    char theirs[64];
    ASSERT_GT(name(cp, theirs, sizeof theirs), 0);
    ASSERT_NE(ours, nullptr) << theirs;
    EXPECT_STREQ(ours, theirs);
  }
}

// The compositor's file is outside input: read up to its real end or the
// first NUL, and nothing but a regular file of keymap size is taken (a
// FIFO is not waited on).
TEST(WaylandKeymap, KeymapFilesAreReadToTheirEndAndOnlyRegularOnesAreTaken) {
  auto file = [](std::string_view content) {
    UniqueFd fd(memfd_create("keymap", MFD_CLOEXEC));
    EXPECT_EQ(write(fd.get(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
    return fd;
  };
  const std::string text = "xkb_keymap {\nxkb_keycodes \"k\" {\n\t<AC01> = 38;\n};\n};\n";
  struct Case {
    std::string content;
    std::uint32_t size;
    std::string read;
  };
  // A whole page with no NUL, announced as two: a mapping faults past it.
  const std::string page = text + std::string(4096 - text.size(), ' ');
  for (const Case& c : {Case{text + '\0', static_cast<std::uint32_t>(text.size() + 1), text},
                        Case{page, 8192, page}, Case{text, 1u << 20, text},
                        Case{text + '\0' + "after", 4096, text},
                        Case{text, 10, text.substr(0, 10)}}) {
    std::optional<SeatKeymap> got = readKeymapFile(file(c.content), c.size);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(got->text), c.read);
    EXPECT_EQ(got->size, c.size);
    EXPECT_TRUE(got->file);
  }
  auto keymap = Keymap::fromSeat(*readKeymapFile(file(text + '\0'), static_cast<std::uint32_t>(text.size() + 1)));
  ASSERT_TRUE(keymap);
  EXPECT_EQ(keymap->keyByName("AC01"), 30u);
  ASSERT_TRUE(keymap->seatFile());
  EXPECT_EQ(keymap->seatFile()->second, text.size() + 1);

  EXPECT_FALSE(readKeymapFile(file(text), 0));
  EXPECT_FALSE(readKeymapFile(file(text), 5u << 20));
  int fifo[2];
  ASSERT_EQ(pipe2(fifo, O_CLOEXEC | O_NONBLOCK), 0);
  UniqueFd writeEnd(fifo[1]);
  EXPECT_FALSE(readKeymapFile(UniqueFd(fifo[0]), 4096));
  EXPECT_FALSE(readKeymapFile(UniqueFd(open("/dev/zero", O_RDONLY | O_CLOEXEC)), 4096));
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
