// The calendar service of this system: vdir folders in the home directory.
// Access is what the root folders' permission bits say; there is no prompt.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/home/calendar_home.h"

namespace tembro {
namespace {

// The years an item file here holds. libical writes no year after 3000
// (it writes zeros instead), and the peers reading the folders (Python's
// datetime) none before 1; a day's margin keeps local dates inside too.
constexpr int kFirstYear = 1000;
constexpr int kLastYear = 2999;
constexpr double kFirstInstant = -30'610'137'600.0;  // 1000-01-02T00:00:00Z
constexpr double kLastInstant = 32'503'593'600.0;    // 2999-12-31T00:00:00Z

std::optional<std::string> outOfYears(std::initializer_list<double> instants) {
  for (double t : instants) {
    if (!(t >= kFirstInstant && t <= kLastInstant)) {
      return "the date is outside the years " + std::to_string(kFirstYear) + " to " + std::to_string(kLastYear) +
             " that calendar files can hold.";
    }
  }
  return std::nullopt;
}

// A text with U+0000 cannot be written whole: iCalendar has no escape for
// it, and libical would end the text there.
std::optional<std::string> withNul(std::initializer_list<const std::optional<std::string>*> texts) {
  for (const std::optional<std::string>* t : texts) {
    if (*t && (*t)->find('\0') != std::string::npos) {
      return "a text contains the character U+0000, which calendar files can't hold.";
    }
  }
  return std::nullopt;
}

SaveResult refused(std::string why) { return SaveResult{false, "", std::move(why)}; }

double wallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Reads every item of the calendars and hands its text to `collect`, which
// returns false to end the scan (out of time). Parsing is the bulk of the
// work, so a large store is split into contiguous runs of files, one per
// processor; joining the runs in order keeps store order. nullopt when the
// scan was ended.
template <typename T, typename Collect>
std::optional<std::vector<T>> scanItems(const std::vector<Calendar>& calendars, Collect collect) {
  struct Item {
    const home::ItemFolder* folder;
    const std::string* title;
    const std::string* name;
  };
  std::vector<home::ItemFolder> folders;
  folders.reserve(calendars.size());
  for (const Calendar& c : calendars) folders.emplace_back(c.id);
  std::vector<Item> items;
  for (std::size_t i = 0; i < calendars.size(); ++i) {
    for (const std::string& name : folders[i].names()) items.push_back({&folders[i], &calendars[i].title, &name});
  }
  constexpr std::size_t kItemsPerWorker = 256;  // below this a thread costs more than it saves
  std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
  workers = std::clamp<std::size_t>(items.size() / kItemsPerWorker, 1, workers);
  std::vector<std::vector<T>> parts(workers);
  std::atomic<bool> ended = false;
  auto run = [&](std::size_t w) {
    Collect own = collect;  // each worker its own, with its own state
    std::string text;
    const std::size_t begin = items.size() * w / workers, end = items.size() * (w + 1) / workers;
    // One answer per item is the common case: room for that at once, not
    // a vector grown (and its pages touched) again and again.
    parts[w].reserve(end - begin);
    for (std::size_t i = begin; i < end && !ended; ++i) {
      if (items[i].folder->read(*items[i].name, text) && !own(text.c_str(), *items[i].title, parts[w])) ended = true;
    }
  };
  {
    std::vector<std::jthread> threads;
    for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(run, w);
    run(0);
  }
  if (ended) return std::nullopt;
  std::vector<T> out = std::move(parts[0]);
  std::size_t total = 0;
  for (const std::vector<T>& part : parts) total += part.size();
  out.reserve(total);
  for (std::size_t w = 1; w < workers; ++w) {
    out.insert(out.end(), std::make_move_iterator(parts[w].begin()), std::make_move_iterator(parts[w].end()));
  }
  return out;
}

class HomeCalendarStore final : public CalendarStore {
 public:
  explicit HomeCalendarStore(std::string home) : home_(std::move(home)) { home::setUpLibical(); }

  // Listed once per store: a command asks for them up to three times
  // (choosing, fetching, reporting the titles), and each listing reads
  // every folder's title file.
  std::vector<Calendar> calendars(EntityType type) override {
    std::optional<std::vector<Calendar>>& listed = listed_[type == EntityType::events ? 0 : 1];
    if (!listed) listed = home::listCalendars(root(type));
    return *listed;
  }

  std::optional<Calendar> defaultCalendar(EntityType type) override {
    for (Calendar& c : calendars(type)) {
      if (c.allowsContentModifications) return std::move(c);
    }
    return std::nullopt;
  }

  std::optional<std::vector<Event>> events(double from, double to, const std::vector<Calendar>* chosen,
                                           double timeLimit) override {
    home::SilencedStderr quiet;
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(std::clamp(timeLimit, 0.0, 86400.0)));
    std::optional<std::vector<Event>> found = scanItems<Event>(
        chosen != nullptr ? *chosen : calendars(EntityType::events),
        [from, to, deadline](const char* ics, const std::string& title, std::vector<Event>& out) mutable {
          // `to` comes down as the worker's budget fills.
          return home::gatherEvents(ics, title, from, to, deadline, out) &&
                 std::chrono::steady_clock::now() <= deadline;
        });
    if (found && found->size() > home::kListingBudget) {
      // Each worker kept its earliest; the listing keeps the earliest of all.
      std::stable_sort(found->begin(), found->end(), [](const Event& a, const Event& b) { return a.start < b.start; });
      found->resize(home::kListingBudget);
    }
    return found;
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
        out = *scanItems<Reminder>(lists, [includeCompleted](const char* ics, const std::string& title,
                                                             std::vector<Reminder>& part) {
          home::collectReminders(ics, title, includeCompleted, part);
          return true;
        });
      }
      completion(std::move(out));
    }).detach();
  }

  // What a file cannot hold faithfully is refused, not cut: the owner's
  // calendar program would read something else than was asked for.
  SaveResult saveEvent(const NewEvent& event, const Calendar& calendar) override {
    std::optional<std::string> title = event.title;
    if (auto why = withNul({&title, &event.location, &event.notes})) return refused(*why);
    if (auto why = outOfYears({event.start, event.end})) return refused(*why);
    if (event.end < event.start) return refused("the event ends before it starts.");
    home::SilencedStderr quiet;
    std::string uid = home::newUid();
    return home::saveItem(calendar.id, uid, home::eventText(event, uid, wallClock()));
  }

  SaveResult saveReminder(const NewReminder& reminder, const Calendar& list) override {
    std::optional<std::string> title = reminder.title;
    if (auto why = withNul({&title, &reminder.notes})) return refused(*why);
    if (reminder.alarm) {
      if (auto why = outOfYears({*reminder.alarm})) return refused(*why);
    }
    if (reminder.due && (reminder.due->year < kFirstYear || reminder.due->year > kLastYear)) {
      return refused(*outOfYears({-1e300}));
    }
    home::SilencedStderr quiet;
    std::string uid = home::newUid();
    return home::saveItem(list.id, uid, home::reminderText(reminder, uid, wallClock()));
  }

 private:
  std::string root(EntityType type) const { return home_ + home::rootName(type); }
  std::string home_;
  std::optional<std::vector<Calendar>> listed_[2];
};

class HomeCalendarService final : public CalendarService {
 public:
  explicit HomeCalendarService(Files& files) : files_(files) {}

  int authorizationStatus(EntityType type) override {
    return home::rootStatus(files_.homeDirectory(), type);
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
