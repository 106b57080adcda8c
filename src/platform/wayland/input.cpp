#include "text/text.h"
#include "platform/wayland/input.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client-protocol.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/keyboard/positions.h"
#include "platform/keyboard/xkb.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace tembro::wayland {
namespace {

// The axis value of one wheel click as libinput reports it.
constexpr double kAxisPerClick = 15;
// How long other clients get to ask for a keyboard once the seat has one
// (see InputPoster::keyboard): one frame at 60 Hz.
constexpr auto kClientsBindWithin = std::chrono::milliseconds(17);

// A point clamped into [0, extent), as the absolute-motion request wants it.
std::uint32_t along(double v, double origin, double extent) {
  double d = std::floor(v - origin);
  d = std::clamp(d, 0.0, std::max(0.0, extent - 1));
  return static_cast<std::uint32_t>(d);
}

struct Modifier {
  std::uint64_t flag;
  const char* key;   // its position
  const char* mask;  // its real modifier
};
// In the order X11 presses them.
constexpr Modifier kModifiers[] = {{kFlagCommand, "LWIN", "Mod4"},
                                   {kFlagShift, "LFSH", "Shift"},
                                   {kFlagAlternate, "LALT", "Mod1"},
                                   {kFlagControl, "LCTL", "Control"}};

void onCapabilities(void* data, wl_seat*, std::uint32_t caps) { *static_cast<std::uint32_t*>(data) = caps; }
void onSeatName(void*, wl_seat*, const char*) {}
constexpr wl_seat_listener kSeatListener = {onCapabilities, onSeatName};

}  // namespace

InputPoster::~InputPoster() {
  finish();
  // Its listener writes into this object.
  if (seat_ && c_.lib().proxyVersion(seat_) >= WL_SEAT_RELEASE_SINCE_VERSION) {
    c_.request(seat_, WL_SEAT_RELEASE, nullptr, {}, true);
  } else {
    c_.destroy(seat_);
  }
}

// Bound without a round trip: a pointer needs no more than the seat's id.
wl_proxy* InputPoster::seat() {
  if (!seatTried_) {
    seatTried_ = true;
    seat_ = c_.bind(wl_seat_interface, 5);
    c_.listen(seat_, &kSeatListener, &capabilities_);
  }
  return seat_;
}

std::uint32_t InputPoster::capabilities() {
  if (!capabilitiesKnown_ && seat()) capabilitiesKnown_ = c_.roundtrip();
  return capabilities_;
}

wl_proxy* InputPoster::pointer() {
  if (!pointer_) {
    wl_proxy* manager = c_.bind(zwlr_virtual_pointer_manager_v1_interface, 1);
    if (!manager || !seat()) return nullptr;
    pointer_ = c_.request(manager, ZWLR_VIRTUAL_POINTER_MANAGER_V1_CREATE_VIRTUAL_POINTER,
                          &zwlr_virtual_pointer_v1_interface, {Arg::o(seat_), Arg::newId()});
    c_.request(manager, ZWLR_VIRTUAL_POINTER_MANAGER_V1_DESTROY, nullptr, {}, true);
  }
  return pointer_;
}

