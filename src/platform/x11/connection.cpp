/*
 * Opens the connection to the X server and decodes property replies into numbers and UTF-8 text.
 * Opening sends the extension and atom queries without waiting for their answers; the first call
 * of atom collects the atom replies and caches them. The free functions cardinal, cardinals and
 * text take a reply that may be null and check its format before reading its bytes.
 */
#include "platform/x11/connection.h"

#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/screensaver.h>
#include <xcb/xtest.h>
// xkb.h names a member `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <array>
#include <memory>
#include <string_view>
#include <cstring>

#include "platform/charset.h"

namespace tembro::x11 {
namespace {

// atom() uses the enum value as the index, so the names must stand in the order of Atom. A name
// too few would leave a null pointer at the end, which askAtoms would pass to strlen.
constexpr std::array<const char*, static_cast<std::size_t>(Atom::Count)> kAtomNames = {
    "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING", "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_NAME",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_ABOVE",
    "_NET_WM_WINDOW_OPACITY", "WM_STATE", "WM_CHANGE_STATE", "UTF8_STRING", "_GTK_APPLICATION_ID",
    "COMPOUND_TEXT", "WM_PROTOCOLS", "_NET_WM_PING", "_TEMBRO_HELPER_BINDINGS",
};

}  // namespace

std::unique_ptr<Connection> Connection::open(Uses uses) {
  // xcb_connect reads DISPLAY and XAUTHORITY as every X client does.
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  // xcb_connect returns an object even on failure, and that too has to be released with
  // xcb_disconnect.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // Steps to the screen that DISPLAY selects. If the server has fewer screens, `rem` reaches 0 and
  // opening fails.
  for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) {
    xcb_disconnect(c);
    return nullptr;
  }
  std::unique_ptr<Connection> x(new Connection(c, it.data));
  x->prepare(uses);
  return x;
}

void Connection::prepare(Uses uses) {
  // The extensions and the atoms go out together: one round trip for all.
  struct Extension {
    xcb_extension_t* id;
    bool wanted;
  };
  const Extension extensions[] = {
      {&xcb_test_id, true},
      {&xcb_xkb_id, uses != Uses::Pointer},
      {&xcb_randr_id, uses == Uses::Desktop},
      {&xcb_res_id, uses == Uses::Desktop},
      {&xcb_screensaver_id, uses == Uses::Desktop},
  };
  for (unsigned i = 0; i < std::size(extensions); ++i) {
    // Bit i of the mask stands for entry i of the table, so a later call with wider uses asks only
    // for what is new: after Pointer the mask is 1, and Desktop then adds the other four to make
    // 31.
    if (!extensions[i].wanted || (extensionsAsked_ & (1u << i))) continue;
    extensionsAsked_ |= 1u << i;
    xcb_prefetch_extension_data(c_, extensions[i].id);
  }
  if (uses != Uses::Pointer) askAtoms();
}

void Connection::askAtoms() const {
  // Does nothing once the requests are out or their answers are stored, so no name is sent twice.
  if (!atoms_.empty() || !atomsAsked_.empty()) return;
  atomsAsked_.reserve(kAtomNames.size());
  for (const char* name : kAtomNames) {
    // The 0 lets the server create an atom that does not exist yet.
    atomsAsked_.push_back(xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
  }
}

xcb_atom_t Connection::atom(Atom a) const {
  // If prepare skipped the atoms, as it does for Pointer, askAtoms sends the requests now. A
  // failed one leaves XCB_ATOM_NONE in its place, and the order of the cookies matches that of the
  // names.
  if (atoms_.empty()) {
    askAtoms();
    std::vector<xcb_atom_t> atoms(kAtomNames.size(), XCB_ATOM_NONE);
    for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
      Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c_, atomsAsked_[i], nullptr));
      if (r) atoms[i] = r->atom;
    }
    atomsAsked_.clear();
    atoms_ = std::move(atoms);
  }
  return atoms_[static_cast<std::size_t>(a)];
}

Connection::~Connection() { xcb_disconnect(c_); }

