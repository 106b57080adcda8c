#include "text/text.h"
#include "platform/x11/input.h"

// xkb.h names a member `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include "cli/args.h"
#include "platform/keyboard/positions.h"

namespace tembro::x11 {
namespace {

// A client looks a spare keycode up when it reads the key event (or the
// mapping change before it), which a busy client does late: unbinding
// before then loses the character. So a binding stays until the program
// holding the focus has answered a _NET_WM_PING sent after our last key
// event. Clients handle events in order, so the answer proves that every
// earlier event was read and looked up. Window managers give a client
// about five seconds to answer before they call it hung; so do we.
constexpr auto kPingAnswerLimit = std::chrono::seconds(5);
// A client that does not answer pings gets a bound instead: the time a
// client taking this long per event needs to read the last of ours.
constexpr auto kClientPacePerEvent = std::chrono::milliseconds(10);
constexpr auto kLongestBindingWait = std::chrono::milliseconds(1000);

bool processAlive(std::uint32_t pid) {
  if (pid == 0 || pid > 0x3fffffff) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

using Records = std::vector<std::uint32_t>;  // (pid, keycode, keysym) triples

xcb_get_property_cookie_t askRecords(Connection& x) {
  return xcb_get_property(x.get(), 0, x.root(), x.atom(Atom::HelperBindings), XCB_ATOM_CARDINAL, 0, 3 * 256);
}

Records readRecords(Connection& x, xcb_get_property_cookie_t asked) {
  Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(x.get(), asked, nullptr));
  Records out = cardinals(r.get());
  out.resize(out.size() / 3 * 3);
  return out;
}

void writeRecords(Connection& x, const Records& records) {
  if (records.empty()) {
    xcb_delete_property(x.get(), x.root(), x.atom(Atom::HelperBindings));
  } else {
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, x.root(), x.atom(Atom::HelperBindings), XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(records.size()), records.data());
  }
}

std::uint8_t keysymsPerKeycode(Connection& x, xcb_keycode_t k, std::vector<xcb_keysym_t>* syms = nullptr) {
  xcb_connection_t* c = x.get();
  Reply<xcb_get_keyboard_mapping_reply_t> r(
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, k, 1), nullptr));
  if (!r) return 0;
  if (syms) {
    const xcb_keysym_t* s = xcb_get_keyboard_mapping_keysyms(r.get());
    syms->assign(s, s + xcb_get_keyboard_mapping_keysyms_length(r.get()));
  }
  return r->keysyms_per_keycode;
}

// Undoes the bindings of runs that ended without undoing them (killed),
// where the keycode still holds what they bound. The server is grabbed so
// that two runs do not edit the record at once.
void removeLeftovers(Connection& x) {
  xcb_connection_t* c = x.get();
  xcb_grab_server(c);
  Records keep;
  Records all = readRecords(x, askRecords(x));
  for (std::size_t i = 0; i < all.size(); i += 3) {
    if (processAlive(all[i])) {
      keep.insert(keep.end(), all.begin() + static_cast<std::ptrdiff_t>(i),
                  all.begin() + static_cast<std::ptrdiff_t>(i) + 3);
      continue;
    }
    const auto k = static_cast<xcb_keycode_t>(all[i + 1]);
    std::vector<xcb_keysym_t> syms;
    const std::uint8_t perKey = keysymsPerKeycode(x, k, &syms);
    if (perKey > 0 && !syms.empty() && syms[0] == all[i + 2]) {
      std::vector<xcb_keysym_t> empty(perKey, 0);
      xcb_change_keyboard_mapping(c, 1, k, perKey, empty.data());
    }
  }
  writeRecords(x, keep);
  xcb_ungrab_server(c);
  xcb_flush(c);
}

// The window that has the keyboard focus, as the server reports it.
xcb_window_t focusWindow(Connection& x) {
  xcb_connection_t* c = x.get();
  Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return focus ? focus->focus : xcb_window_t{XCB_WINDOW_NONE};
}

