/*
 * Moves the pointer to a point and spreads one scroll over six wheel events with short pauses
 * between them.
 */
#include <cstdint>

#include "cli/args.h"
#include "desktop/commands.h"
#include "desktop/input.h"

namespace tembro::desktop {

Json scroll(Context& ctx) {
  Point p = point(ctx.args);
  const std::int64_t dx = truncClamp<std::int32_t>(num(ctx.args, "dx").value_or(0));
  const std::int64_t dy = truncClamp<std::int32_t>(num(ctx.args, "dy").value_or(0));
  InputSession session(ctx);
  moveMouse(ctx, p);
  // Five equal steps and the remainder, so the six add up exactly.
  const std::int64_t stepY = dy / 6;
  // Division cuts toward zero: a dy of 20 gives five steps of 3 and a last one of 5, and a dy of 4
  // gives five zeros and then 4.
  const std::int64_t stepX = dx / 6;
  for (int i = 0; i < 6; ++i) {
    const bool last = i == 5;
    post(ctx, {.type = InputEvent::Type::Scroll, .x = p.x, .y = p.y,
               .wheelVertical = static_cast<std::int32_t>(last ? dy - 5 * stepY : stepY),
               .wheelHorizontal = static_cast<std::int32_t>(last ? dx - 5 * stepX : stepX)});
    pause(ctx, 12);
  }
  return Json::object();
}

}  // namespace tembro::desktop
