#pragma once
// A calendar service with settable statuses and an in-memory store. Events
// and reminders are matched to calendars by title; the window and the
// completed filter follow the real store's rules.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "calendar/store.h"

namespace tembro::test {

class FakeCalendarService : public CalendarService {
 public:
  int authorizationStatus(EntityType type) override { return status[type]; }
  void requestAccess(EntityType type, std::function<void()> completion) override {
    requests.push_back(type);
    if (auto it = statusAfterRequest.find(type); it != statusAfterRequest.end()) status[type] = it->second;
    if (answerRequests) completion();
  }
  std::unique_ptr<CalendarStore> makeStore() override;

  std::map<EntityType, int> status{{EntityType::events, 3}, {EntityType::reminders, 3}};
  std::map<EntityType, int> statusAfterRequest;
  bool answerRequests = true;
  std::vector<EntityType> requests;
  int storesMade = 0;

  // The store's contents, in store order.
  std::map<EntityType, std::vector<Calendar>> calendars;
  std::map<EntityType, std::optional<Calendar>> defaults;
  std::vector<Event> events;
  std::vector<Reminder> reminders;

  // The reminder fetch answers before it returns; otherwise its completion
  // is kept in `lateFetches`, for a test to call after the wait gave up.
  bool answerFetch = true;
  std::vector<std::function<void(std::vector<Reminder>)>> lateFetches;

  // What was asked and saved.
  struct EventQuery {
    double from;
    double to;
    std::optional<std::vector<std::string>> calendars;  // titles
  };
  std::vector<EventQuery> eventQueries;
  std::vector<double> eventTimeLimits;
  bool answerEvents = true;  // false: the listing runs past its limit
  std::vector<std::pair<NewEvent, std::string>> savedEvents;  // with calendar title
  std::vector<std::pair<NewReminder, std::string>> savedReminders;
  std::optional<std::string> saveError;  // makes every save fail with it
  std::string nextIdentifier = "FAKE-1";
};

class FakeCalendarStore : public CalendarStore {
 public:
  explicit FakeCalendarStore(FakeCalendarService& s) : s_(s) {}

  std::vector<Calendar> calendars(EntityType type) override { return s_.calendars[type]; }
  std::optional<Calendar> defaultCalendar(EntityType type) override { return s_.defaults[type]; }

  std::optional<std::vector<Event>> events(double from, double to, const std::vector<Calendar>* chosen,
                                           double timeLimit) override {
    s_.eventQueries.push_back({from, to, chosen ? std::optional(titles(*chosen)) : std::nullopt});
    s_.eventTimeLimits.push_back(timeLimit);
    if (!s_.answerEvents) return std::nullopt;
    std::vector<Event> out;
    for (const Event& e : s_.events) {
      bool inWindow = e.end <= e.start ? (e.start >= from && e.start < to) : (e.start < to && e.end > from);
      if (inWindow && (chosen == nullptr || has(*chosen, e.details->calendar))) out.push_back(e);
    }
    return out;
  }

  void fetchReminders(std::optional<std::vector<Calendar>> lists, bool includeCompleted,
                      std::function<void(std::vector<Reminder>)> completion) override {
    std::vector<Reminder> out;
    for (const Reminder& r : s_.reminders) {
      if ((includeCompleted || !r.isCompleted) && (!lists || has(*lists, r.list))) out.push_back(r);
    }
    if (s_.answerFetch) {
      completion(std::move(out));
    } else {
      s_.lateFetches.push_back(std::move(completion));
    }
  }

  SaveResult saveEvent(const NewEvent& event, const Calendar& calendar) override {
    if (s_.saveError) return {false, "", *s_.saveError};
    s_.savedEvents.emplace_back(event, calendar.title);
    return {true, s_.nextIdentifier, ""};
  }

  SaveResult saveReminder(const NewReminder& reminder, const Calendar& list) override {
    if (s_.saveError) return {false, "", *s_.saveError};
    s_.savedReminders.emplace_back(reminder, list.title);
    return {true, s_.nextIdentifier, ""};
  }

 private:
  static std::vector<std::string> titles(const std::vector<Calendar>& cs) {
    std::vector<std::string> t;
    for (const Calendar& c : cs) t.push_back(c.title);
    return t;
  }
  static bool has(const std::vector<Calendar>& cs, const std::string& title) {
    for (const Calendar& c : cs) {
      if (c.title == title) return true;
    }
    return false;
  }
  FakeCalendarService& s_;
};

inline std::unique_ptr<CalendarStore> FakeCalendarService::makeStore() {
  ++storesMade;
  return std::make_unique<FakeCalendarStore>(*this);
}

}  // namespace tembro::test