wl_proxy* InputPoster::keyboard() {
  if (!keyboard_) {
    wl_proxy* manager = c_.bind(zwp_virtual_keyboard_manager_v1_interface, 1);
    if (!manager || !seat()) return nullptr;
    // The keymap of the seat's current keyboard, when it has one. wlroots
    // ends the connection of a client that asks for a keyboard while the
    // seat never had one.
    std::optional<SeatKeymap> seatKeymap;
    const bool seatHadKeyboard = capabilities() & WL_SEAT_CAPABILITY_KEYBOARD;
    if (!keymap_ && seatHadKeyboard) seatKeymap = readSeatKeymap(c_, seat_);
    keyboard_ = c_.request(manager, ZWP_VIRTUAL_KEYBOARD_MANAGER_V1_CREATE_VIRTUAL_KEYBOARD,
                           &zwp_virtual_keyboard_v1_interface, {Arg::o(seat_), Arg::newId()});
    c_.destroy(manager);  // the manager has no destructor request
    if (!keymap_) {
      // No current keyboard (the last one used has gone): the compositor
      // gives the new device the keymap its settings name for keyboards,
      // and makes it the current one. It handles requests in order, so the
      // keyboard asked for next shows that keymap: one round trip for both,
      // which waits for that compile. Text is planned with libxkbcommon,
      // loaded meanwhile.
      if (!seatKeymap) {
        seatKeymap = readSeatKeymap(c_, seat_, [this] {
          if (planText_) keyboard::Xkb::get();
        });
        // A seat that had no keyboard gains one with ours, and each client
        // asks for a keyboard of its own only once it hears of that, as we
        // just did: a key sent before then is lost to it. A client busy
        // drawing a frame at 60 Hz hears of it within one.
        if (!seatHadKeyboard) clientsBindBy_ = std::chrono::steady_clock::now() + kClientsBindWithin;
      }
      keymap_ = seatKeymap ? Keymap::fromSeat(std::move(*seatKeymap)) : Keymap::fromSeatText("");
    }
    if (!keymap_) return nullptr;
  }
  // The keymap goes up with the first key, once it is known whether text
  // needs spare keys: each upload is a compile in the compositor and in
  // every client.
  return keyboard_;
}

// Sends the keymap when it changed since the last upload.
bool InputPoster::upload() {
  if (uploaded_ == keymap_->generation()) return true;
  if (!sendKeymap()) return false;
  uploaded_ = keymap_->generation();
  // The keymap goes before the wait for other clients, so that the
  // compositor compiles it meanwhile.
  if (clientsBindBy_) {
    c_.flush();
    std::this_thread::sleep_until(*std::exchange(clientsBindBy_, std::nullopt));
  }
  return true;
}

