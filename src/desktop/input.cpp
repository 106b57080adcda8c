#include "desktop/input.h"

#include "text/text.h"

namespace tembro::desktop {

// Both check for a termination signal, so that one ends the command within
// a pause.
void post(Context& ctx, const InputEvent& event) {
  InterruptCatcher::check();
  ctx.platform.desktop().post(ctx.source.get(), event);
}

// A pause runs from when the last events left, not from when post()
// returned: the display server that they wake may take this CPU first (a
// Wayland compositor compiling the keymap sent with the first key, for a
// few milliseconds), and that time is part of the pause, not added to it.
void pause(Context& ctx, int milliseconds) {
  double seconds = milliseconds / 1000.0;
  if (std::optional<double> sent = ctx.platform.desktop().takePostSentAt()) {
    const double since = ctx.platform.clock().monotonic() - *sent;
    if (since > 0) seconds -= since;
  }
  ctx.platform.clock().sleep(seconds);
  InterruptCatcher::check();
}

void moveMouse(Context& ctx, Point position) {
  post(ctx, {.type = InputEvent::Type::MouseMoved, .x = position.x, .y = position.y, .button = 0});
  pause(ctx, 30);
}

void pressKey(Context& ctx, int code, std::uint64_t flags) {
  post(ctx, {.type = InputEvent::Type::KeyDown, .keyCode = code, .flags = flags});
  pause(ctx, 15);
  post(ctx, {.type = InputEvent::Type::KeyUp, .keyCode = code, .flags = flags});
  pause(ctx, 15);
}

void typeGrapheme(Context& ctx, const std::string& character) {
  std::u16string units = text::toUtf16(character);
  post(ctx, {.type = InputEvent::Type::KeyDown, .keyCode = 0, .flags = 0, .text = units});
  post(ctx, {.type = InputEvent::Type::KeyUp, .keyCode = 0, .flags = 0, .text = units});
  pause(ctx, 6);
}

}  // namespace tembro::desktop
