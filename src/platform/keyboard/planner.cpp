#include "platform/keyboard/planner.h"

#include <algorithm>
#include <bit>
#include <tuple>

#include "platform/keyboard/positions.h"
#include "platform/keyboard/xkb.h"

namespace tembro::keyboard {
namespace {

// X11 names keycodes with one byte; a wider keymap's higher keys cannot be
// bound through it.
constexpr xkb_keycode_t kFirstSpare = 8, kLastSpare = 255;

struct Context {
  const Xkb& x;
  xkb_context* ctx;
  explicit Context(const Xkb& xkb) : x(xkb), ctx(xkb.context_new(XKB_CONTEXT_NO_FLAGS)) {}
  ~Context() {
    if (ctx) x.context_unref(ctx);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

}  // namespace

std::optional<Keymap> Keymap::fromNames(const KeymapNames& names) {
  const Xkb* x = Xkb::get();
  if (!x) return std::nullopt;
  Context c(*x);
  if (!c.ctx) return std::nullopt;
  xkb_rule_names rmlvo{names.rules.c_str(), names.model.c_str(), names.layout.c_str(), names.variant.c_str(),
                       names.options.c_str()};
  xkb_keymap* k = x->keymap_new_from_names(c.ctx, &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!k) return std::nullopt;
  return Keymap(k);  // the keymap holds its own reference to the context
}

std::optional<Keymap> Keymap::fromString(std::string_view text) {
  const Xkb* x = Xkb::get();
  if (!x) return std::nullopt;
  Context c(*x);
  if (!c.ctx) return std::nullopt;
  std::string copy(text);  // the compiler wants a terminated string
  xkb_keymap* k = x->keymap_new_from_string(c.ctx, copy.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!k) return std::nullopt;
  return Keymap(k);
}

Keymap::~Keymap() {
  if (keymap_) Xkb::get()->keymap_unref(keymap_);
}

Keymap& Keymap::operator=(Keymap&& other) noexcept {
  if (this != &other) {
    if (keymap_) Xkb::get()->keymap_unref(keymap_);
    keymap_ = other.keymap_;
    other.keymap_ = nullptr;
  }
  return *this;
}

Planner::Planner(const Keymap& keymap, LockState state)
    : keymap_(keymap.get()), lock_(state), scratch_(Xkb::get()->state_new(keymap_)) {
  const Xkb& x = *Xkb::get();
  const xkb_keycode_t min = x.keymap_min_keycode(keymap_), max = x.keymap_max_keycode(keymap_);
  for (xkb_keycode_t k = min; k <= max && k >= min; ++k) {
    const xkb_layout_index_t layouts = x.keymap_num_layouts_for_key(keymap_, k);
    if (layouts == 0) {
      if (k >= kFirstSpare && k <= kLastSpare) spare_.push_back(k);
      continue;
    }
    for (xkb_layout_index_t l = 0; l < layouts; ++l) {
      const xkb_level_index_t levels = x.keymap_num_levels_for_key(keymap_, k, l);
      for (xkb_level_index_t v = 0; v < levels; ++v) {
        const xkb_keysym_t* syms = nullptr;
        // A level with several keysyms types them all at once; no character
        // is planned through one.
        if (x.keymap_key_get_syms_by_level(keymap_, k, l, v, &syms) == 1) places_.emplace(syms[0], Place{k, l, v});
      }
    }
    if (scratch_) {
      // What the key holds while it is down, pressed alone from a clean state.
      x.state_update_mask(scratch_, 0, 0, 0, 0, 0, 0);
      x.state_update_key(scratch_, k, XKB_KEY_DOWN);
      const xkb_mod_mask_t held = x.state_serialize_mods(scratch_, XKB_STATE_MODS_DEPRESSED);
      // Caps Lock holds Lock too, but it toggles the lock: not a key to hold.
      const bool locks = x.state_serialize_mods(scratch_, static_cast<xkb_state_component>(XKB_STATE_MODS_LOCKED | XKB_STATE_MODS_LATCHED)) != 0 ||
                         x.state_serialize_layout(scratch_, static_cast<xkb_state_component>(XKB_STATE_LAYOUT_LOCKED | XKB_STATE_LAYOUT_LATCHED)) != 0;
      if (held != 0 && !locks) modifierKeys_.emplace(held, k);
    }
  }
  std::reverse(spare_.begin(), spare_.end());
}

Planner::~Planner() {
  if (scratch_) Xkb::get()->state_unref(scratch_);
}

std::optional<xkb_keycode_t> Planner::keyAtPosition(int appleKeyCode) const {
  std::string_view name = keyNameForAppleKeyCode(appleKeyCode);
  if (name.empty()) return std::nullopt;
  const xkb_keycode_t k = Xkb::get()->keymap_key_by_name(keymap_, std::string(name).c_str());
  if (k == XKB_KEYCODE_INVALID) return std::nullopt;
  return k;
}

std::optional<Stroke> Planner::tryPlace(const Place& p, xkb_keysym_t keysym) const {
  if (!scratch_) return std::nullopt;
  const Xkb& x = *Xkb::get();
  // The layout the key is read in under the active group (a key with fewer
  // layouts wraps the group); another layout means switching the group.
  x.state_update_mask(scratch_, 0, 0, lock_.lockedMods, 0, 0, lock_.group);
  const xkb_layout_index_t group = x.state_key_get_layout(scratch_, p.key) == p.layout ? lock_.group : p.layout;
  // Candidate modifier sets: those that select any level of this key, and
  // each with Shift added (Caps Lock turns Shift's meaning around).
  std::vector<xkb_mod_mask_t> candidates = {0};
  const xkb_mod_mask_t shift = modifierBit(XKB_MOD_NAME_SHIFT);
  const xkb_level_index_t levels = x.keymap_num_levels_for_key(keymap_, p.key, p.layout);
  for (xkb_level_index_t v = 0; v < levels; ++v) {
    xkb_mod_mask_t masks[16];
    const std::size_t n = x.keymap_key_get_mods_for_level(keymap_, p.key, p.layout, v, masks, 16);
    for (std::size_t i = 0; i < n; ++i) candidates.push_back(masks[i]);
  }
  for (std::size_t i = 0, n = candidates.size(); i < n; ++i) candidates.push_back(candidates[i] | shift);
  std::sort(candidates.begin(), candidates.end(), [](xkb_mod_mask_t a, xkb_mod_mask_t b) {
    return std::tuple(std::popcount(a), a) < std::tuple(std::popcount(b), b);
  });
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  for (xkb_mod_mask_t mods : candidates) {
    // Locked modifiers cannot be held; only what some key holds can.
    if ((mods & lock_.lockedMods) != 0 || !modifierKeys(mods)) continue;
    x.state_update_mask(scratch_, mods, 0, lock_.lockedMods, 0, 0, group);
    // The keysym after Caps Lock's case change, as clients see it.
    if (x.state_key_get_layout(scratch_, p.key) == p.layout && x.state_key_get_one_sym(scratch_, p.key) == keysym) {
      return Stroke{p.key, group, p.level, mods, keysym};
    }
  }
  return std::nullopt;
}

std::optional<Stroke> Planner::strokeFor(xkb_keysym_t keysym) const {
  if (keysym == XKB_KEY_NoSymbol) return std::nullopt;
  std::optional<Stroke> best;
  auto rank = [&](const Stroke& s) { return std::tuple(s.group != lock_.group, std::popcount(s.mods), s.level, s.key); };
  auto [from, to] = places_.equal_range(keysym);
  for (auto it = from; it != to; ++it) {
    std::optional<Stroke> s = tryPlace(it->second, keysym);
    if (s && (!best || rank(*s) < rank(*best))) best = s;
  }
  return best;
}

std::vector<Step> Planner::plan(std::u32string_view codePoints) const {
  std::vector<Step> steps;
  for (char32_t cp : codePoints) {
    const auto [sym, otherwise] = keysymsSought(cp);
    std::optional<Stroke> s = strokeFor(sym);
    if (!s && otherwise != XKB_KEY_NoSymbol) s = strokeFor(otherwise);
    steps.push_back({s, s ? s->keysym : sym});
  }
  return steps;
}

std::optional<std::vector<xkb_keycode_t>> Planner::modifierKeys(xkb_mod_mask_t mods) const {
  std::vector<xkb_keycode_t> keys;
  for (int bit = 0; bit < 32; ++bit) {
    const xkb_mod_mask_t m = xkb_mod_mask_t{1} << bit;
    if (!(mods & m)) continue;
    // A key that holds exactly this modifier, else the first that holds it
    // among others.
    std::optional<xkb_keycode_t> key;
    if (auto it = modifierKeys_.find(m); it != modifierKeys_.end()) key = it->second;
    for (auto it = modifierKeys_.begin(); !key && it != modifierKeys_.end(); ++it) {
      if (it->first & m) key = it->second;
    }
    if (!key) return std::nullopt;
    if (std::find(keys.begin(), keys.end(), *key) == keys.end()) keys.push_back(*key);
  }
  return keys;
}

xkb_mod_mask_t Planner::modifierBit(const char* name) const {
  const xkb_mod_index_t i = Xkb::get()->keymap_mod_get_index(keymap_, name);
  return i == XKB_MOD_INVALID || i >= 32 ? 0 : xkb_mod_mask_t{1} << i;
}

std::vector<xkb_keycode_t> Planner::spareKeys() const { return spare_; }

std::pair<xkb_keysym_t, xkb_keysym_t> Planner::keysymsSought(char32_t cp) {
  const xkb_keysym_t sym = keysymFor(cp);
  const xkb_keysym_t unicode = 0x01000000 | cp;
  if (sym == XKB_KEY_NoSymbol || sym == unicode || cp < 0x100) return {sym, XKB_KEY_NoSymbol};
  return {sym, unicode};
}

xkb_keysym_t Planner::keysymFor(char32_t cp) {
  if (cp == 0x7f) return 0x01000000 | cp;
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return XKB_KEY_NoSymbol;
  if (const Xkb* x = Xkb::get()) return x->utf32_to_keysym(cp);
  if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff)) return cp;
  return 0x01000000 | cp;
}

}  // namespace tembro::keyboard
