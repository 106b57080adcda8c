// The calendar service of this system: vdir folders in the home directory.
// Access is what the root folders' permission bits say; there is no prompt.
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/home/calendar_home.h"

namespace tembro {
namespace {

const char* rootName(EntityType type) {
  return type == EntityType::events ? "/Library/Calendars" : "/Library/Reminders";
}

double wallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class HomeCalendarStore final : public CalendarStore {
 public:
  explicit HomeCalendarStore(std::string home) : home_(std::move(home)) { home::setUpLibical(); }

  std::vector<Calendar> calendars(EntityType type) override { return home::listCalendars(root(type)); }

  std::optional<Calendar> defaultCalendar(EntityType type) override {
    for (Calendar& c : calendars(type)) {
      if (c.allowsContentModifications) return std::move(c);
    }
    return std::nullopt;
  }

  std::vector<Event> events(double from, double to, const std::vector<Calendar>* chosen) override {
    home::SilencedStderr quiet;
    std::vector<Event> out;
    std::string text;
    for (const Calendar& c : chosen != nullptr ? *chosen : calendars(EntityType::events)) {
      for (const std::string& path : home::itemFiles(c.id)) {
        if (home::readWhole(path, text)) home::collectEvents(text.c_str(), c.title, from, to, out);
      }
    }
    return out;
  }

  void fetchReminders(std::optional<std::vector<Calendar>> lists, bool includeCompleted,
                      std::function<void(std::vector<Reminder>)> completion) override {
    if (!lists) lists = calendars(EntityType::reminders);
    // The thread owns everything it touches, so it may outlive this store
    // when the caller stopped waiting.
    std::thread([lists = std::move(*lists), includeCompleted, completion = std::move(completion)] {
      std::vector<Reminder> out;
      {
        home::SilencedStderr quiet;
        std::string text;
        for (const Calendar& c : lists) {
          for (const std::string& path : home::itemFiles(c.id)) {
            if (home::readWhole(path, text)) home::collectReminders(text.c_str(), c.title, includeCompleted, out);
          }
        }
      }
      completion(std::move(out));
    }).detach();
  }

  SaveResult saveEvent(const NewEvent& event, const Calendar& calendar) override {
    home::SilencedStderr quiet;
    std::string uid = home::newUid();
    return home::saveItem(calendar.id, uid, home::eventText(event, uid, wallClock()));
  }

  SaveResult saveReminder(const NewReminder& reminder, const Calendar& list) override {
    home::SilencedStderr quiet;
    std::string uid = home::newUid();
    return home::saveItem(list.id, uid, home::reminderText(reminder, uid, wallClock()));
  }

 private:
  std::string root(EntityType type) const { return home_ + rootName(type); }
  std::string home_;
};

class HomeCalendarService final : public CalendarService {
 public:
  explicit HomeCalendarService(Files& files) : files_(files) {}

  int authorizationStatus(EntityType type) override {
    std::string home = files_.homeDirectory();
    if (home.empty()) return 0;
    return home::rootStatus(home + rootName(type));
  }

  // No prompt exists here: the request is answered at once, from another
  // thread as a real prompt's answer would be, and changes nothing.
  void requestAccess(EntityType, std::function<void()> completion) override {
    answers_.emplace_back([completion = std::move(completion)] { completion(); });
  }

  std::unique_ptr<CalendarStore> makeStore() override {
    return std::make_unique<HomeCalendarStore>(files_.homeDirectory());
  }

 private:
  Files& files_;
  std::vector<std::jthread> answers_;  // joined when the service goes
};

}  // namespace

std::unique_ptr<CalendarService> makeHomeCalendarService(Files& files) {
  return std::make_unique<HomeCalendarService>(files);
}

}  // namespace tembro