// The window of the program holding the keyboard focus `w` that answers
// pings: `w` or the nearest ancestor that lists _NET_WM_PING in
// WM_PROTOCOLS. XCB_WINDOW_NONE when there is none.
xcb_window_t pingableFocus(Connection& x, xcb_window_t w) {
  xcb_connection_t* c = x.get();
  if (w == XCB_INPUT_FOCUS_POINTER_ROOT) {
    // Keys go to the window under the pointer.
    Reply<xcb_query_pointer_reply_t> p(xcb_query_pointer_reply(c, xcb_query_pointer(c, x.root()), nullptr));
    w = p ? p->child : xcb_window_t{XCB_WINDOW_NONE};
  }
  for (int depth = 0; depth < 32 && w != XCB_WINDOW_NONE && w != x.root(); ++depth) {
    auto protocols = xcb_get_property(c, 0, w, x.atom(Atom::WmProtocols), XCB_ATOM_ATOM, 0, 64);
    auto tree = xcb_query_tree(c, w);
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, protocols, nullptr));
    Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c, tree, nullptr));
    for (std::uint32_t a : cardinals(r.get())) {
      if (a == x.atom(Atom::NetWmPing) && a != XCB_ATOM_NONE) return w;
    }
    if (!t) break;
    w = t->parent;
  }
  return XCB_WINDOW_NONE;
}

// Pings `w`; its answer comes once its program has read every event the
// server sent it before the ping.
void sendPing(Connection& x, xcb_window_t w, std::uint32_t token) {
  xcb_connection_t* c = x.get();
  // The answer goes to the root window, for those who listen there.
  std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, x.root(), XCB_CW_EVENT_MASK, &mask);
  xcb_client_message_event_t ping;
  std::memset(&ping, 0, sizeof ping);
  ping.response_type = XCB_CLIENT_MESSAGE;
  ping.format = 32;
  ping.window = w;
  ping.type = x.atom(Atom::WmProtocols);
  ping.data.data32[0] = x.atom(Atom::NetWmPing);
  ping.data.data32[1] = token;
  ping.data.data32[2] = w;
  xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
  xcb_flush(c);
}

// Waits for the answer to the ping with `token`; false when it did not
// come in time. Answers to earlier pings, and other events, are passed over.
bool awaitPing(Connection& x, std::uint32_t token) {
  xcb_connection_t* c = x.get();
  const auto deadline = std::chrono::steady_clock::now() + kPingAnswerLimit;
  bool answered = false;
  while (!answered && !xcb_connection_has_error(c)) {
    while (Reply<xcb_generic_event_t> e{xcb_poll_for_event(c)}) {
      if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE) continue;
      const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e.get());
      answered = answered || (m->format == 32 && m->type == x.atom(Atom::WmProtocols) &&
                              m->data.data32[0] == x.atom(Atom::NetWmPing) && m->data.data32[1] == token);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (answered || left.count() <= 0) break;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
  std::uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
  xcb_change_window_attributes(c, x.root(), XCB_CW_EVENT_MASK, &mask);
  return answered;
}

}  // namespace

std::unique_ptr<Keyboard> Keyboard::open(Connection& x, unsigned parts) {
  // The record of leftover bindings is asked for with the tables: one
  // round trip for both.
  xcb_get_property_cookie_t records;
  std::optional<ServerKeymap> server = ServerKeymap::read(x, parts, [&] { records = askRecords(x); });
  if (!readRecords(x, records).empty()) {
    removeLeftovers(x);
    // The tables were read with the leftovers bound.
    server = ServerKeymap::read(x, parts, [] {});
  }
  if (!server) return nullptr;
  return std::unique_ptr<Keyboard>(new Keyboard(x, std::move(*server)));
}

const keyboard::Planner* Keyboard::planner() {
  if (!compileTried_) {
    compileTried_ = true;
    live_ = readLiveKeyboard();
    if (live_) {
      planner_.emplace(live_->keymap, live_->lock);
      // Kept when found from the server's tables before: keys bound since
      // are no longer spare in the compiled keymap.
      if (!sparesKnown_) spares_ = planner_->spareKeys();
      sparesKnown_ = true;
    }
  }
  return planner_ ? &*planner_ : nullptr;
}

