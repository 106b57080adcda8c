#pragma once
// Synthetic input through a virtual pointer and a virtual keyboard, made on
// the first event of a command and destroyed after its last. The keyboard
// carries the seat's keymap, plus spare keys for keysyms that text needs.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.h"
#include "platform/shared/wheel.h"
#include "platform/wayland/connection.h"
#include "platform/wayland/keymap.h"
#include "platform/wayland/outputs.h"

namespace tembro::wayland {

class InputPoster {
 public:
  // `layout` gives the box around the outputs; asked on the first pointer
  // event only, so keys cost no output round trip.
  InputPoster(Connection& c, std::function<Rect()> layout) : c_(c), layoutOf_(std::move(layout)) {}
  ~InputPoster();
  InputPoster(const InputPoster&) = delete;
  InputPoster& operator=(const InputPoster&) = delete;

  bool post(const InputEvent& e);
  // Adds spare keys for every character of the coming text that the layout
  // lacks, so that the keymap changes once, with the first key, and not
  // once for each such character.
  void prepareText(const std::vector<std::u16string>& characters);
  // Releases whatever is still held, waits until the compositor has taken
  // every event, and destroys the devices.
  void finish();
  // When the requests of the posts since the last call were sent (see
  // Desktop::takePostSentAt), in steady-clock seconds.
  std::optional<double> takeSentAt() { return std::exchange(sentAt_, std::nullopt); }

 private:
  wl_proxy* seat();
  // The seat's capabilities, asked with one round trip the first time.
  std::uint32_t capabilities();
  wl_proxy* pointer();
  wl_proxy* keyboard();
  bool upload();
  bool sendKeymap();
  void key(std::uint32_t code, bool down);
  void button(std::uint32_t code, bool down);
  void modifiers(std::uint32_t mask, std::uint32_t group = 0);
  bool postKey(const InputEvent& e, bool down);
  bool postText(const std::u16string& text);
  bool postScroll(const InputEvent& e);

  Connection& c_;
  std::function<Rect()> layoutOf_;
  std::optional<Rect> layout_;
  bool seatTried_ = false;
  wl_proxy* seat_ = nullptr;
  std::uint32_t capabilities_ = 0;
  bool capabilitiesKnown_ = false;
  bool planText_ = false;  // text is coming that the planner must plan
  wl_proxy* pointer_ = nullptr;
  wl_proxy* keyboard_ = nullptr;
  std::unique_ptr<Keymap> keymap_;
  int uploaded_ = -1;  // generation of the keymap the compositor has
  // When the seat gained its keyboard with ours, the time by which other
  // clients have had their chance to ask for theirs; no key goes before.
  std::optional<std::chrono::steady_clock::time_point> clientsBindBy_;
  std::set<std::uint32_t> keysDown_;
  std::set<std::uint32_t> buttonsDown_;
  std::vector<std::uint32_t> modifierKeysDown_;
  std::uint32_t modifierMask_ = 0;
  std::uint32_t group_ = 0;
  x11::WheelTally vertical_, horizontal_;
  std::optional<double> sentAt_;
};

}  // namespace tembro::wayland
