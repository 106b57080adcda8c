#include "platform/x11/input.h"

// xkb.h names a member `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>

#include <cmath>
#include <cstring>

#include "cli/args.h"
#include "platform/keyboard/positions.h"

namespace tembro::x11 {
namespace {

constexpr xcb_keysym_t kShiftL = 0xffe1, kControlL = 0xffe3, kAltL = 0xffe9, kSuperL = 0xffeb;
// Pixels of a synthetic scroll that make one wheel click.
constexpr std::int64_t kPixelsPerClick = 10;

std::int64_t clicksFor(std::int64_t pixels) {
  // Halves away from zero, so that -5 and 5 pixels each make a click.
  return pixels >= 0 ? (pixels + kPixelsPerClick / 2) / kPixelsPerClick
                     : -((-pixels + kPixelsPerClick / 2) / kPixelsPerClick);
}

std::u32string codePoints(const std::u16string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t u = s[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      out += static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else {
      out += u;
    }
  }
  return out;
}

}  // namespace

xcb_keysym_t keysymForCodePoint(char32_t cp) {
  if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff)) return cp;  // Latin-1 keysyms
  if (cp == 0x08 || cp == 0x09 || cp == 0x0a || cp == 0x0d || cp == 0x1b) return 0xff00 | cp;
  if (cp == 0x7f) return 0xffff;
  return 0x01000000 | cp;  // the Unicode keysym range every toolkit reads
}

Keymap::Keymap(Connection& x) : x_(x) {
  const xcb_setup_t* setup = xcb_get_setup(x.get());
  min_ = setup->min_keycode;
  max_ = setup->max_keycode;
  Reply<xcb_get_keyboard_mapping_reply_t> r(xcb_get_keyboard_mapping_reply(
      x.get(), xcb_get_keyboard_mapping(x.get(), min_, static_cast<std::uint8_t>(max_ - min_ + 1)), nullptr));
  if (!r) return;
  perKey_ = r->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.get());
  syms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r.get()));
  for (int k = max_; k >= min_; --k) {
    bool empty = perKey_ > 0;
    for (int j = 0; j < perKey_; ++j) empty = empty && syms_[static_cast<std::size_t>((k - min_) * perKey_ + j)] == 0;
    if (empty) spares_.push_back(static_cast<xcb_keycode_t>(k));
  }
}

Keymap::~Keymap() { restore(); }

void Keymap::loadNames() {
  names_.emplace();
  xcb_connection_t* c = x_.get();
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xkb_id);
  if (!ext || !ext->present) return;
  Reply<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr));
  if (!use || !use->supported) return;
  const std::uint32_t which = XCB_XKB_NAME_DETAIL_KEY_NAMES | XCB_XKB_NAME_DETAIL_KEY_ALIASES;
  Reply<xcb_xkb_get_names_reply_t> r(
      xcb_xkb_get_names_reply(c, xcb_xkb_get_names(c, XCB_XKB_ID_USE_CORE_KBD, which), nullptr));
  if (!r) return;
  xcb_xkb_get_names_value_list_t list{};
  xcb_xkb_get_names_value_list_unpack(xcb_xkb_get_names_value_list(r.get()), r->nTypes, r->indicators, r->virtualMods,
                                      r->groupNames, r->nKeys, r->nKeyAliases, r->nRadioGroups, r->which, &list);
  auto name4 = [](const char* n) { return std::string(n, strnlen(n, 4)); };
  for (int i = 0; i < r->nKeys && list.keyNames; ++i) {
    std::string n = name4(list.keyNames[i].name);
    if (!n.empty()) names_->emplace(n, static_cast<xcb_keycode_t>(r->firstKey + i));
  }
  for (int i = 0; i < r->nKeyAliases && list.keyAliases; ++i) {
    auto real = names_->find(name4(list.keyAliases[i].real));
    if (real != names_->end()) names_->emplace(name4(list.keyAliases[i].alias), real->second);
  }
}

std::optional<xcb_keycode_t> Keymap::keycodeForName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (!names_) loadNames();
  auto it = names_->find(name);
  if (it == names_->end()) return std::nullopt;
  return it->second;
}

