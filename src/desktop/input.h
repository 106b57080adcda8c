#pragma once
// The steps that the input commands are made of. Every event goes through
// the start-up source; an event that cannot be created is skipped and the
// pause after it is still taken.
#include <cstdint>
#include <string>

#include "cli/args.h"
#include "cli/context.h"
#include "desktop/interrupt.h"
#include "platform/desktop.h"

namespace tembro::desktop {

// Undoes temporary input state when a command ends, however it ends: by
// returning, by an error, or by a termination signal (then the process
// ends by that signal once everything is released).
class InputSession {
 public:
  explicit InputSession(Context& ctx) : ctx_(ctx) {}
  ~InputSession() { ctx_.platform.desktop().finishInput(); }
  InputSession(const InputSession&) = delete;
  InputSession& operator=(const InputSession&) = delete;

 private:
  InterruptCatcher catcher_;  // destroyed after finishInput()
  Context& ctx_;
};

void post(Context& ctx, const InputEvent& event);
void pause(Context& ctx, int milliseconds);
void moveMouse(Context& ctx, Point position);
void pressKey(Context& ctx, int code, std::uint64_t flags);
void typeGrapheme(Context& ctx, const std::string& character);

}  // namespace tembro::desktop
