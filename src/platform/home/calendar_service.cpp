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

// Reads every item of the calendars and hands its text to `collect`. Parsing
// is the bulk of the work, so a large store is split into contiguous runs of
// files, one per processor; joining the runs in order keeps store order.
template <typename T, typename Collect>
std::vector<T> scanItems(const std::vector<Calendar>& calendars, Collect collect) {
  struct Item {
    const std::string* title;
    std::string path;
  };
  std::vector<Item> items;
  for (const Calendar& c : calendars) {
    for (std::string& path : home::itemFiles(c.id)) items.push_back({&c.title, std::move(path)});
  }
  constexpr std::size_t kItemsPerWorker = 256;  // below this a thread costs more than it saves
  std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
  workers = std::clamp<std::size_t>(items.size() / kItemsPerWorker, 1, workers);
  std::vector<std::vector<T>> parts(workers);
  auto run = [&](std::size_t w) {
    std::string text;
    for (std::size_t i = items.size() * w / workers, end = items.size() * (w + 1) / workers; i < end; ++i) {
      if (home::readWhole(items[i].path, text)) collect(text.c_str(), *items[i].title, parts[w]);
    }
  };
  {
    std::vector<std::jthread> threads;
    for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(run, w);
    run(0);
  }
  std::vector<T> out = std::move(parts[0]);
  for (std::size_t w = 1; w < workers; ++w) {
    out.insert(out.end(), std::make_move_iterator(parts[w].begin()), std::make_move_iterator(parts[w].end()));
  }
  return out;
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
    return scanItems<Event>(chosen != nullptr ? *chosen : calendars(EntityType::events),
                            [from, to](const char* ics, const std::string& title, std::vector<Event>& out) {
                              home::collectEvents(ics, title, from, to, out);
                            });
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
        out = scanItems<Reminder>(lists, [includeCompleted](const char* ics, const std::string& title,
                                                            std::vector<Reminder>& part) {
          home::collectReminders(ics, title, includeCompleted, part);
        });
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
