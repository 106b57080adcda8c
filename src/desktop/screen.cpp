// info, apps and hit: what is on the screen.
#include <cstdint>

#include "cli/args.h"
#include "desktop/commands.h"
#include "desktop/records.h"

namespace tembro::desktop {
namespace {

// Bounds the answer of hit, and with it the number of owner lookups made through windowJSON.
constexpr std::size_t kHitLimit = 16;

}  // namespace

Json info(Context& ctx) {
  Desktop& d = ctx.platform.desktop();
  DisplayInfo display = d.mainDisplay();
  Json result = Json::object();
  result["screen"] = {
      {"width", truncClamp<std::int64_t>(display.bounds.width)},
      {"height", truncClamp<std::int64_t>(display.bounds.height)},
      {"pixelWidth", display.pixelWidth},
      {"pixelHeight", display.pixelHeight},
  };
  result["accessibility"] = d.accessibilityTrusted();
  result["screenRecording"] = d.screenCaptureAllowed();
  result["secureInput"] = d.secureInputEnabled();
  return withFrontmost(ctx, std::move(result));
}

Json apps(Context& ctx) {
  Desktop& d = ctx.platform.desktop();
  Json list = Json::array();
  for (const RunningApp& app : d.runningApplications()) {
    // The same activation policy that findApp demands when it matches running applications by
    // name.
    if (app.activationPolicy == 0) list.push_back(appJSON(app));
  }
  Json windows = Json::array();
  for (const WindowInfo& w : d.windowList()) {
    // An empty optional compares unequal to 0, so a window of unknown layer is left out as well.
    if (w.layer != 0 || !w.bounds) continue;
    // Both sides must exceed 1: a window 1 wide and 500 high is dropped, and so is one with a NaN
    // size.
    if (!(w.bounds->width > 1 && w.bounds->height > 1)) continue;
    windows.push_back(windowJSON(d, w, *w.bounds));
  }
  Json result = Json::object();
  result["apps"] = std::move(list);
  result["windows"] = std::move(windows);
  return withFrontmost(ctx, std::move(result));
}

Json hit(Context& ctx) {
  Point p = point(ctx.args);
  Desktop& d = ctx.platform.desktop();
  Json stack = Json::array();
  for (const WindowInfo& w : d.windowList()) {
    // Counts the records kept, not the windows looked at, so skipped windows use up none of the
    // limit. The stack keeps the order of windowList().
    if (stack.size() == kHitLimit) break;
    if (!w.bounds || !w.bounds->contains(p.x, p.y)) continue;
    // Only a known alpha of exactly 0 hides a window; a missing one counts as visible.
    if (w.alpha && *w.alpha == 0) continue;
    stack.push_back(windowJSON(d, w, *w.bounds));
  }
  Json result = Json::object();
  result["stack"] = std::move(stack);
  return withFrontmost(ctx, std::move(result));
}

}  // namespace tembro::desktop
