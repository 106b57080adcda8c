#include "platform/wayland/keymap.h"

#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client-protocol.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <tuple>
#include <vector>

#include "platform/shared/library.h"

namespace tembro::wayland {
namespace {

// A keymap is tens of kilobytes; one of megabytes is not a keyboard's.
constexpr std::uint32_t kMaxKeymap = 4u << 20;

// libxkbcommon, loaded by the commands that type.
struct XkbLibrary {
  XkbLibrary() : lib("libxkbcommon.so.0") {
    contextNew = lib.symbol<decltype(::xkb_context_new)>("xkb_context_new");
    contextUnref = lib.symbol<decltype(::xkb_context_unref)>("xkb_context_unref");
    fromString = lib.symbol<decltype(::xkb_keymap_new_from_string)>("xkb_keymap_new_from_string");
    fromNames = lib.symbol<decltype(::xkb_keymap_new_from_names)>("xkb_keymap_new_from_names");
    asString = lib.symbol<decltype(::xkb_keymap_get_as_string)>("xkb_keymap_get_as_string");
    keyByName = lib.symbol<decltype(::xkb_keymap_key_by_name)>("xkb_keymap_key_by_name");
    keyName = lib.symbol<decltype(::xkb_keymap_key_get_name)>("xkb_keymap_key_get_name");
    layouts = lib.symbol<decltype(::xkb_keymap_num_layouts_for_key)>("xkb_keymap_num_layouts_for_key");
    modIndex = lib.symbol<decltype(::xkb_keymap_mod_get_index)>("xkb_keymap_mod_get_index");
    keysymName = lib.symbol<decltype(::xkb_keysym_get_name)>("xkb_keysym_get_name");
  }
  bool usable() const {
    return contextNew && contextUnref && fromString && fromNames && asString && keyByName && keyName &&
           layouts && modIndex && keysymName;
  }
  x11::Library lib;
  decltype(::xkb_context_new)* contextNew;
  decltype(::xkb_context_unref)* contextUnref;
  decltype(::xkb_keymap_new_from_string)* fromString;
  decltype(::xkb_keymap_new_from_names)* fromNames;
  decltype(::xkb_keymap_get_as_string)* asString;
  decltype(::xkb_keymap_key_by_name)* keyByName;
  decltype(::xkb_keymap_key_get_name)* keyName;
  decltype(::xkb_keymap_num_layouts_for_key)* layouts;
  decltype(::xkb_keymap_mod_get_index)* modIndex;
  decltype(::xkb_keysym_get_name)* keysymName;
};

void onKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
  auto* out = static_cast<std::optional<SeatKeymap>*>(data);
  UniqueFd file(fd);
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) return;
  if (std::optional<SeatKeymap> read = readKeymapFile(std::move(file), size)) *out = std::move(read);
}
void onEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void onLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void onKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onRepeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
constexpr wl_keyboard_listener kKeyboardListener = {onKeymap, onEnter, onLeave, onKey, onModifiers, onRepeat};

}  // namespace

struct Keymap::State {
  XkbLibrary xkb;
  xkb_context* context = nullptr;
  std::optional<keyboard::Keymap> planned;
  xkb_keymap* keymap = nullptr;       // planned's
  std::vector<std::uint32_t> spares;  // keycodes with a name and no symbols
  std::unique_ptr<keyboard::Planner> planner;
  // The planner and the spare keys, once `planned` holds the keymap.
  void finish();
  ~State() {
    planner.reset();
    planned.reset();
    if (context) xkb.contextUnref(context);
  }
};

Keymap::Keymap(KeymapText text) : text_(std::move(text)) {}
Keymap::~Keymap() = default;

std::unique_ptr<Keymap> Keymap::fromSeat(SeatKeymap seat) {
  // wlroots sends the text libxkbcommon writes, which is read as it is and
  // which spare keys can be spliced into: compiled when needed, once.
  if (!seat.text.starts_with("xkb_keymap {\n")) return fromSeatText(seat.text);
  std::unique_ptr<Keymap> out(new Keymap(std::move(seat.text)));
  out->seatFile_ = std::move(seat.file);
  out->seatSize_ = seat.size;
  return out;
}

