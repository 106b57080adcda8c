/*
 * Copies an X server's keyboard description into compact tables, then answers lookups from those
 * copies without asking the server again. The requests go out together in ask() and their answers
 * are collected in finish(), which must get the same connection and the record that ask()
 * returned; add() repeats this pair for tables still lacking and merges them in. A bit in parts_
 * is set once a table has been read whole, and the planning lookups depend on it. Keys, types and
 * keysyms refer to each other by index, so the three are always replaced together.
 */
#include "platform/x11/server_keymap.h"

// xkb.h names a member `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <bit>
#include <cstring>
#include <tuple>

namespace tembro::x11 {
namespace {

// Pads short names with zero bytes, as the protocol does, so that plain array equality compares
// them: "ESC" becomes E, S, C, 0.
std::array<char, 4> keyName(std::string_view name) {
  std::array<char, 4> out{};
  std::memcpy(out.data(), name.data(), std::min<std::size_t>(name.size(), 4));
  return out;
}

// The wire field has no terminator when a name fills all four bytes, so it must not be read as a C
// string.
std::array<char, 4> keyName(const char (&raw)[4]) {
  std::array<char, 4> out{};
  std::memcpy(out.data(), raw, 4);
  return out;
}

// A reply's variable part lies within the length the reply gives.
bool fits(const void* reply, const void* part, int partSize) {
  const auto* header = static_cast<const xcb_generic_reply_t*>(reply);
  // A reply is 32 bytes plus its length field in four-byte units. With length 2 the end is 40, so
  // a part at offset 32 may take 8 bytes but not 9.
  const std::size_t end = 32 + std::size_t{header->length} * 4;
  const std::size_t offset = static_cast<std::size_t>(static_cast<const char*>(part) - static_cast<const char*>(reply));
  return partSize >= 0 && offset + static_cast<std::size_t>(partSize) <= end;
}

}  // namespace

ServerKeymap::Asked ServerKeymap::ask(Connection& x, unsigned parts) {
  Asked a;
  xcb_connection_t* c = x.get();
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xkb_id);
  if (!ext || !ext->present) return a;
  // While this stays false nothing has been sent, and finish() returns without waiting for any
  // reply.
  a.xkb = true;
  a.parts = parts;
  // XKB answers a client only after it has announced its version; the
  // server takes requests in order, so the rest need not wait for it.
  a.use = xcb_xkb_use_extension(c, 1, 0).sequence;
  a.state = xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD).sequence;
  a.modmap = xcb_get_modifier_mapping(c).sequence;
  if (parts & KeyNames) {
    a.names = xcb_xkb_get_names(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_NAME_DETAIL_KEY_NAMES | XCB_XKB_NAME_DETAIL_KEY_ALIASES).sequence;
  }
  if (parts & Symbols) {
    // Both parts are asked for in full, so the partial mask and the key ranges after them stay
    // zero.
    a.map = xcb_xkb_get_map(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
                .sequence;
  }
  return a;
}