std::vector<keyboard::Step> Keyboard::unkeyedSteps(std::u32string_view codePoints) {
  const ServerKeymap& server = this->server(ServerKeymap::Symbols);
  std::vector<keyboard::Step> steps;
  for (char32_t cp : codePoints) {
    const auto [sym, otherwise] = keyboard::Planner::keysymsSought(cp);
    if (sym == XKB_KEY_NoSymbol || server.anyKeyHas(sym) || (otherwise != XKB_KEY_NoSymbol && server.anyKeyHas(otherwise))) {
      return {};
    }
    steps.push_back({std::nullopt, sym});
  }
  if (!sparesKnown_) spares_ = server.emptyKeys();
  sparesKnown_ = true;
  return steps;
}

std::optional<xcb_keycode_t> Keyboard::bind(xkb_keysym_t keysym) {
  if (auto it = bound_.find(keysym); it != bound_.end()) return it->second;
  if (spares_.empty()) return std::nullopt;
  if (nextSpare_ == spares_.size()) {
    // Every spare holds a keysym of this command: start over once clients
    // have read them.
    unbindAll();
  }
  if (perKey_ == 0) perKey_ = keysymsPerKeycode(x_, static_cast<xcb_keycode_t>(spares_[0]));
  if (perKey_ == 0) return std::nullopt;
  const auto k = static_cast<xcb_keycode_t>(spares_[nextSpare_++]);
  xcb_connection_t* c = x_.get();
  // Recorded before the change, so that a run killed at any moment leaves
  // a record the next run can act on.
  const std::uint32_t record[3] = {static_cast<std::uint32_t>(::getpid()), k, keysym};
  xcb_change_property(c, XCB_PROP_MODE_APPEND, x_.root(), x_.atom(Atom::HelperBindings), XCB_ATOM_CARDINAL, 32, 3,
                      record);
  // The same keysym on both levels, so a held Shift changes nothing.
  std::vector<xcb_keysym_t> row(perKey_, 0);
  row[0] = keysym;
  if (perKey_ > 1) row[1] = keysym;
  xcb_change_keyboard_mapping(c, 1, k, perKey_, row.data());
  changed_.push_back(k);
  if (bound_.empty()) {
    firstBind_ = std::chrono::steady_clock::now();
    eventsSinceBind_ = 0;
  }
  // Checked before use: another client may have changed the map meanwhile.
  std::vector<xcb_keysym_t> now;
  if (keysymsPerKeycode(x_, k, &now) == 0 || now.empty() || now[0] != keysym) return std::nullopt;
  bound_[keysym] = k;
  return k;
}

void Keyboard::setLocks(xkb_layout_index_t group, bool capsLock) {
  const keyboard::LockState& server = server_.lock();
  const bool capsNow = (server.lockedMods & XCB_MOD_MASK_LOCK) != 0;
  if (!savedLocks_ && group == server.group && capsLock == capsNow) return;  // as the server has them
  xcb_connection_t* c = x_.get();
  if (!savedLocks_) {
    savedLocks_ = {server_.lockedGroup(), capsNow};
    currentLocks_ = *savedLocks_;
  }
  if (currentLocks_ == std::pair{group, capsLock}) return;
  xcb_xkb_latch_lock_state(c, XCB_XKB_ID_USE_CORE_KBD, XCB_MOD_MASK_LOCK, capsLock ? XCB_MOD_MASK_LOCK : 0, 1,
                           static_cast<std::uint8_t>(group), 0, 0, 0);
  currentLocks_ = {group, capsLock};
}

void Keyboard::restoreLocks() {
  if (savedLocks_) setLocks(savedLocks_->first, savedLocks_->second);
}

void Keyboard::pingAhead() {
  if (bound_.empty()) return;
  if (!pingTarget_) {
    const xcb_window_t focus = focusWindow(x_);
    pingTarget_ = {focus, pingableFocus(x_, focus)};
  }
  if (pingTarget_->second == XCB_WINDOW_NONE) return;
  // Told apart from the window manager's pings and another run's.
  const auto token = static_cast<std::uint32_t>(
      ((static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 20)) + 2 * ++pingsSent_) | 1);
  sendPing(x_, pingTarget_->second, token);
  ping_ = {token, eventsSinceBind_};
}

