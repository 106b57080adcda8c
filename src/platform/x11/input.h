#pragma once
// Synthetic input through XTEST: the pointer, the wheel, keys at the
// positions Apple key codes name, and text typed with the keys of the
// current layout (the keyboard planner), a spare keycode bound for what no
// key produces.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/keyboard/planner.h"
#include "platform/shared/wheel.h"
#include "platform/x11/connection.h"
#include "platform/x11/live_keymap.h"
#include "platform/x11/server_keymap.h"

namespace tembro::x11 {

// The keyboard as the server describes it, the planner over the compiled
// keymap when text needs one, and the changes this command makes to the
// keyboard: spare keycodes bound and the locked group or Caps Lock switched
// for a keystroke. All of it is undone by restore().
class Keyboard {
 public:
  // Removes the bindings of runs that died before undoing them, then reads
  // the server's tables (`parts`, see ServerKeymap); nullptr when the
  // server has no XKB.
  static std::unique_ptr<Keyboard> open(Connection& x, unsigned parts);
  ~Keyboard() { restore(); }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // The server's tables, with `parts` read.
  const ServerKeymap& server(unsigned parts) {
    server_.add(x_, parts);
    return server_;
  }
  // The planner over the compiled keymap, made on first use; nullptr when
  // the keymap cannot be compiled (no libxkbcommon).
  const keyboard::Planner* planner();
  // The lock state the planner plans for; only with a planner.
  const keyboard::LockState& lock() const { return live_->lock; }
  // The steps for code points that no key produces in any group or level,
  // each with its keysym to bind, read from the server's tables; empty when
  // a key has one of them (the planner must place it). Makes the spare
  // keys known, as planner() does.
  std::vector<keyboard::Step> unkeyedSteps(std::u32string_view codePoints);
  // A spare keycode that types the keysym until restore(); the same one for
  // every use in this command. nullopt when no spare is left or the server
  // did not keep the binding. Only once the spare keys are known.
  std::optional<xcb_keycode_t> bind(xkb_keysym_t keysym);
  // Spares not yet bound in this round, and whether a keysym is bound.
  std::size_t sparesLeft() const { return spares_.size() - nextSpare_; }
  std::size_t spareCount() const { return spares_.size(); }
  bool isBound(xkb_keysym_t keysym) const { return bound_.count(keysym) != 0; }
  // Removes every binding (once clients have read them), freeing the spares.
  void releaseBindings() { unbindAll(); }
  // Locks this group, and Caps Lock on or off, for the next keystrokes.
  void setLocks(xkb_layout_index_t group, bool capsLock);
  // Puts back the group and Caps Lock that the server had.
  void restoreLocks();
  // Counts key events sent while bindings exist (see restore()).
  void noteKeyEvents(int n) { eventsSinceBind_ += bound_.empty() ? 0 : n; }
  // Puts back the locks, and removes the bindings once clients have had
  // time to look them up; each removal is checked.
  void restore();
  // While bindings exist: pings the program holding the focus after the
  // key events sent so far, so that its answer, which restore() waits for,
  // comes during the pause that follows.
  void pingAhead();

 private:
  Keyboard(Connection& x, ServerKeymap server) : x_(x), server_(std::move(server)) {}
  void unbindAll();
  // Whether the program holding the focus answered a ping sent after every
  // key event on our bindings.
  bool clientsReadBindings();

  Connection& x_;
  ServerKeymap server_;
  bool compileTried_ = false;
  std::optional<LiveKeyboard> live_;
  std::optional<keyboard::Planner> planner_;
  std::uint8_t perKey_ = 0;
  std::vector<xkb_keycode_t> spares_;
  bool sparesKnown_ = false;
  std::size_t nextSpare_ = 0;
  std::map<xkb_keysym_t, xcb_keycode_t> bound_;
  std::vector<xcb_keycode_t> changed_;  // spares written, kept or not
  std::chrono::steady_clock::time_point firstBind_;
  int eventsSinceBind_ = 0;
  // The focus window and the window of it that answers pings (NONE: it
  // does not take part), found once; the pending ping's token and the
  // events counted when it was sent.
  std::optional<std::pair<xcb_window_t, xcb_window_t>> pingTarget_;
  std::optional<std::pair<std::uint32_t, int>> ping_;
  std::uint32_t pingsSent_ = 0;
  // The server's locked group and Caps Lock before the first switch.
  std::optional<std::pair<std::uint8_t, bool>> savedLocks_;
  std::pair<xkb_layout_index_t, bool> currentLocks_{};
};

class InputPoster {
 public:
  explicit InputPoster(Connection& x) : x_(x) {}
  ~InputPoster() { finish(); }
  InputPoster(const InputPoster&) = delete;
  InputPoster& operator=(const InputPoster&) = delete;

  bool post(const InputEvent& e);
  // Releases whatever is still held and undoes every keyboard change.
  void finish();

 private:
  Keyboard* keyboard(unsigned parts);
  void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0);
  void press(xcb_keycode_t k);
  void release(xcb_keycode_t k);
  bool postKey(const InputEvent& e, bool down);
  bool postText(const std::u16string& text);
  bool postScroll(const InputEvent& e);

  Connection& x_;
  void askSync();

  bool posted_ = false;  // since the last finish()
  std::optional<xcb_get_input_focus_cookie_t> syncAsked_;
  std::uint64_t writtenAtSync_ = 0;  // bytes sent to the server once it was asked
  int fakesSinceSync_ = 0;
  bool keyboardTried_ = false;
  std::unique_ptr<Keyboard> keyboard_;
  std::set<xcb_keycode_t> keysDown_;
  std::set<std::uint8_t> buttonsDown_;
  std::vector<xcb_keycode_t> modifiersDown_;
  WheelTally vertical_, horizontal_;
};

}  // namespace tembro::x11