std::optional<std::pair<xcb_keycode_t, bool>> Keymap::keycodeForKeysym(xcb_keysym_t sym) {
  if (sym == 0) return std::nullopt;
  if (auto it = bound_.find(sym); it != bound_.end()) return std::pair{it->second, false};
  for (int level = 0; level < 2 && level < perKey_; ++level) {
    for (int k = min_; k <= max_; ++k) {
      if (syms_[static_cast<std::size_t>((k - min_) * perKey_ + level)] == sym) {
        return std::pair{static_cast<xcb_keycode_t>(k), level == 1};
      }
    }
  }
  if (auto k = bindSpare(sym)) return std::pair{*k, false};
  return std::nullopt;
}

std::optional<xcb_keycode_t> Keymap::bindSpare(xcb_keysym_t sym) {
  if (perKey_ == 0) return std::nullopt;
  if (used_.size() == spares_.size()) restore();  // every spare in use: start over
  if (spares_.empty()) return std::nullopt;
  xcb_keycode_t k = spares_[used_.size()];
  used_.push_back(k);
  xcb_connection_t* c = x_.get();
  // The same keysym on both levels, so a held Shift changes nothing.
  std::vector<xcb_keysym_t> row(perKey_, 0);
  row[0] = sym;
  if (perKey_ > 1) row[1] = sym;
  xcb_change_keyboard_mapping(c, 1, k, perKey_, row.data());
  // Checked before use: another client may have changed the map meanwhile.
  Reply<xcb_get_keyboard_mapping_reply_t> r(
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, k, 1), nullptr));
  if (!r || xcb_get_keyboard_mapping_keysyms_length(r.get()) < 1 || xcb_get_keyboard_mapping_keysyms(r.get())[0] != sym) {
    return std::nullopt;
  }
  bound_[sym] = k;
  return k;
}

void Keymap::restore() {
  if (used_.empty()) return;
  xcb_connection_t* c = x_.get();
  // A round trip first: the server has handled every key event we sent.
  Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  std::vector<xcb_keysym_t> empty(perKey_, 0);
  // Checked, and sent again once when the server kept a binding (seen on
  // a server's first keymap change while a window manager was starting).
  for (int attempt = 0; attempt < 2 && !used_.empty(); ++attempt) {
    for (xcb_keycode_t k : used_) xcb_change_keyboard_mapping(c, 1, k, perKey_, empty.data());
    std::vector<xcb_get_keyboard_mapping_cookie_t> checks;
    for (xcb_keycode_t k : used_) checks.push_back(xcb_get_keyboard_mapping(c, k, 1));
    std::vector<xcb_keycode_t> kept;
    for (std::size_t i = 0; i < used_.size(); ++i) {
      Reply<xcb_get_keyboard_mapping_reply_t> r(xcb_get_keyboard_mapping_reply(c, checks[i], nullptr));
      if (!r) continue;
      const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.get());
      for (int j = 0; j < xcb_get_keyboard_mapping_keysyms_length(r.get()); ++j) {
        if (syms[j] != 0) {
          kept.push_back(used_[i]);
          break;
        }
      }
    }
    used_ = std::move(kept);
  }
  used_.clear();
  bound_.clear();
  xcb_flush(c);
}

Keymap& InputPoster::keymap() {
  if (!keymap_) keymap_.emplace(x_);
  return *keymap_;
}

void InputPoster::fake(std::uint8_t type, std::uint8_t detail, std::int16_t x, std::int16_t y) {
  xcb_test_fake_input(x_.get(), type, detail, XCB_CURRENT_TIME, x_.root(), x, y, XCB_NONE);
}

void InputPoster::press(xcb_keycode_t k) {
  fake(XCB_KEY_PRESS, k);
  keysDown_.insert(k);
}

void InputPoster::release(xcb_keycode_t k) {
  fake(XCB_KEY_RELEASE, k);
  keysDown_.erase(k);
}