// The library sends a copy of the descriptor, and the request goes out with
// the keys that follow: one write wakes the compositor, which compiles the
// keymap while the first pause runs. The seat's keymap goes back in the
// file it came in.
bool InputPoster::sendKeymap() {
  if (auto file = keymap_->seatFile()) {
    c_.request(keyboard_, ZWP_VIRTUAL_KEYBOARD_V1_KEYMAP, nullptr,
               {Arg::u(WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1), Arg::h(file->first), Arg::u(file->second)});
    return !c_.broken();
  }
  const std::string text = keymap_->text();
  int fd = memfd_create("tembro-keymap", MFD_CLOEXEC);
  if (fd < 0) return false;
  const std::size_t size = text.size() + 1;
  bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
  for (std::size_t done = 0; ok && done < size;) {
    ssize_t n = pwrite(fd, text.c_str() + done, size - done, static_cast<off_t>(done));
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  if (ok) {
    c_.request(keyboard_, ZWP_VIRTUAL_KEYBOARD_V1_KEYMAP, nullptr,
               {Arg::u(WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1), Arg::h(fd), Arg::u(static_cast<std::uint32_t>(size))});
    ok = !c_.broken();
  }
  close(fd);
  return ok;
}

void InputPoster::key(std::uint32_t code, bool down) {
  c_.request(keyboard_, ZWP_VIRTUAL_KEYBOARD_V1_KEY, nullptr,
             {Arg::u(timestamp()), Arg::u(code), Arg::u(down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED)});
  if (down) keysDown_.insert(code);
  else keysDown_.erase(code);
}

void InputPoster::button(std::uint32_t code, bool down) {
  c_.request(pointer_, ZWLR_VIRTUAL_POINTER_V1_BUTTON, nullptr,
             {Arg::u(timestamp()), Arg::u(code), Arg::u(down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED)});
  c_.request(pointer_, ZWLR_VIRTUAL_POINTER_V1_FRAME, nullptr, {});
  if (down) buttonsDown_.insert(code);
  else buttonsDown_.erase(code);
}

// The virtual keyboard's modifier state is whatever it says it is: keys
// pressed through it do not change it.
void InputPoster::modifiers(std::uint32_t mask, std::uint32_t group) {
  modifierMask_ = mask;
  group_ = group;
  c_.request(keyboard_, ZWP_VIRTUAL_KEYBOARD_V1_MODIFIERS, nullptr, {Arg::u(mask), Arg::u(0), Arg::u(0), Arg::u(group)});
}

bool InputPoster::post(const InputEvent& e) {
  if (c_.broken()) return false;
  const std::uint64_t before = c_.requests();
  bool made = true;
  switch (e.type) {
    case InputEvent::Type::MouseMoved: {
      // The device first: the outputs' round trip then covers its making.
      if (!pointer()) return false;
      if (!layout_) layout_ = layoutOf_();
      const Rect& box = *layout_;
      if (box.width < 1 || box.height < 1) return false;
      c_.request(pointer_, ZWLR_VIRTUAL_POINTER_V1_MOTION_ABSOLUTE, nullptr,
                 {Arg::u(timestamp()), Arg::u(along(e.x, box.x, box.width)), Arg::u(along(e.y, box.y, box.height)),
                  Arg::u(static_cast<std::uint32_t>(std::min(box.width, 1e9))),
                  Arg::u(static_cast<std::uint32_t>(std::min(box.height, 1e9)))});
      c_.request(pointer_, ZWLR_VIRTUAL_POINTER_V1_FRAME, nullptr, {});
      break;
    }
    case InputEvent::Type::ButtonDown:
    case InputEvent::Type::ButtonUp:
      if (!pointer()) return false;
      button(e.button == 1 ? BTN_RIGHT : BTN_LEFT, e.type == InputEvent::Type::ButtonDown);
      break;
    case InputEvent::Type::Scroll:
      if (!pointer()) return false;
      made = postScroll(e);
      break;
    case InputEvent::Type::KeyDown:
    case InputEvent::Type::KeyUp:
      if (!keyboard()) return false;
      made = postKey(e, e.type == InputEvent::Type::KeyDown);
      break;
  }
  if (!made) {
    sentAt_.reset();
  } else if (c_.requests() != before) {
    sentAt_ = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // Answered during the pause that follows: finish() then need not wait
    // for a round trip of its own when nothing but the devices' end is
    // left to send.
    c_.askSync();
  }
  return c_.flush() && made;
}

void InputPoster::prepareText(const std::vector<std::u16string>& characters) {
  planText_ = true;
  if (c_.broken() || !keyboard()) return;
  // Planned as postText plans them, so the same keysyms take the same
  // spare keys; when the spares run out, the rest fail there as before.
  for (const std::u16string& character : characters) {
    for (const keyboard::Step& step : keymap_->plan(text::codePoints(character))) {
      if (!step.stroke && !keymap_->keyForKeysym(step.keysym)) return;
    }
  }
}

bool InputPoster::postScroll(const InputEvent& e) {
  // Positive amounts scroll up and left; Wayland's axes grow down and right.
  auto send = [&](std::int64_t clicks, std::uint32_t axis) {
    const std::int32_t step = clicks > 0 ? -1 : 1;
    for (std::int64_t i = 0; i < std::abs(clicks); ++i) {
      c_.request(pointer_, ZWLR_VIRTUAL_POINTER_V1_AXIS_SOURCE, nullptr, {Arg::u(WL_POINTER_AXIS_SOURCE_WHEEL)});
      c_.request(pointer_, ZWLR_VIRTUAL_POINTER_V1_AXIS_DISCRETE, nullptr,
                 {Arg::u(timestamp()), Arg::u(axis), Arg::fixed(step * kAxisPerClick), Arg::i(step)});
      c_.request(pointer_, ZWLR_VIRTUAL_POINTER_V1_FRAME, nullptr, {});
    }
  };
  send(vertical_.add(e.wheelVertical), WL_POINTER_AXIS_VERTICAL_SCROLL);
  send(horizontal_.add(e.wheelHorizontal), WL_POINTER_AXIS_HORIZONTAL_SCROLL);
  return true;
}

bool InputPoster::postKey(const InputEvent& e, bool down) {
  if (!e.text.empty()) return down ? postText(e.text) : true;
  auto code = keymap_->keyByName(keyboard::keyNameForAppleKeyCode(e.keyCode));
  if (!code) return false;
  if (down) {
    if (!upload()) return false;
    std::uint32_t mask = 0;
    for (const Modifier& m : kModifiers) {
      if (!(e.flags & m.flag)) continue;
      mask |= keymap_->modifierMask(m.mask);
      if (auto k = keymap_->keyByName(m.key)) {
        key(*k, true);
        modifierKeysDown_.push_back(*k);
      }
    }
    if (mask != modifierMask_ || group_ != 0) modifiers(mask);
    key(*code, true);
  } else {
    key(*code, false);
    if (modifierMask_ != 0) modifiers(0);
    while (!modifierKeysDown_.empty()) {
      key(modifierKeysDown_.back(), false);
      modifierKeysDown_.pop_back();
    }
  }
  return true;
}

// Each character with the keys the planner finds in the seat's layout,
// its modifiers and group given explicitly; a keysym that no key has goes
// on a spare key, pressed with no modifier held.
bool InputPoster::postText(const std::u16string& text) {
  struct Press {
    std::uint32_t code;
    std::uint32_t mods;
    std::uint32_t group;
  };
  std::vector<Press> presses;
  const std::vector<keyboard::Step> steps = keymap_->plan(text::codePoints(text));
  if (steps.empty()) return false;  // the keymap does not compile
  for (const keyboard::Step& step : steps) {
    if (step.stroke) {
      if (step.stroke->key < 8) return false;
      presses.push_back({step.stroke->key - 8, step.stroke->mods, step.stroke->group});
      continue;
    }
    auto code = keymap_->keyForKeysym(step.keysym);
    if (!code) return false;
    presses.push_back({*code, 0, 0});
  }
  if (!upload()) return false;
  for (const Press& p : presses) {
    if (p.mods != modifierMask_ || p.group != group_) modifiers(p.mods, p.group);
    key(p.code, true);
    key(p.code, false);
  }
  if (modifierMask_ != 0 || group_ != 0) modifiers(0);
  return true;
}

void InputPoster::finish() {
  if (!keyboard_ && !pointer_) return;  // nothing made, or finished already
  if (c_.broken()) {
    // The compositor dropped the devices with the connection.
    c_.destroy(keyboard_);
    c_.destroy(pointer_);
    keyboard_ = pointer_ = nullptr;
    return;
  }
  if (keyboard_) {
    for (std::uint32_t k : std::vector<std::uint32_t>(keysDown_.begin(), keysDown_.end())) key(k, false);
    modifierKeysDown_.clear();
    if (modifierMask_ != 0 || group_ != 0) modifiers(0);
    // wlroots hands a keyboard's keymap to every client: leave them all
    // with the seat's own again, not one with our spare keys.
    keymap_->clearSpares();
    if (uploaded_ >= 0) upload();
  }
  if (pointer_) {
    for (std::uint32_t b : std::vector<std::uint32_t>(buttonsDown_.begin(), buttonsDown_.end())) button(b, false);
  }
  // The compositor handles one client's requests in order, so the devices
  // go after every event above was taken. A round trip then proves it all
  // arrived: a compositor that sees the connection hang up drops whatever
  // it had not read yet. When nothing was sent since the one asked after
  // the last event, its answer (come during the pause) proves it; the
  // devices' end needs none, as a hang-up ends them just the same.
  const bool settled = c_.requests() == c_.requestsAtSync();
  if (keyboard_) c_.request(keyboard_, ZWP_VIRTUAL_KEYBOARD_V1_DESTROY, nullptr, {}, true);
  if (pointer_) c_.request(pointer_, ZWLR_VIRTUAL_POINTER_V1_DESTROY, nullptr, {}, true);
  keyboard_ = pointer_ = nullptr;
  uploaded_ = -1;
  vertical_ = horizontal_ = x11::WheelTally{};
  if (!settled || !c_.awaitSync() || !c_.flush()) c_.roundtrip();
}

}  // namespace tembro::wayland