std::unique_ptr<Keymap> Keymap::fromSeatText(std::string_view given) {
  if (given.starts_with("xkb_keymap {\n")) return std::unique_ptr<Keymap>(new Keymap(KeymapText(given)));
  const std::string text(given);
  auto s = std::make_unique<State>();
  if (!s->xkb.usable()) return nullptr;
  s->context = s->xkb.contextNew(XKB_CONTEXT_NO_FLAGS);
  if (!s->context) return nullptr;
  xkb_keymap* km = nullptr;
  if (!text.empty()) {
    km = s->xkb.fromString(s->context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  }
  // No keymap from the seat: the one the compositor compiles for a
  // keyboard it has no settings for (the XKB_DEFAULT_* variables, else us).
  if (!km) km = s->xkb.fromNames(s->context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!km) return nullptr;
  s->planned = keyboard::Keymap::adopt(km);
  char* canonical = s->xkb.asString(km, XKB_KEYMAP_FORMAT_TEXT_V1);
  if (!canonical) return nullptr;
  std::unique_ptr<Keymap> out(new Keymap(KeymapText(canonical)));
  std::free(canonical);
  s->finish();
  out->s_ = std::move(s);
  out->compileTried_ = true;
  return out;
}

void Keymap::State::finish() {
  keymap = planned->get();
  planner = std::make_unique<keyboard::Planner>(*planned, keyboard::LockState{});
  // Spare keys from the top down: the highest codes are the least likely to
  // be on a real keyboard. X clients see codes up to 255 only.
  for (std::uint32_t k = 255; k >= 8; --k) {
    if (xkb.keyName(keymap, k) && xkb.layouts(keymap, k) == 0) spares.push_back(k);
  }
}

namespace {

// The text of the section that starts with `head` (a line of its own, as
// libxkbcommon writes it), up to its closing line.
std::string_view section(std::string_view text, std::string_view head) {
  const auto at = text.find(head);
  if (at == std::string_view::npos) return {};
  const auto end = text.find("\n};", at);
  return text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Calls `f` with each line of `text`, blanks and tabs trimmed.
template <typename F>
void eachLine(std::string_view text, F&& f) {
  for (std::size_t at = 0; at < text.size();) {
    const auto next = text.find('\n', at);
    f(trimmed(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at)));
    at = next == std::string_view::npos ? text.size() : next + 1;
  }
}

// What follows the '=' of a line, blanks skipped.
std::string_view valueOf(std::string_view line) {
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  std::string_view value = line.substr(eq + 1);
  value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
  return value;
}

// The code of the first "<NAME> = code;" line for the token "<NAME>".
std::optional<std::uint32_t> realKeycode(std::string_view keycodes, std::string_view token) {
  std::optional<std::uint32_t> out;
  eachLine(keycodes, [&](std::string_view line) {
    if (out || !line.starts_with(token)) return;
    const std::string_view value = valueOf(line);
    std::uint32_t code = 0;
    std::size_t digits = 0;
    for (; digits < value.size() && digits < 9 && value[digits] >= '0' && value[digits] <= '9'; ++digits) {
      code = code * 10 + static_cast<std::uint32_t>(value[digits] - '0');
    }
    if (digits > 0 && digits < value.size() && value[digits] == ';') out = code;
  });
  return out;
}

// The keycode that the keycodes section of the text libxkbcommon writes
// gives a key name: one "<NAME> = code;" or "alias <NAME> = <NAME>;" a line,
// up to "};". Real names first, as libxkbcommon looks them up; an alias
// names a real key.
std::optional<std::uint32_t> keycodeOf(std::string_view keycodes, std::string_view name) {
  const std::string token = "<" + std::string(name) + ">";
  if (auto real = realKeycode(keycodes, token)) return real;
  std::vector<std::string> targets;
  const std::string alias = "alias " + token;
  eachLine(keycodes, [&](std::string_view line) {
    if (!line.starts_with(alias)) return;
    const std::string_view value = valueOf(line);
    const auto end = value.find('>');
    if (value.starts_with('<') && end != std::string_view::npos) targets.emplace_back(value.substr(0, end + 1));
  });
  for (const std::string& target : targets) {
    if (auto code = realKeycode(keycodes, target)) return code;
  }
  return std::nullopt;
}

}  // namespace

const char* latin1KeysymName(char32_t codePoint) {
  struct Entry {
    char32_t value;
    const char* name;
  };
  static constexpr Entry kNames[] = {
#include "latin1_keysym_names.inc"
  };
  static constexpr auto kByValue = [] {
    std::array<const char*, 256> out{};
    for (const Entry& e : kNames) out[e.value] = e.name;
    return out;
  }();
  return codePoint < kByValue.size() ? kByValue[codePoint] : nullptr;
}

// What the text says about typing Latin-1 without compiling it, read for
// each keysym name when it is first asked for: the keys and levels that have
// it in the first layout, and whether no modifier (level 1) or Shift alone
// (level 2) reaches that level by the key's type. Reading only the lines
// that name it keeps typing a few characters from costing a parse of every
// key.
struct Keymap::TextIndex {
  struct Place {
    std::string_view key;
    std::uint32_t level = 0;
    bool usable = false;     // no modifier or Shift alone types it
    bool needsMods = false;  // a level that only some modifier reaches
  };
  explicit TextIndex(std::string_view text);
  const std::vector<Place>& places(std::string_view name);
  bool shiftHeld();  // some key holds Shift, as the planner requires

 private:
  // How a key type picks levels: whether Shift alone gives level 2, and
  // whether no modifier gives level 1.
  struct TypeLevels {
    bool shiftTwo = false;
    bool noneOne = true;
  };
  // A key's list of levels in the first layout, with the type it names.
  struct Levels {
    std::string_view key;
    std::optional<std::string_view> type;
    std::string_view list;
  };
  void addLevels(const Levels& key, std::string_view name, std::vector<Place>& out) const;
  std::map<std::string, TypeLevels, std::less<>> types_;
  std::vector<Levels> levels_;
  std::string_view symbols_, shiftMap_, compat_;
  bool anyHolds_ = false;
  std::map<std::string, std::vector<Place>, std::less<>> byName_;
  std::optional<bool> shiftHeld_;
};

namespace {

// The levels of one "[ a, A ]" list; a level of several keysyms ("{ a, b }")
// is kept whole.
std::vector<std::string_view> levels(std::string_view list) {
  std::vector<std::string_view> out;
  const auto open = list.find('[');
  const auto close = list.rfind(']');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return out;
  list = list.substr(open + 1, close - open - 1);
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && list[i] == '{') ++depth;
    if (i < list.size() && list[i] == '}') --depth;
    if (i == list.size() || (list[i] == ',' && depth == 0)) {
      out.push_back(trimmed(list.substr(start, i - start)));
      start = i + 1;
    }
  }
  return out;
}