std::optional<ServerKeymap> ServerKeymap::finish(Connection& x, const Asked& a) {
  if (!a.xkb) return std::nullopt;
  xcb_connection_t* c = x.get();
  // Every answer is collected, whatever the first says, so none is left queued.
  Reply<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(c, {a.use}, nullptr));
  Reply<xcb_xkb_get_state_reply_t> state(xcb_xkb_get_state_reply(c, {a.state}, nullptr));
  Reply<xcb_get_modifier_mapping_reply_t> modmap(xcb_get_modifier_mapping_reply(c, {a.modmap}, nullptr));
  // A table that was not asked for has no request to wait on, so its reply is simply null.
  Reply<xcb_xkb_get_names_reply_t> names(
      (a.parts & KeyNames) ? xcb_xkb_get_names_reply(c, {a.names}, nullptr) : nullptr);
  Reply<xcb_xkb_get_map_reply_t> map((a.parts & Symbols) ? xcb_xkb_get_map_reply(c, {a.map}, nullptr) : nullptr);
  // The lock state and modifier mapping are required. A failed names or map reply is tolerated:
  // its bit in parts_ stays unset.
  if (!use || !use->supported || !state || !modmap) return std::nullopt;
  ServerKeymap k;
  // This is the effective group, which includes latched and held group shifts; lockedGroup_ below
  // keeps the locked one alone.
  k.lock_.group = state->group;
  k.lock_.lockedMods = state->lockedMods;
  k.lockedGroup_ = state->lockedGroup;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modmap.get());
  const int perModifier = modmap->keycodes_per_modifier;
  if (fits(modmap.get(), codes, 8 * perModifier)) {
    for (int m = 0; m < 8; ++m) {
      for (int i = 0; i < perModifier; ++i) {
        // The mapping is eight rows of perModifier keycodes, with zero for an unused slot. With
        // four per row, Control (row 2) occupies entries 8 to 11, and its first nonzero one is
        // taken.
        if (const xcb_keycode_t code = codes[m * perModifier + i]) {
          k.modifierKeys_[static_cast<std::size_t>(m)] = code;
          break;
        }
      }
    }
  }
  if (names) k.readNames(names.get());
  if (map) k.readSymbols(map.get());
  return k;
}

// Only the newly read tables are merged; the lock state and modifier keys remain those of the
// first read, although finish() fetches them again.
void ServerKeymap::add(Connection& x, unsigned parts) {
  parts &= ~parts_;
  if (parts == 0) return;
  if (auto more = finish(x, ask(x, parts))) {
    if (parts & KeyNames) {
      names_ = std::move(more->names_);
      aliases_ = std::move(more->aliases_);
    }
    if (parts & Symbols) {
      types_ = std::move(more->types_);
      keys_ = std::move(more->keys_);
      syms_ = std::move(more->syms_);
      firstKey_ = more->firstKey_;
    }
    // Takes the bits that were really read, not those requested, so a part that failed is asked
    // for again by the next call.
    parts_ |= more->parts_;
  }
}

void ServerKeymap::readNames(const void* reply) {
  const auto* r = static_cast<const xcb_xkb_get_names_reply_t*>(reply);
  void* buffer = xcb_xkb_get_names_value_list(r);
  const int size = xcb_xkb_get_names_value_list_sizeof(buffer, r->nTypes, r->indicators, r->virtualMods, r->groupNames,
                                                      r->nKeys, r->nKeyAliases, r->nRadioGroups, r->which);
  // The size follows from counts inside the reply, so it is checked before unpacking sets pointers
  // by those same counts.
  if (!fits(r, buffer, size)) return;
  xcb_xkb_get_names_value_list_t list{};
  xcb_xkb_get_names_value_list_unpack(buffer, r->nTypes, r->indicators, r->virtualMods, r->groupNames, r->nKeys,
                                      r->nKeyAliases, r->nRadioGroups, r->which, &list);
  if (r->which & XCB_XKB_NAME_DETAIL_KEY_NAMES && list.keyNames) {
    for (int i = 0; i < r->nKeys; ++i) {
      const int code = r->firstKey + i;
      if (code > 255) break;
      names_.emplace_back(keyName(list.keyNames[i].name), static_cast<xcb_keycode_t>(code));
    }
  }
  if (r->which & XCB_XKB_NAME_DETAIL_KEY_ALIASES && list.keyAliases) {
    for (int i = 0; i < r->nKeyAliases; ++i) {
      aliases_.emplace_back(keyName(list.keyAliases[i].alias), keyName(list.keyAliases[i].real));
    }
  }
  parts_ |= KeyNames;
}

