#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/store.h"
#include "cli/context.h"
#include "cli/json.h"

namespace tembro {

// Automation targets: status field name and request kind, bundle identifier.
const std::vector<std::pair<std::string, std::string>>& automationBundles();

// Permission state words of the calendar store, the contact store and
// automation consent.
std::string ekStatus(Context& ctx, EntityType type);
std::string contactsStatus(Context& ctx);
std::string automationStatus(Context& ctx, const std::string& bundleIdentifier, bool ask);

// The six status fields; never fails.
Json permissionStatus(Context& ctx);

// Asks for one permission ("calendar", "reminders", "contacts", or an
// automation key), then returns permissionStatus(); HelperError "invalid"
// for any other kind.
Json requestPermission(Context& ctx, const std::string& kind);

}  // namespace tembro