// Whether `name` stands in `text` as a whole keysym name, not as part of
// another ("a" in "exclam").
bool namesKeysym(std::string_view text, std::string_view name) {
  auto bounds = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; };
  for (auto at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const auto after = at + name.size();
    if ((at == 0 || bounds(text[at - 1])) && (after == text.size() || bounds(text[after]))) return true;
  }
  return false;
}

}  // namespace

Keymap::TextIndex::TextIndex(std::string_view text)
    : symbols_(section(text, "\nxkb_symbols ")), compat_(section(text, "\nxkb_compatibility ")) {
  TypeLevels* current = nullptr;
  eachLine(section(text, "\nxkb_types "), [&](std::string_view line) {
    if (line.starts_with("type \"")) {
      const auto close = line.find('"', 6);
      current = close == std::string_view::npos ? nullptr : &types_[std::string(line.substr(6, close - 6))];
    } else if (current && line.starts_with("map[")) {
      const auto close = line.find("]=");
      if (close == std::string_view::npos) return;
      const std::string_view mods = line.substr(4, close - 4);
      const std::string_view level = trimmed(line.substr(close + 2));
      if (mods == "Shift") current->shiftTwo = level == "2;";
      if (mods == "none") current->noneOne = level == "1;";
    }
  });
  // The planner presses Shift only where a key holds it: Shift_L or
  // Shift_R alone on a key of the Shift modifier map, given its action by
  // the compatibility section's usual interpretation.
  shiftMap_ = section(text, "\tmodifier_map Shift {");
  shiftMap_ = shiftMap_.substr(0, shiftMap_.find('\n'));
  anyHolds_ = compat_.find("\tinterpret Any+AnyOf(all) {\n\t\taction= SetMods(modifiers=modMapMods,clearLocks);") !=
              std::string_view::npos;
  std::string_view key;
  std::optional<std::string_view> type;
  eachLine(symbols_, [&](std::string_view line) {
    if (line.starts_with("key <")) {
      const auto close = line.find('>');
      if (close == std::string_view::npos) return;
      key = line.substr(5, close - 5);
      type.reset();
      // A key of one layout and no explicit settings fits on its line.
      if (const auto open = line.find('[', close); open != std::string_view::npos) {
        levels_.push_back({key, type, line.substr(open)});
      }
    } else if (line.starts_with("type= \"") || line.starts_with("type[Group1]= \"")) {
      const auto open = line.find('"');
      const auto close = line.find('"', open + 1);
      if (close != std::string_view::npos) type = line.substr(open + 1, close - open - 1);
    } else if (line.starts_with("symbols[Group1]=")) {
      levels_.push_back({key, type, line.substr(16)});
    }
  });
}