void ServerKeymap::readSymbols(const void* reply) {
  const auto* r = static_cast<const xcb_xkb_get_map_reply_t*>(reply);
  const std::uint16_t wanted = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS;
  // Both are needed, since a key names its types by index into the type list.
  if ((r->present & wanted) != wanted) return;
  void* buffer = xcb_xkb_get_map_map(r);
  const int size = xcb_xkb_get_map_map_sizeof(buffer, r->nTypes, r->nKeySyms, r->nKeyActions, r->totalActions,
                                              r->totalKeyBehaviors, r->virtualMods, r->totalKeyExplicit,
                                              r->totalModMapKeys, r->totalVModMapKeys, r->present);
  if (!fits(r, buffer, size)) return;
  xcb_xkb_get_map_map_t map{};
  xcb_xkb_get_map_map_unpack(buffer, r->nTypes, r->nKeySyms, r->nKeyActions, r->totalActions, r->totalKeyBehaviors,
                             r->virtualMods, r->totalKeyExplicit, r->totalModMapKeys, r->totalVModMapKeys, r->present,
                             &map);
  std::vector<Type> types;
  for (auto it = xcb_xkb_get_map_map_types_rtrn_iterator(r, &map); it.rem > 0; xcb_xkb_key_type_next(&it)) {
    Type t;
    t.mask = it.data->mods_mask;
    t.levels = it.data->numLevels;
    const xcb_xkb_kt_map_entry_t* e = xcb_xkb_key_type_map(it.data);
    for (int i = 0, n = xcb_xkb_key_type_map_length(it.data); i < n; ++i) {
      // An inactive entry depends on virtual modifiers that no real modifier carries, so it must
      // not select a level.
      if (e[i].active) t.entries.emplace_back(e[i].mods_mask, e[i].level);
    }
    types.push_back(std::move(t));
  }
  std::vector<Key> keys;
  std::vector<std::uint32_t> allSyms;
  keys.reserve(r->nKeySyms);
  allSyms.reserve(r->totalSyms);
  for (auto it = xcb_xkb_get_map_map_syms_rtrn_iterator(r, &map); it.rem > 0; xcb_xkb_key_sym_map_next(&it)) {
    Key k;
    std::copy(std::begin(it.data->kt_index), std::end(it.data->kt_index), k.types.begin());
    k.groupInfo = it.data->groupInfo;
    k.width = it.data->width;
    const xcb_keysym_t* syms = xcb_xkb_key_sym_map_syms(it.data);
    const int count = xcb_xkb_key_sym_map_syms_length(it.data);
    // All keysyms share one array; a key owns the symCount entries starting at firstSym.
    k.firstSym = static_cast<std::uint32_t>(allSyms.size());
    k.symCount = static_cast<std::uint32_t>(std::max(count, 0));
    allSyms.insert(allSyms.end(), syms, syms + k.symCount);
    keys.push_back(k);
  }
  types_ = std::move(types);
  keys_ = std::move(keys);
  syms_ = std::move(allSyms);
  // Entry i of keys_ describes keycode firstKey_ + i.
  firstKey_ = r->firstKeySym;
  parts_ |= Symbols;
}

std::optional<xcb_keycode_t> ServerKeymap::keyByName(std::string_view name) const {
  // A longer name would be cut to four bytes by keyName() and could match a different key.
  if (name.empty() || name.size() > 4) return std::nullopt;
  auto find = [&](const std::array<char, 4>& n) -> std::optional<xcb_keycode_t> {
    for (const auto& [keyName, code] : names_) {
      if (keyName == n) return code;
    }
    return std::nullopt;
  };
  const std::array<char, 4> wanted = keyName(name);
  if (auto code = find(wanted)) return code;
  // Real names win over aliases, and an alias is followed one step only, never to another alias.
  for (const auto& [alias, real] : aliases_) {
    if (alias == wanted) return find(real);
  }
  return std::nullopt;
}

std::optional<xcb_keycode_t> ServerKeymap::modifierKey(int modifier) const {
  if (modifier < 0 || modifier >= 8) return std::nullopt;
  return modifierKeys_[static_cast<std::size_t>(modifier)];
}

// Modifiers outside the type's mask are ignored, and an unlisted combination gives level 0. With a
// mask of Shift (1), mods 3 reduces to 1 and finds the entry for Shift.
std::uint8_t ServerKeymap::Type::level(std::uint8_t mods) const {
  for (const auto& [entryMods, entryLevel] : entries) {
    if ((mods & mask) == entryMods) return entryLevel;
  }
  return 0;
}

