#include <algorithm>

#include "calendar/access.h"
#include "cli/error.h"
#include "permissions/permissions.h"

namespace tembro {
namespace {

// Automation consent can only be asked of a running target, so a target
// that is installed but not running is launched first, hidden and in the
// background, and given a moment to come up.
void requestAutomation(Context& ctx, const std::string& bundleIdentifier) {
  Desktop& desktop = ctx.platform.desktop();
  std::vector<RunningApp> apps = desktop.runningApplications();
  bool running = std::any_of(apps.begin(), apps.end(),
                             [&](const RunningApp& app) { return app.bundleIdentifier == bundleIdentifier; });
  if (!running) {
    if (std::optional<std::string> path = desktop.applicationPathForBundleIdentifier(bundleIdentifier)) {
      OpenOptions options{.activates = false, .hides = true};
      wait(ctx, kAutomationLaunchLimit, [&](std::function<void()> done) {
        desktop.openApplication(*path, options,
                                [done = std::move(done)](std::optional<RunningApp>) { done(); });
      });
      ctx.platform.clock().sleep(1.0);
    }
  }
  automationStatus(ctx, bundleIdentifier, true);  // shows the prompt; the answer is read below
}

}  // namespace

Json requestPermission(Context& ctx, const std::string& kind) {
  if (kind == "calendar") {
    requestEK(ctx, EntityType::events);
    return permissionStatus(ctx);
  }
  if (kind == "reminders") {
    requestEK(ctx, EntityType::reminders);
    return permissionStatus(ctx);
  }
  if (kind == "contacts") {
    // Asked even when already decided; the outcome is read back below.
    ContactService& service = ctx.platform.contacts();
    wait(ctx, kAccessRequestLimit, [&](std::function<void()> done) { service.requestAccess(std::move(done)); });
    return permissionStatus(ctx);
  }
  for (const auto& [key, bundle] : automationBundles()) {
    if (kind == key) {
      requestAutomation(ctx, bundle);
      return permissionStatus(ctx);
    }
  }
  throw HelperError{"invalid", "unknown permission " + kind};
}

}  // namespace tembro
