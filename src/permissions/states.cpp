/*
 * Turns the platform's numeric authorization and consent codes into state words, any code not
 * listed becoming "unknown". permissionStatus() asks for each state anew and keeps none, so a call
 * made after a request reports its outcome.
 */
#include "permissions/permissions.h"

namespace tembro {

const std::vector<std::pair<std::string, std::string>>& automationBundles() {
  static const std::vector<std::pair<std::string, std::string>> bundles = {
      {"mail", "com.apple.mail"},
      {"notes", "com.apple.Notes"},
      {"messages", "com.apple.MobileSMS"},
  };
  return bundles;
}

std::string ekStatus(Context& ctx, EntityType type) {
  switch (ctx.platform.calendars().authorizationStatus(type)) {
    case 0: return "not_determined";
    case 1:
    case 2: return "denied";
    case 3: return "granted";
    // Code 4 has its own word here, while contactsStatus() counts the same number as granted.
    case 4: return "write_only";
    default: return "unknown";
  }
}

std::string contactsStatus(Context& ctx) {
  switch (ctx.platform.contacts().authorizationStatus()) {
    case 0: return "not_determined";
    case 1:
    case 2: return "denied";
    case 3:
    case 4: return "granted";  // limited access still reads the store
    default: return "unknown";
  }
}

std::string automationStatus(Context& ctx, const std::string& bundleIdentifier, bool ask) {
  std::optional<int> code = ctx.platform.desktop().automationConsent(bundleIdentifier, ask);
  // An empty result must be caught before the switch, as code 0 means granted.
  if (!code) return "unknown";
  switch (*code) {
    case 0: return "granted";
    case -600: return "not_running";
    case -1743: return "denied";
    case -1744: return "not_determined";
    default: return "unknown";
  }
}

Json permissionStatus(Context& ctx) {
  Json status = Json::object();
  status["calendar"] = ekStatus(ctx, EntityType::events);
  status["reminders"] = ekStatus(ctx, EntityType::reminders);
  status["contacts"] = contactsStatus(ctx);
  for (const auto& [key, bundle] : automationBundles()) {
    // With ask false, reading the status doesn't let the platform prompt the owner.
    status[key] = automationStatus(ctx, bundle, false);
  }
  return status;
}

}  // namespace tembro