bool Keyboard::clientsReadBindings() {
  // The ping sent after the last key event holds when the focus has not
  // moved since; else the program holding it now is asked.
  std::optional<std::pair<std::uint32_t, int>> ping = std::exchange(ping_, std::nullopt);
  if (ping && (ping->second != eventsSinceBind_ || focusWindow(x_) != pingTarget_->first)) ping.reset();
  if (!ping) {
    pingTarget_.reset();
    pingAhead();
    ping = std::exchange(ping_, std::nullopt);
  }
  return ping && awaitPing(x_, ping->first);
}

void Keyboard::unbindAll() {
  if (changed_.empty()) return;
  xcb_connection_t* c = x_.get();
  if (!bound_.empty() && !clientsReadBindings()) {
    // A round trip first: the server has handled every key event we sent
    // and passed them on. Then the time a slow client needs to read them.
    Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const auto due = firstBind_ + kClientPacePerEvent * eventsSinceBind_;
    const auto now = std::chrono::steady_clock::now();
    if (due > now) std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(due - now, kLongestBindingWait));
  }
  std::vector<xcb_keysym_t> empty(perKey_, 0);
  // Checked, and sent again once when the server kept a binding (seen on
  // a server's first keymap change while a window manager was starting).
  // The server is grabbed throughout, so that the record of bindings, read
  // along with the first checks, is still the one we rewrite below.
  xcb_grab_server(c);
  std::optional<xcb_get_property_cookie_t> records;
  std::vector<xcb_keycode_t> left = changed_;
  for (int attempt = 0; attempt < 2 && !left.empty(); ++attempt) {
    for (xcb_keycode_t k : left) xcb_change_keyboard_mapping(c, 1, k, perKey_, empty.data());
    std::vector<xcb_get_keyboard_mapping_cookie_t> checks;
    for (xcb_keycode_t k : left) checks.push_back(xcb_get_keyboard_mapping(c, k, 1));
    if (!records) records = askRecords(x_);
    std::vector<xcb_keycode_t> kept;
    for (std::size_t i = 0; i < left.size(); ++i) {
      Reply<xcb_get_keyboard_mapping_reply_t> r(xcb_get_keyboard_mapping_reply(c, checks[i], nullptr));
      if (!r) continue;
      const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.get());
      const int n = xcb_get_keyboard_mapping_keysyms_length(r.get());
      if (std::any_of(syms, syms + n, [](xcb_keysym_t s) { return s != 0; })) kept.push_back(left[i]);
    }
    left = std::move(kept);
  }
  // Our records go; a binding the server kept stays recorded for a later run.
  Records keep;
  const auto self = static_cast<std::uint32_t>(::getpid());
  Records all = readRecords(x_, records ? *records : askRecords(x_));
  for (std::size_t i = 0; i < all.size(); i += 3) {
    const bool stuck = std::find(left.begin(), left.end(), all[i + 1]) != left.end();
    if (all[i] != self || stuck) {
      keep.insert(keep.end(), all.begin() + static_cast<std::ptrdiff_t>(i),
                  all.begin() + static_cast<std::ptrdiff_t>(i) + 3);
    }
  }
  writeRecords(x_, keep);
  xcb_ungrab_server(c);
  changed_.clear();
  bound_.clear();
  nextSpare_ = 0;
  xcb_flush(c);
}

void Keyboard::restore() {
  restoreLocks();
  unbindAll();
  xcb_flush(x_.get());
}

Keyboard* InputPoster::keyboard(unsigned parts) {
  if (!keyboardTried_) {
    keyboardTried_ = true;
    keyboard_ = Keyboard::open(x_, parts);
  }
  return keyboard_.get();
}

void InputPoster::fake(std::uint8_t type, std::uint8_t detail, std::int16_t x, std::int16_t y) {
  xcb_test_fake_input(x_.get(), type, detail, XCB_CURRENT_TIME, x_.root(), x, y, XCB_NONE);
  ++fakesSinceSync_;
}