bool InputPoster::post(const InputEvent& e) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x_.get(), &xcb_test_id);
  if (!ext || !ext->present) return false;
  bool made = true;
  const auto px = truncClamp<std::int16_t>(e.x);
  const auto py = truncClamp<std::int16_t>(e.y);
  const std::uint8_t button = e.button == 1 ? 3 : 1;
  switch (e.type) {
    case InputEvent::Type::MouseMoved:
      fake(XCB_MOTION_NOTIFY, 0, px, py);
      break;
    case InputEvent::Type::ButtonDown:
      fake(XCB_BUTTON_PRESS, button);
      buttonsDown_.insert(button);
      break;
    case InputEvent::Type::ButtonUp:
      fake(XCB_BUTTON_RELEASE, button);
      buttonsDown_.erase(button);
      break;
    case InputEvent::Type::Scroll:
      made = postScroll(e);
      break;
    case InputEvent::Type::KeyDown:
    case InputEvent::Type::KeyUp:
      made = postKey(e, e.type == InputEvent::Type::KeyDown);
      break;
  }
  xcb_flush(x_.get());
  return made;
}

bool InputPoster::postScroll(const InputEvent& e) {
  pixelsV_ += e.wheelVertical;
  pixelsH_ += e.wheelHorizontal;
  auto send = [&](std::int64_t pixels, std::int64_t& sent, std::uint8_t positive, std::uint8_t negative) {
    std::int64_t due = clicksFor(pixels) - sent;
    for (std::int64_t i = 0; i < std::abs(due); ++i) {
      std::uint8_t b = due > 0 ? positive : negative;
      fake(XCB_BUTTON_PRESS, b);
      fake(XCB_BUTTON_RELEASE, b);
    }
    sent += due;
  };
  send(pixelsV_, clicksV_, 4, 5);  // up, down
  send(pixelsH_, clicksH_, 6, 7);  // left, right
  return true;
}

bool InputPoster::postKey(const InputEvent& e, bool down) {
  if (!e.text.empty()) return down ? postText(e.text) : true;
  auto key = keymap().keycodeForName(keyboard::keyNameForAppleKeyCode(e.keyCode));
  if (!key) return false;
  if (down) {
    for (auto [bit, sym] : {std::pair{kFlagCommand, kSuperL}, std::pair{kFlagShift, kShiftL},
                            std::pair{kFlagAlternate, kAltL}, std::pair{kFlagControl, kControlL}}) {
      if (!(e.flags & bit)) continue;
      if (auto m = keymap().keycodeForKeysym(sym)) {
        press(m->first);
        modifiersDown_.push_back(m->first);
      }
    }
    press(*key);
  } else {
    release(*key);
    while (!modifiersDown_.empty()) {
      release(modifiersDown_.back());
      modifiersDown_.pop_back();
    }
  }
  return true;
}

// The whole character is typed on the key-down: each code point pressed and
// released in turn, so no two bindings are held at once. The key-up has
// nothing left to do.
bool InputPoster::postText(const std::u16string& text) {
  std::vector<std::pair<xcb_keycode_t, bool>> keys;
  for (char32_t cp : codePoints(text)) {
    auto k = keymap().keycodeForKeysym(keysymForCodePoint(cp));
    if (!k) return false;
    keys.push_back(*k);
  }
  std::optional<xcb_keycode_t> shift;
  for (auto [k, needsShift] : keys) {
    if (needsShift && !shift) {
      auto s = keymap().keycodeForKeysym(kShiftL);
      if (s) shift = s->first;
    }
    if (needsShift && shift) press(*shift);
    press(k);
    release(k);
    if (needsShift && shift) release(*shift);
  }
  return true;
}

void InputPoster::finish() {
  for (std::uint8_t b : std::set<std::uint8_t>(buttonsDown_)) fake(XCB_BUTTON_RELEASE, b);
  buttonsDown_.clear();
  for (xcb_keycode_t k : std::set<xcb_keycode_t>(keysDown_)) fake(XCB_KEY_RELEASE, k);
  keysDown_.clear();
  modifiersDown_.clear();
  if (keymap_) keymap_->restore();
  pixelsV_ = pixelsH_ = clicksV_ = clicksH_ = 0;
  xcb_flush(x_.get());
}

}  // namespace tembro::x11
