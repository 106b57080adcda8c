/*
 * Presses and releases one key, given by its code, with the requested modifiers held in the event
 * flags.
 */
#include <cstdint>

#include "cli/args.h"
#include "cli/error.h"
#include "desktop/commands.h"
#include "desktop/input.h"

namespace tembro::desktop {

Json key(Context& ctx) {
  auto code = num(ctx.args, "code");
  // Written as a negated range so that NaN, which fails both comparisons, is refused along with -1
  // and 128.
  if (!code || !(*code >= 0 && *code < 128)) throw HelperError{"invalid", "code is required"};
  std::uint64_t flags = 0;
  if (flag(ctx.args, "cmd")) flags |= kFlagCommand;
  if (flag(ctx.args, "shift")) flags |= kFlagShift;
  if (flag(ctx.args, "alt")) flags |= kFlagAlternate;
  if (flag(ctx.args, "ctrl")) flags |= kFlagControl;
  if (flag(ctx.args, "fn")) flags |= kFlagFunction;
  InputSession session(ctx);
  pressKey(ctx, truncClamp<int>(*code, 0, 127), flags);
  return Json::object();
}

}  // namespace tembro::desktop