void InputPoster::press(xcb_keycode_t k) {
  fake(XCB_KEY_PRESS, k);
  keysDown_.insert(k);
  if (keyboard_) keyboard_->noteKeyEvents(1);
}

void InputPoster::release(xcb_keycode_t k) {
  fake(XCB_KEY_RELEASE, k);
  keysDown_.erase(k);
  if (keyboard_) keyboard_->noteKeyEvents(1);
}

bool InputPoster::post(const InputEvent& e) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x_.get(), &xcb_test_id);
  if (!ext || !ext->present) return false;
  posted_ = true;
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
  askSync();
  return made;
}

bool InputPoster::postScroll(const InputEvent& e) {
  auto send = [&](std::int64_t clicks, std::uint8_t positive, std::uint8_t negative) {
    for (std::int64_t i = 0; i < std::abs(clicks); ++i) {
      const std::uint8_t b = clicks > 0 ? positive : negative;
      fake(XCB_BUTTON_PRESS, b);
      fake(XCB_BUTTON_RELEASE, b);
    }
  };
  send(vertical_.add(e.wheelVertical), 4, 5);        // up, down
  send(horizontal_.add(e.wheelHorizontal), 6, 7);  // left, right
  return true;
}

bool InputPoster::postKey(const InputEvent& e, bool down) {
  if (!e.text.empty()) return down ? postText(e.text) : true;
  Keyboard* kb = keyboard(ServerKeymap::KeyNames);
  if (!kb) return false;
  // Names and the modifier map are all a key press needs: no keymap is
  // compiled for it.
  const ServerKeymap& server = kb->server(ServerKeymap::KeyNames);
  auto key = server.keyByName(keyboard::keyNameForAppleKeyCode(e.keyCode));
  if (!key) return false;
  if (down) {
    // Super (Mod4), Shift, Alt (Mod1), Control, as core modifier numbers.
    for (auto [bit, modifier] : {std::pair{kFlagCommand, 6}, std::pair{kFlagShift, 0}, std::pair{kFlagAlternate, 3},
                                 std::pair{kFlagControl, 2}}) {
      if (!(e.flags & bit)) continue;
      if (auto m = server.modifierKey(modifier); m && !keysDown_.count(*m)) {
        press(*m);
        modifiersDown_.push_back(*m);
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

// The whole character is typed on the key-down: each code point pressed
// and released in turn with its modifiers around it. The key-up has
// nothing left to do.
bool InputPoster::postText(const std::u16string& text) {
  // Text is typed with Return and Tab among it: their key names come along.
  Keyboard* kb = keyboard(ServerKeymap::Symbols | ServerKeymap::KeyNames);
  if (!kb) return false;
  struct Press {
    xcb_keycode_t key;
    std::vector<xkb_keycode_t> held;
    xkb_layout_index_t group;
    bool capsLock;
  };
  auto send = [&](const std::vector<Press>& presses) {
    for (const Press& pr : presses) {
      kb->setLocks(pr.group, pr.capsLock);
      for (xkb_keycode_t m : pr.held) press(static_cast<xcb_keycode_t>(m));
      press(pr.key);
      release(pr.key);
      for (auto m = pr.held.rbegin(); m != pr.held.rend(); ++m) release(static_cast<xcb_keycode_t>(*m));
    }
    kb->restoreLocks();
    kb->pingAhead();
  };
  const std::u32string codePoints = text::codePoints(text);
  // Everything found (and bound) before the first key goes down, so that a
  // character is typed whole or not at all.
  std::vector<Press> presses;
  {
    // Latin-1 characters (whose keysyms are their code points) that keys
    // of the active group type with or without Shift are planned from the
    // server's tables: most text costs no compiled keymap.
    const ServerKeymap& server = kb->server(ServerKeymap::Symbols);
    const std::optional<xcb_keycode_t> shift = server.modifierKey(0);
    for (char32_t cp : codePoints) {
      const bool latin1 = (cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff);
      const auto s = latin1 ? server.plainStroke(cp) : std::nullopt;
      if (!s) break;
      presses.push_back({static_cast<xcb_keycode_t>(s->key), s->mods ? std::vector<xkb_keycode_t>{*shift} : std::vector<xkb_keycode_t>{},
                         s->group, false});
    }
    if (presses.size() == codePoints.size()) {
      send(presses);
      return true;
    }
    presses.clear();
  }
  // Characters that no key has (most of other scripts, emoji) go to spare
  // keys straight from the server's tables; the rest need the planner,
  // whose keymap costs libxkbcommon-x11 with its libraries and a
  // connection of its own.
  std::vector<keyboard::Step> steps = kb->unkeyedSteps(codePoints);
  const keyboard::Planner* planner = nullptr;
  keyboard::LockState lock = kb->server(ServerKeymap::Symbols).lock();
  bool capsLocked = false;
  if (steps.empty()) {
    planner = kb->planner();
    if (!planner) return false;
    lock = kb->lock();
    capsLocked = (lock.lockedMods & planner->modifierBit(XKB_MOD_NAME_CAPS)) != 0;
    steps = planner->plan(codePoints);
  }
  // The spares run out: all are freed first, never one that an earlier code
  // point of this character holds.
  std::set<xkb_keysym_t> unbound;
  for (const keyboard::Step& s : steps) {
    if (!s.stroke && s.keysym != XKB_KEY_NoSymbol && !kb->isBound(s.keysym)) unbound.insert(s.keysym);
  }
  if (unbound.size() > kb->spareCount()) return false;
  if (unbound.size() > kb->sparesLeft()) kb->releaseBindings();
  for (const keyboard::Step& s : steps) {
    if (s.stroke) {
      auto held = planner->modifierKeys(s.stroke->mods);
      if (!held) return false;
      presses.push_back({static_cast<xcb_keycode_t>(s.stroke->key), *held, s.stroke->group, capsLocked});
    } else {
      auto k = s.keysym == XKB_KEY_NoSymbol ? std::nullopt : kb->bind(s.keysym);
      if (!k) return false;
      // A bound key has no levels for Caps Lock to choose from, and clients
      // would change the case of its keysym: Caps Lock is let go meanwhile.
      presses.push_back({*k, {}, lock.group, false});
    }
  }
  send(presses);
  return true;
}

// The round trip that finish() needs is asked for after every event and
// answered during the pause that follows it: when nothing was sent since,
// finish() finds the answer waiting instead of waiting for one.
void InputPoster::askSync() {
  // An event that sent nothing (the key-up of typed text) needs none: the
  // round trip already asked for still follows everything sent.
  // (Whatever else was queued still goes out; finish() then sees that more
  // was written since and asks again.)
  xcb_connection_t* c = x_.get();
  if (syncAsked_ && fakesSinceSync_ == 0) {
    xcb_flush(c);
    return;
  }
  fakesSinceSync_ = 0;
  if (syncAsked_) xcb_discard_reply(c, syncAsked_->sequence);
  syncAsked_ = xcb_get_input_focus(c);
  xcb_flush(c);
  writtenAtSync_ = xcb_total_written(c);
}

void InputPoster::finish() {
  if (!posted_) return;
  posted_ = false;
  for (std::uint8_t b : std::set<std::uint8_t>(buttonsDown_)) fake(XCB_BUTTON_RELEASE, b);
  buttonsDown_.clear();
  for (xcb_keycode_t k : std::set<xcb_keycode_t>(keysDown_)) fake(XCB_KEY_RELEASE, k);
  keysDown_.clear();
  modifiersDown_.clear();
  if (keyboard_) keyboard_->restore();
  vertical_ = horizontal_ = WheelTally{};
  // A round trip, so that the server has acted on every event before the
  // process may end: input from a client that is gone was seen to be lost.
  xcb_connection_t* c = x_.get();
  xcb_flush(c);
  auto asked = std::exchange(syncAsked_, std::nullopt);
  if (!asked || xcb_total_written(c) != writtenAtSync_) {
    if (asked) xcb_discard_reply(c, asked->sequence);
    asked = xcb_get_input_focus(c);
  }
  Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, *asked, nullptr));
}

}  // namespace tembro::x11