// The low four bits of groupInfo count the key's groups and the top two say how to treat a group
// beyond them. For two groups and group 2, clamping gives 1 and wrapping gives 0; groupInfo 0x92
// redirects to group 1. A key without groups has no answer.
std::optional<std::uint8_t> ServerKeymap::keyGroup(const Key& k, std::uint8_t group) {
  const std::uint8_t groups = k.groupInfo & 0x0f;
  if (groups == 0) return std::nullopt;
  if (group < groups) return group;
  switch (k.groupInfo & 0xc0) {
    case 0x40:  // clamp into range
      return static_cast<std::uint8_t>(groups - 1);
    case 0x80: {  // redirect to one group
      const std::uint8_t to = (k.groupInfo >> 4) & 0x03;
      return to < groups ? to : 0;
    }
    default:  // wrap
      return static_cast<std::uint8_t>(group % groups);
  }
}

// The simple search below works only with symbols read, Caps Lock off and one of the four groups a
// key has types for. Other locked modifiers, such as Num Lock, are allowed.
bool ServerKeymap::plainPlanning() const {
  return (parts_ & Symbols) && !(lock_.lockedMods & XCB_MOD_MASK_LOCK) && lock_.group < 4;
}

// Looks through every group and level of all keys. Before Symbols is read the list is empty, so
// false then proves nothing.
bool ServerKeymap::anyKeyHas(std::uint32_t keysym) const {
  return std::find(syms_.begin(), syms_.end(), keysym) != syms_.end();
}

std::vector<xkb_keycode_t> ServerKeymap::emptyKeys() const {
  std::vector<xkb_keycode_t> out;
  // Runs from the highest keycode down, so callers get the highest unused keys first.
  for (std::size_t i = keys_.size(); i-- > 0;) {
    if ((keys_[i].groupInfo & 0x0f) == 0 && firstKey_ + i <= 255) out.push_back(static_cast<xkb_keycode_t>(firstKey_ + i));
  }
  return out;
}

std::optional<keyboard::Stroke> ServerKeymap::plainStroke(std::uint32_t keysym) const {
  // Keysym 0 means "no symbol" and would otherwise match unused slots.
  if (!plainPlanning() || keysym == 0) return std::nullopt;
  const auto locked = static_cast<std::uint8_t>(lock_.lockedMods);
  std::optional<keyboard::Stroke> best;
  // Fewest modifiers come first, then the lowest level, then the lowest keycode: keycode 90
  // unshifted beats keycode 10 with Shift.
  auto rank = [](const keyboard::Stroke& s) { return std::tuple(std::popcount(s.mods), s.level, s.key); };
  for (std::size_t i = 0; i < keys_.size() && firstKey_ + i <= 255; ++i) {
    const Key& k = keys_[i];
    const auto group = keyGroup(k, static_cast<std::uint8_t>(lock_.group));
    if (!group || *group >= 4 || k.types[*group] >= types_.size()) continue;
    const Type& type = types_[k.types[*group]];
    for (std::uint8_t mods : {std::uint8_t{0}, std::uint8_t{XCB_MOD_MASK_SHIFT}}) {
      // Locked modifiers cannot be held; Shift needs a key that holds it.
      if ((mods & locked) != 0 || (mods && !modifierKeys_[0])) continue;
      // Locked modifiers act on the keystroke too, so they help choose the level even though only
      // mods is pressed.
      const std::uint8_t level = type.level(mods | locked);
      // Each group takes width slots: group 1, level 1 at width 2 is slot 3.
      const std::size_t at = std::size_t{*group} * k.width + level;
      // The width test keeps a level from running into the next group's slots: at width 2, level 2
      // of group 0 would read group 1's first keysym.
      if (level >= type.levels || level >= k.width || at >= k.symCount || syms_[k.firstSym + at] != keysym) continue;
      const keyboard::Stroke s{static_cast<xkb_keycode_t>(firstKey_ + i), lock_.group, level, mods, keysym};
      if (!best || rank(s) < rank(*best)) best = s;
    }
  }
  return best;
}

}  // namespace tembro::x11
