#pragma once
// The calendar store: event calendars and reminder lists. Abstract so that
// the commands can be tested with a fake store; the implementation for this
// system keeps vdir folders in the home directory (platform/home).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tembro {

class Files;

enum class EntityType { events = 0, reminders = 1 };

// An event calendar or a reminder list. `id` is the store's own handle for
// it, opaque to the commands.
struct Calendar {
  std::string id;
  std::string title;
  bool allowsContentModifications = false;
};

struct Attendee {
  std::string address;  // the address link in text form, "mailto:" included
  std::string name;     // "" when none
};

// What every occurrence of one event shares; built once per event, and only
// for events with an occurrence in the window.
struct EventDetails {
  std::string title;
  std::string calendar;  // the calendar's title
  std::optional<std::string> location;
  std::optional<std::string> notes;
  std::optional<std::string> url;
  std::vector<Attendee> attendees;
  std::string identifier;
};

// One occurrence of an event. Instants are seconds since the epoch.
struct Event {
  double start = 0;
  double end = 0;
  bool isAllDay = false;
  std::shared_ptr<const EventDetails> details;  // never null
};

// Calendar components of a due date in the local time zone; without `hour`
// the due date is a day.
struct DueComponents {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;
  std::optional<int> hour;
  std::optional<int> minute;
};

struct Reminder {
  std::string title;
  std::string list;  // the list's title
  bool isCompleted = false;
  std::optional<DueComponents> due;
  std::optional<std::string> notes;
  int priority = 0;  // 0: none
};

struct NewEvent {
  std::string title;
  double start = 0;
  double end = 0;
  bool isAllDay = false;
  std::optional<std::string> location;
  std::optional<std::string> notes;
};

struct NewReminder {
  std::string title;
  std::optional<std::string> notes;
  std::optional<DueComponents> due;
  std::optional<double> alarm;  // fires at this instant
};

// The outcome of a save: the new item's identifier, or the store's
// description of why it failed.
struct SaveResult {
  bool saved = false;
  std::string identifier;
  std::string error;
};

// One open store handle; each command makes its own after the access gate.
class CalendarStore {
 public:
  virtual ~CalendarStore() = default;
  // Calendars of one entity type, in store order.
  virtual std::vector<Calendar> calendars(EntityType type) = 0;
  // The first calendar new items go to; nullopt when there is none.
  virtual std::optional<Calendar> defaultCalendar(EntityType type) = 0;
  // Occurrences that overlap [from, to) in the given calendars (nullptr:
  // all), in store order; nullopt when they were not all found within
  // `timeLimit` seconds.
  virtual std::optional<std::vector<Event>> events(double from, double to, const std::vector<Calendar>* calendars,
                                                   double timeLimit) = 0;
  // Reminders of the given lists (nullopt: all); only incomplete ones
  // unless `includeCompleted`. The completion is called once, possibly on
  // another thread and possibly late, with the reminders in store order.
  virtual void fetchReminders(std::optional<std::vector<Calendar>> lists, bool includeCompleted,
                              std::function<void(std::vector<Reminder>)> completion) = 0;
  // Saves a new item in the calendar, committed at once. Nothing is left in
  // the store when it fails.
  virtual SaveResult saveEvent(const NewEvent& event, const Calendar& calendar) = 0;
  virtual SaveResult saveReminder(const NewReminder& reminder, const Calendar& list) = 0;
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
