/*
 * Moves the pointer to a point and posts one to three button down and up pairs there.
 */
#include "cli/args.h"
#include "desktop/commands.h"
#include "desktop/input.h"

namespace tembro::desktop {

Json click(Context& ctx) {
  Point p = point(ctx.args);
  const bool right = str(ctx.args, "button") == "right";
  const int count = truncClamp<int>(num(ctx.args, "count").value_or(1), 1, 3);
  InputSession session(ctx);
  moveMouse(ctx, p);
  for (int i = 1; i <= count; ++i) {
    // A double click is two pairs, with clickState 1 and then 2. A signal between down and up
    // makes pause throw, and the session's destructor then finishes the input.
    post(ctx, {.type = InputEvent::Type::ButtonDown, .x = p.x, .y = p.y, .button = right ? 1 : 0, .clickState = i});
    pause(ctx, 25);
    post(ctx, {.type = InputEvent::Type::ButtonUp, .x = p.x, .y = p.y, .button = right ? 1 : 0, .clickState = i});
    pause(ctx, 25);
  }
  return Json::object();
}

}  // namespace tembro::desktop
