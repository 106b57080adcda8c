#pragma once
// The calendar store: event calendars and reminder lists. Abstract so that
// the commands can be tested with a fake store; the implementation for this
// system keeps vdir folders in the home directory (platform/home).
#include <functional>
#include <memory>

namespace tembro {

class Files;

enum class EntityType { events = 0, reminders = 1 };

// One open store handle; each command makes its own after the access gate.
class CalendarStore {
 public:
  virtual ~CalendarStore() = default;
};

class CalendarService {
 public:
  virtual ~CalendarService() = default;
  // Raw authorization status of one entity type, without prompting:
  // 0 not determined, 1 restricted, 2 denied, 3 full access, 4 write only.
  virtual int authorizationStatus(EntityType type) = 0;
  // Asks for full access to one entity type. The completion is called once,
  // possibly on another thread, when the owner answered.
  virtual void requestAccess(EntityType type, std::function<void()> completion) = 0;
  // A new store handle.
  virtual std::unique_ptr<CalendarStore> makeStore() = 0;
};

std::unique_ptr<CalendarService> makeHomeCalendarService(Files& files);

}  // namespace tembro