void Keymap::TextIndex::addLevels(const Levels& key, std::string_view name, std::vector<Place>& out) const {
  const std::vector<std::string_view> ls = levels(key.list);
  // A key without an explicit type gets one by its symbols when compiled,
  // as libxkbcommon picks it: keypad keysyms (all named KP_) get the keypad
  // types; of the others, which is picked for letters does not matter when
  // each picks levels the same way.
  std::vector<std::string_view> candidates;
  if (key.type) {
    candidates = {*key.type};
  } else {
    const bool keypad = (!ls.empty() && ls[0].starts_with("KP_")) || (ls.size() > 1 && ls[1].starts_with("KP_"));
    if (ls.size() <= 1) candidates = {"ONE_LEVEL"};
    else if (ls.size() == 2 && keypad) candidates = {"KEYPAD"};
    else if (ls.size() == 2) candidates = {"TWO_LEVEL", "ALPHABETIC"};
    else if (ls.size() <= 4 && keypad) candidates = {"FOUR_LEVEL_KEYPAD"};
    else if (ls.size() <= 4) candidates = {"FOUR_LEVEL", "FOUR_LEVEL_ALPHABETIC", "FOUR_LEVEL_SEMIALPHABETIC"};
  }
  TypeLevels how{.shiftTwo = true, .noneOne = true};
  bool known = !candidates.empty();
  for (std::string_view candidate : candidates) {
    auto it = types_.find(candidate);
    if (it == types_.end()) {
      known = false;
      break;
    }
    how.shiftTwo = how.shiftTwo && it->second.shiftTwo;
    how.noneOne = how.noneOne && it->second.noneOne;
  }
  for (std::uint32_t level = 0; level < ls.size(); ++level) {
    // A level of several keysyms ("{ a, b }") types them all at once.
    const bool several = ls[level].starts_with('{') && ls[level].size() >= 2;
    const std::string_view inner = several ? ls[level].substr(1, ls[level].size() - 2) : ls[level];
    const bool reached = level == 0 ? how.noneOne : level == 1 && how.shiftTwo;
    const std::string names = "[" + std::string(inner) + "]";  // the views below point into it
    for (std::string_view each : levels(names)) {
      if (each == name) {
        out.push_back({key.key, level, known && !several && reached, known && how.noneOne && level >= 1});
      }
    }
  }
}

const std::vector<Keymap::TextIndex::Place>& Keymap::TextIndex::places(std::string_view name) {
  if (auto it = byName_.find(name); it != byName_.end()) return it->second;
  std::vector<Place>& out = byName_[std::string(name)];
  for (const Levels& each : levels_) {
    if (namesKeysym(each.list, name)) addLevels(each, name, out);
  }
  return out;
}

