#include "calendar/store.h"

namespace tembro {
namespace {

// Until the vdir store lands: access never determined.
class NoCalendars final : public CalendarService {
 public:
  int authorizationStatus(EntityType) override { return 0; }
  void requestAccess(EntityType, std::function<void()> completion) override { completion(); }
  std::unique_ptr<CalendarStore> makeStore() override { return std::make_unique<CalendarStore>(); }
};

}  // namespace

std::unique_ptr<CalendarService> makeHomeCalendarService(Files&) { return std::make_unique<NoCalendars>(); }

}  // namespace tembro
