#include "calendar/access.h"

namespace tembro {

std::optional<double> date(const Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>() / 1000.0;
}

std::optional<double> date(const Json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  return date(it == args.end() ? nullptr : &*it);
}

bool wait(Context& ctx, double limit, const std::function<void(std::function<void()> done)>& body) {
  return ctx.platform.clock().wait(limit, body);
}

void requestEK(Context& ctx, EntityType type) {
  // A store of its own for the request; the answer itself is not used.
  CalendarService& service = ctx.platform.calendars();
  wait(ctx, kAccessRequestLimit, [&](std::function<void()> done) { service.requestAccess(type, std::move(done)); });
}

}  // namespace tembro
