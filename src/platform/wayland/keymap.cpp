#include "platform/wayland/keymap.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client-protocol.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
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
  auto* out = static_cast<std::optional<std::string>*>(data);
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 && size <= kMaxKeymap) {
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      const char* p = static_cast<const char*>(map);
      *out = std::string(p, strnlen(p, size));
      munmap(map, size);
    }
  }
  close(fd);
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
  std::string text;                   // canonical text of the seat keymap
  std::vector<std::uint32_t> spares;  // keycodes with a name and no symbols
  std::unique_ptr<keyboard::Planner> planner;
  ~State() {
    planner.reset();
    planned.reset();
    if (context) xkb.contextUnref(context);
  }
};

Keymap::Keymap(std::unique_ptr<State> s) : s_(std::move(s)) {}
Keymap::~Keymap() = default;

std::unique_ptr<Keymap> Keymap::fromSeatText(std::string text) {
  auto s = std::make_unique<State>();
  if (!s->xkb.usable()) return nullptr;
  // wlroots sends the text libxkbcommon writes, which spare keys can be
  // spliced into as it is: compiled once, not written out and read again.
  if (text.starts_with("xkb_keymap {\n")) {
    s->planned = keyboard::Keymap::fromString(text);
    if (s->planned) s->text = std::move(text);
  }
  if (!s->planned) {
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
    s->text = canonical;
    std::free(canonical);
  }
  s->keymap = s->planned->get();
  s->planner = std::make_unique<keyboard::Planner>(*s->planned, keyboard::LockState{});
  // Spare keys from the top down: the highest codes are the least likely to
  // be on a real keyboard. X clients see codes up to 255 only.
  for (std::uint32_t k = 255; k >= 8; --k) {
    if (s->xkb.keyName(s->keymap, k) && s->xkb.layouts(s->keymap, k) == 0) s->spares.push_back(k);
  }
  return std::unique_ptr<Keymap>(new Keymap(std::move(s)));
}

std::optional<std::uint32_t> Keymap::keyByName(std::string_view name) const {
  if (name.empty()) return std::nullopt;
  std::string n(name);
  xkb_keycode_t k = s_->xkb.keyByName(s_->keymap, n.c_str());
  if (k == XKB_KEYCODE_INVALID || k < 8) return std::nullopt;
  return k - 8;
}

std::uint32_t Keymap::modifierMask(const char* name) const {
  xkb_mod_index_t i = s_->xkb.modIndex(s_->keymap, name);
  return i == XKB_MOD_INVALID || i >= 32 ? 0 : 1u << i;
}

std::vector<keyboard::Step> Keymap::plan(std::u32string_view codePoints) const { return s_->planner->plan(codePoints); }

std::optional<std::uint32_t> Keymap::keyForKeysym(std::uint32_t keysym) {
  if (keysym == XKB_KEY_NoSymbol) return std::nullopt;
  if (auto it = bound_.find(keysym); it != bound_.end()) return it->second - 8;
  if (bound_.size() >= s_->spares.size()) return std::nullopt;
  const std::uint32_t k = s_->spares[bound_.size()];
  bound_.emplace(keysym, k);
  ++generation_;
  return k - 8;
}

std::string Keymap::text() const {
  if (bound_.empty()) return s_->text;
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
  std::string out = s_->text;
  const auto symbols = out.find("xkb_symbols");
  const auto keymapEnd = out.rfind("};");
  const auto sectionEnd = keymapEnd == std::string::npos || keymapEnd == 0 ? std::string::npos : out.rfind("};", keymapEnd - 1);
  if (symbols == std::string::npos || sectionEnd == std::string::npos || sectionEnd < symbols) return s_->text;
  out.insert(sectionEnd, lines);
  return out;
}

std::optional<std::string> readSeatKeymap(Connection& c, wl_proxy* seat) {
  if (!seat) return std::nullopt;
  std::optional<std::string> out;
  wl_proxy* keyboard = c.request(seat, WL_SEAT_GET_KEYBOARD, &wl_keyboard_interface, {Arg::newId()});
  if (!keyboard) return std::nullopt;
  c.listen(keyboard, &kKeyboardListener, &out);
  c.roundtrip();
  if (c.lib().proxyVersion(keyboard) >= 3) {
    c.request(keyboard, WL_KEYBOARD_RELEASE, nullptr, {}, true);
  } else {
    c.destroy(keyboard);
  }
  return out;
}

}  // namespace tembro::wayland