bool Keymap::TextIndex::shiftHeld() {
  if (shiftHeld_) return *shiftHeld_;
  shiftHeld_ = false;
  eachLine(symbols_, [&](std::string_view line) {
    if (*shiftHeld_ || !line.starts_with("key <") || line.find("Shift_") == std::string_view::npos) return;
    const auto close = line.find('>');
    const auto open = line.find('[', close);
    if (close == std::string_view::npos || open == std::string_view::npos) return;
    const std::string key(line.substr(5, close - 5));
    const std::vector<std::string_view> ls = levels(line.substr(open));
    if (ls.size() != 1 || (ls[0] != "Shift_L" && ls[0] != "Shift_R")) return;
    const std::string interpret =
        "\tinterpret " + std::string(ls[0]) + "+AnyOfOrNone(all) {\n\t\taction= SetMods(modifiers=Shift,clearLocks);";
    if (shiftMap_.find("<" + key + ">") != std::string_view::npos &&
        (anyHolds_ || compat_.find(interpret) != std::string_view::npos)) {
      shiftHeld_ = true;
    }
  });
  return *shiftHeld_;
}

std::optional<keyboard::Stroke> Keymap::strokeFromText(char32_t cp) const {
  const char* name = (cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff) ? latin1KeysymName(cp) : nullptr;
  if (!name) return std::nullopt;
  if (!index_) index_ = std::make_unique<TextIndex>(text_);
  const std::vector<TextIndex::Place>& places = index_->places(name);
  if (places.empty()) return std::nullopt;
  // The planner's choice: fewer modifiers, then the lower level, then the
  // lower key. A place read here as needing some modifier loses to one
  // that needs none or Shift; one whose level the text does not settle
  // might not, so the planner decides.
  const TextIndex::Place* best = nullptr;
  std::uint32_t bestCode = 0;
  for (const TextIndex::Place& p : places) {
    if (!p.usable) {
      if (p.level >= 2 && p.needsMods) continue;
      return std::nullopt;
    }
    const std::optional<std::uint32_t> code = keycode(p.key);
    if (!code) return std::nullopt;
    if (!best || std::tuple(p.level, *code) < std::tuple(best->level, bestCode)) {
      best = &p;
      bestCode = *code;
    }
  }
  if (!best || (best->level == 1 && !index_->shiftHeld())) return std::nullopt;
  const TextIndex::Place& place = *best;
  return keyboard::Stroke{.key = bestCode, .group = 0, .level = place.level,
                          .mods = place.level == 1 ? 1u : 0u, .keysym = cp};
}

const Keymap::State* Keymap::state() const {
  if (!compileTried_) {
    compileTried_ = true;
    auto s = std::make_unique<State>();
    if (s->xkb.usable()) s->planned = keyboard::Keymap::fromString(text_);
    if (s->planned) {
      s->finish();
      s_ = std::move(s);
    }
  }
  return s_.get();
}

std::optional<std::uint32_t> Keymap::keycode(std::string_view name) const {
  auto it = keycodes_.find(name);
  if (it == keycodes_.end()) it = keycodes_.emplace(std::string(name), keycodeOf(section(text_, "\nxkb_keycodes "), name)).first;
  return it->second;
}

std::optional<std::uint32_t> Keymap::keyByName(std::string_view name) const {
  if (name.empty()) return std::nullopt;
  xkb_keycode_t k = XKB_KEYCODE_INVALID;
  if (s_) {
    std::string n(name);
    k = s_->xkb.keyByName(s_->keymap, n.c_str());
  } else {
    if (auto code = keycode(name)) k = *code;
  }
  if (k == XKB_KEYCODE_INVALID || k < 8) return std::nullopt;
  return k - 8;
}

