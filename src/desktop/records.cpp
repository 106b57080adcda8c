/*
 * Builds the JSON records of applications and windows, and adds the frontmost application to a
 * command's result. Unknown bundle identifiers are left out, while an unknown name becomes an
 * empty string.
 */
#include "desktop/records.h"

#include "cli/args.h"

namespace tembro::desktop {

Json appJSON(const RunningApp& app) {
  Json j = Json::object();
  j["pid"] = app.pid;
  j["name"] = app.name.value_or("");
  j["active"] = app.active;
  j["hidden"] = app.hidden;
  if (app.bundleIdentifier) j["bundle"] = *app.bundleIdentifier;
  return j;
}

// The bounds come separately because window.bounds is optional; callers pass them once they have
// checked that they exist.
Json windowJSON(Desktop& desktop, const WindowInfo& window, const Rect& bounds) {
  Json j = Json::object();
  // Out-of-range pids and layers cannot be integers of the record; they
  // read as missing.
  std::int64_t pid = window.ownerPid.value_or(0);
  if (pid < INT32_MIN || pid > INT32_MAX) pid = 0;
  j["pid"] = pid;
  j["owner"] = window.ownerName.value_or("");
  j["layer"] = window.layer.value_or(0);
  j["x"] = truncClamp<std::int64_t>(bounds.x);
  j["y"] = truncClamp<std::int64_t>(bounds.y);
  j["width"] = truncClamp<std::int64_t>(bounds.width);
  j["height"] = truncClamp<std::int64_t>(bounds.height);
  if (window.name && !window.name->empty()) j["title"] = *window.name;
  // From here 0 means an unknown owner, so no lookup is made. The range check above keeps the cast
  // from changing the pid.
  if (pid != 0) {
    if (auto app = desktop.runningApplication(static_cast<std::int32_t>(pid)); app && app->bundleIdentifier) {
      j["bundle"] = *app->bundleIdentifier;
    }
  }
  return j;
}

std::optional<Json> frontmost(Desktop& desktop) {
  if (auto app = desktop.frontmostApplication()) return appJSON(*app);
  return std::nullopt;
}

Json withFrontmost(Context& ctx, Json result) {
  if (auto front = frontmost(ctx.platform.desktop())) result["frontmost"] = std::move(*front);
  return result;
}

}  // namespace tembro::desktop
