#pragma once
// One connection to the X server, opened on first use, and the few helpers
// every part of the X11 desktop shares.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tembro::x11 {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// A reply (or error) that xcb allocated.
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The atoms the desktop reads, interned in one round trip.
enum class Atom : std::size_t {
  NetSupportingWmCheck, NetClientList, NetClientListStacking, NetActiveWindow, NetWmPid, NetWmName, NetWmWindowType,
  NetWmWindowTypeDesktop, NetWmWindowTypeDock, NetWmWindowTypeTooltip, NetWmWindowTypeNotification,
  NetWmWindowTypePopupMenu, NetWmWindowTypeDropdownMenu, NetWmState, NetWmStateHidden,
  NetWmStateAbove, NetWmWindowOpacity, WmState, WmChangeState, Utf8String, GtkApplicationId,
  CompoundText, WmProtocols, NetWmPing,
  HelperBindings,  // (pid, keycode, keysym) of each spare keycode a run has bound
  Count
};

// What a caller is about to ask of the server. The extensions (and atoms)
// it needs are asked for in the first round trip, and no others: each
// command pays only for its own.
enum class Uses : unsigned {
  Pointer,   // XTEST
  Keyboard,  // XTEST, XKB and the atoms
  Desktop,   // every extension and the atoms
};

class Connection {
 public:
  // nullptr when there is no display or the server refuses us.
  static std::unique_ptr<Connection> open(Uses uses = Uses::Desktop);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* get() const { return c_; }
  const xcb_screen_t& screen() const { return *screen_; }
  xcb_window_t root() const { return screen_->root; }
  // Asks for what `uses` needs and was not asked for yet; nothing waits.
  void prepare(Uses uses);
  // Interned on first use when prepare() did not ask for the atoms.
  xcb_atom_t atom(Atom a) const;
  // Whether a window manager that follows EWMH is running.
  bool hasWindowManager();
  // The same answer, found by a caller that asked along with other things.
  void knowWindowManager(bool present) { wm_ = present; }
  bool windowManagerKnown() const { return wm_.has_value(); }

 private:
  Connection(xcb_connection_t* c, const xcb_screen_t* screen) : c_(c), screen_(screen) {}
  void askAtoms() const;
  xcb_connection_t* c_;
  const xcb_screen_t* screen_;
  unsigned extensionsAsked_ = 0;
  // Both filled on first use, which may come through a const accessor.
  mutable std::vector<xcb_intern_atom_cookie_t> atomsAsked_;
  mutable std::vector<xcb_atom_t> atoms_;
  std::optional<bool> wm_;
};

// Property values, read from a reply of GetProperty.
std::optional<std::uint32_t> cardinal(const xcb_get_property_reply_t* r);
std::vector<std::uint32_t> cardinals(const xcb_get_property_reply_t* r);
// The value as UTF-8 text: UTF8_STRING as it is, COMPOUND_TEXT (when its
// atom is given) decoded, anything else read as Latin-1 (STRING); nullopt
// when there is none.
std::optional<std::string> text(const xcb_get_property_reply_t* r, xcb_atom_t utf8,
                                xcb_atom_t compound = XCB_ATOM_NONE);

xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                      std::uint32_t longLength = 1024);

}  // namespace tembro::x11