std::uint32_t Keymap::modifierMask(const char* name) const {
  if (!s_) {
    // libxkbcommon gives the eight real modifiers these indices in every
    // keymap; the text names only virtual ones.
    static constexpr const char* kReal[] = {"Shift", "Lock", "Control", "Mod1", "Mod2", "Mod3", "Mod4", "Mod5"};
    for (std::uint32_t i = 0; i < 8; ++i) {
      if (std::strcmp(name, kReal[i]) == 0) return 1u << i;
    }
    if (!state()) return 0;
  }
  xkb_mod_index_t i = s_->xkb.modIndex(s_->keymap, name);
  return i == XKB_MOD_INVALID || i >= 32 ? 0 : 1u << i;
}

std::vector<keyboard::Step> Keymap::plan(std::u32string_view codePoints) const {
  if (!s_ && !codePoints.empty()) {
    std::vector<keyboard::Step> steps;
    for (char32_t cp : codePoints) {
      std::optional<keyboard::Stroke> stroke = strokeFromText(cp);
      if (!stroke) break;
      steps.push_back({stroke, stroke->keysym});
    }
    if (steps.size() == codePoints.size()) return steps;
  }
  const State* s = state();
  return s ? s->planner->plan(codePoints) : std::vector<keyboard::Step>{};
}

std::optional<std::uint32_t> Keymap::keyForKeysym(std::uint32_t keysym) {
  const State* s = state();
  if (!s || keysym == XKB_KEY_NoSymbol) return std::nullopt;
  if (auto it = bound_.find(keysym); it != bound_.end()) return it->second - 8;
  if (bound_.size() >= s->spares.size()) return std::nullopt;
  const std::uint32_t k = s->spares[bound_.size()];
  bound_.emplace(keysym, k);
  ++generation_;
  return k - 8;
}

std::optional<std::pair<int, std::uint32_t>> Keymap::seatFile() const {
  if (!bound_.empty() || !seatFile_) return std::nullopt;
  return std::pair{seatFile_.get(), seatSize_};
}

std::string Keymap::text() const {
  if (bound_.empty() || !s_) return std::string(text_);
  std::string lines;
  for (auto [sym, code] : bound_) {
    char name[64];
    if (s_->xkb.keysymName(sym, name, sizeof name) <= 0) continue;
    lines += "\tkey <";
    lines += s_->xkb.keyName(s_->keymap, code);
    lines += "> { [ ";
    lines += name;
    lines += " ] };\n";
  }
  // The canonical text closes the symbols section with the last "};" before
  // the keymap's own closing one.
  std::string out(text_);
  const auto symbols = out.find("xkb_symbols");
  const auto keymapEnd = out.rfind("};");
  const auto sectionEnd = keymapEnd == std::string::npos || keymapEnd == 0 ? std::string::npos : out.rfind("};", keymapEnd - 1);
  if (symbols == std::string::npos || sectionEnd == std::string::npos || sectionEnd < symbols) return std::string(text_);
  out.insert(sectionEnd, lines);
  return out;
}

// Read, not mapped: a file shorter than the size it came with ends the
// text where a mapping would fault.
std::optional<SeatKeymap> readKeymapFile(UniqueFd file, std::uint32_t size) {
  struct stat st;
  if (size == 0 || size > kMaxKeymap || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  KeymapText text(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(file.get(), text.data() + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(strnlen(text.data(), got));
  return SeatKeymap{std::move(text), std::move(file), size};
}

std::optional<SeatKeymap> readSeatKeymap(Connection& c, wl_proxy* seat, const std::function<void()>& whileWaiting) {
  if (!seat) return std::nullopt;
  std::optional<SeatKeymap> out;
  wl_proxy* keyboard = c.request(seat, WL_SEAT_GET_KEYBOARD, &wl_keyboard_interface, {Arg::newId()});
  if (!keyboard) return std::nullopt;
  c.listen(keyboard, &kKeyboardListener, &out);
  if (whileWaiting && c.flush()) whileWaiting();
  c.roundtrip();
  if (c.lib().proxyVersion(keyboard) >= 3) {
    c.request(keyboard, WL_KEYBOARD_RELEASE, nullptr, {}, true);
  } else {
    c.destroy(keyboard);
  }
  return out;
}

}  // namespace tembro::wayland