bool Connection::hasWindowManager() {
  // The first answer is kept, also a negative one, so a window manager that starts or ends later
  // goes unnoticed on this connection.
  if (wm_) return *wm_;
  // The check window names itself; a stale property left by a window
  // manager that died names a window that is gone or does not.
  auto check = [&](xcb_window_t w) -> std::optional<std::uint32_t> {
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c_, askProperty(c_, w, atom(Atom::NetSupportingWmCheck), 1), nullptr));
    return cardinal(r.get());
  };
  auto child = check(root());
  // If the root names window W, then W has to carry the same property with the value W.
  wm_ = child && *child != 0 && check(*child) == child;
  return *wm_;
}

std::optional<std::uint32_t> cardinal(const xcb_get_property_reply_t* r) {
  // The length is in bytes, so an empty property gives nullopt rather than a number read past its
  // end.
  if (!r || r->format != 32 || xcb_get_property_value_length(r) < 4) return std::nullopt;
  std::uint32_t v;
  std::memcpy(&v, xcb_get_property_value(r), 4);
  return v;
}

std::vector<std::uint32_t> cardinals(const xcb_get_property_reply_t* r) {
  std::vector<std::uint32_t> out;
  if (!r || r->format != 32) return out;
  const int n = xcb_get_property_value_length(r) / 4;
  out.resize(n);
  if (n > 0) std::memcpy(out.data(), xcb_get_property_value(r), static_cast<std::size_t>(n) * 4);
  return out;
}

namespace {

std::string latin1(std::string_view raw) {
  std::string out;
  for (unsigned char ch : raw) {
    if (ch < 0x80) {
      out += static_cast<char>(ch);
    } else {
      // Code points from 0x80 to 0xFF take two bytes in UTF-8: 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (ch >> 6));
      out += static_cast<char>(0x80 | (ch & 0x3F));
    }
  }
  return out;
}

// COMPOUND_TEXT: ISO 2022 with the character sets X names, which ICU's
// converter reads, plus the UTF-8 segments (ESC % G ... ESC % @) that
// clients write for what no such set has, which it does not.
std::string compoundText(std::string_view raw) {
  std::string out;
  auto decode = [&](std::string_view part) {
    if (part.empty()) return;
    auto converted = charset::toUtf8(part, "x11-compound-text");
    // A part that the converter refuses is read as Latin-1, so its text is not lost.
    out += converted ? *converted : latin1(part);
  };
  constexpr std::string_view kUtf8Begin = "\x1b%G", kUtf8End = "\x1b%@";
  while (!raw.empty()) {
    const std::size_t begin = raw.find(kUtf8Begin);
    decode(raw.substr(0, begin));
    if (begin == std::string_view::npos) break;
    raw.remove_prefix(begin + kUtf8Begin.size());
    const std::size_t end = raw.find(kUtf8End);
    // A UTF-8 segment is copied unchanged. Without a closing sequence it runs to the end of the
    // value.
    out += raw.substr(0, end);
    if (end == std::string_view::npos) break;
    raw.remove_prefix(end + kUtf8End.size());
  }
  return out;
}

}  // namespace

std::optional<std::string> text(const xcb_get_property_reply_t* r, xcb_atom_t utf8, xcb_atom_t compound) {
  // The type is XCB_ATOM_NONE when the window lacks the property; that gives nullopt, while an
  // existing empty one gives an empty string.
  if (!r || r->format != 8 || r->type == XCB_ATOM_NONE) return std::nullopt;
  const char* data = static_cast<const char*>(xcb_get_property_value(r));
  std::string_view raw(data, static_cast<std::size_t>(xcb_get_property_value_length(r)));
  if (r->type == utf8) return std::string(raw);
  if (compound != XCB_ATOM_NONE && r->type == compound) return compoundText(raw);
  // Any other 8-bit type is read as Latin-1, including compound text when the caller passes no
  // atom for it.
  return latin1(raw);
}

xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                      std::uint32_t longLength) {
  // The length counts units of 4 bytes, so 1 is enough for a single cardinal, and a longer value
  // arrives cut off. The first 0 leaves the property in place after reading.
  return xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, longLength);
}

}  // namespace tembro::x11
