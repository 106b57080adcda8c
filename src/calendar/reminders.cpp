// reminders-list and reminders-create.
#include <algorithm>
#include <limits>
#include <mutex>

#include "calendar/access.h"
#include "calendar/commands.h"
#include "calendar/listing.h"
#include "calendar/local_time.h"
#include "cli/args.h"
#include "cli/error.h"
#include "text/text.h"

namespace tembro {
namespace {

constexpr std::size_t kNotesLength = 300;

// A due date without a time gives local midnight of its day. Components that name no instant give
// nullopt as well, so such a reminder is sorted and reported as undated.
std::optional<double> dueMoment(const Reminder& r) {
  if (!r.due) return std::nullopt;
  return localInstant(*r.due);
}

// Takes the reminder's texts: each is reported once.
Json reminderObject(Reminder& r, std::optional<double> due) {
  Json o = Json::object();
  // The members are a vector: growing it one by one would copy the
  // members already in it at every step.
  const bool notes = r.notes && !r.notes->empty();
  // Three members are always present; a due date adds two, notes and priority one each, so a full
  // reminder has seven. A new member must be counted here too.
  o.get_ref<Json::object_t&>().reserve(3 + (due ? 2 : 0) + (notes ? 1 : 0) + (r.priority > 0 ? 1 : 0));
  o["title"] = std::move(r.title);
  o["list"] = r.list;
  o["completed"] = r.isCompleted;
  if (due) {
    o["due"] = millis(*due);
    // `due` was computed from this same reminder's `r.due`, so whenever it has a value `r.due` has
    // one.
    o["dueHasTime"] = r.due->hour.has_value();
  }
  if (notes) {
    // A text of no more bytes than that has no more characters.
    if (r.notes->size() > kNotesLength) *r.notes = text::graphemePrefix(*r.notes, kNotesLength);
    o["notes"] = std::move(*r.notes);
  }
  if (r.priority > 0) o["priority"] = r.priority;
  return o;
}

// Where the fetch completion leaves its answer. Shared with the completion,
// which may come on another thread, or after the command gave up waiting.
struct FetchHolder {
  // Guards `reminders`, which the completion writes and the command empties, possibly on different
  // threads.
  std::mutex mutex;
  std::vector<Reminder> reminders;
};

}  // namespace

Json remindersList(Context& ctx) {
  std::unique_ptr<CalendarStore> store = needEK(ctx, EntityType::reminders, "reminders");
  std::optional<std::vector<Calendar>> lists = pickCalendar(*store, EntityType::reminders, str(ctx.args, "list"), false);
  bool includeCompleted = flag(ctx.args, "includeCompleted");
  long long limit = limitArgument(ctx.args);

  // Shared ownership keeps the holder alive for a completion that comes after the timeout has
  // thrown and this function's locals are gone.
  auto holder = std::make_shared<FetchHolder>();
  bool answered = wait(ctx, kReminderFetchLimit, [&](std::function<void()> done) {
    // `holder` and `done` are captured by value for the same reason: a reference to either could
    // dangle in a late completion.
    store->fetchReminders(lists, includeCompleted, [holder, done](std::vector<Reminder> fetched) {
      {
        std::lock_guard lock(holder->mutex);
        holder->reminders = std::move(fetched);
      }
      // Signalled only once the list is stored, and outside the lock, so the woken command does
      // not run into a mutex still held here.
      done();
    });
  });
  if (!answered) throw HelperError{"timeout", "Reminders didn't answer in time."};

  std::vector<Reminder> reminders;
  {
    std::lock_guard lock(holder->mutex);
    reminders = std::move(holder->reminders);
  }
  // Sort on the moments computed once; undated ones count as the far future.
  struct Keyed {
    double key;
    std::optional<double> due;
    // Points into `reminders`, which must not grow, shrink or be reordered while `keyed` is in
    // use.
    Reminder* reminder;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(reminders.size());
  for (Reminder& r : reminders) {
    std::optional<double> due = dueMoment(r);
    // Undated reminders all get the same infinite key, and the stable sort below then leaves them
    // last and in store order.
    keyed.push_back({due.value_or(std::numeric_limits<double>::infinity()), due, &r});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });

  Json list = Json::array();
  const std::size_t n = taken(keyed.size(), limit);
  list.get_ref<Json::array_t&>().reserve(n);
  // Moves texts out of the reminders, so they must not be read for their content afterwards.
  for (std::size_t i = 0; i < n; ++i) list.push_back(reminderObject(*keyed[i].reminder, keyed[i].due));
  Json result = Json::object();
  result.get_ref<Json::object_t&>().reserve(3);
  result["reminders"] = std::move(list);
  // The moved-from elements are still in the vector, so this is the full count before the limit.
  result["total"] = reminders.size();
  result["lists"] = sortedTitles(store->calendars(EntityType::reminders));
  return result;
}

Json remindersCreate(Context& ctx) {
  std::unique_ptr<CalendarStore> store = needEK(ctx, EntityType::reminders, "reminders");
  std::optional<std::string> title = str(ctx.args, "title");
  if (!title) throw HelperError{"invalid", "title is required"};

  NewReminder reminder{.title = *title};
  if (auto notes = str(ctx.args, "notes"); notes && !notes->empty()) reminder.notes = notes;
  if (std::optional<double> due = date(ctx.args, "due")) {
    auto hasTime = ctx.args.find("dueHasTime");
    // Only an explicit false makes the due date a day. An absent value, or one of another type,
    // keeps the time, which is why flag() does not serve here: it reads both as false.
    bool withTime = !(hasTime != ctx.args.end() && hasTime->is_boolean() && !hasTime->get<bool>());
    // The components stop at the minute while the alarm keeps the exact instant: in UTC a due of
    // 90500 ms becomes 1 January 1970, 00:01, with the alarm at 90.5 seconds. A day-only reminder
    // gets no alarm.
    reminder.due = localComponents(*due, withTime);
    if (withTime) reminder.alarm = *due;
  }

  std::optional<Calendar> list;
  // As with events, a name that fits no writable list throws, and the default list serves only
  // when no name was given.
  if (auto chosen = pickCalendar(*store, EntityType::reminders, str(ctx.args, "list"), true)) {
    list = chosen->front();
  } else {
    list = store->defaultCalendar(EntityType::reminders);
  }
  if (!list) throw HelperError{"not_found", "This Mac has no Reminders list to add to."};

  SaveResult saved = store->saveReminder(reminder, *list);
  if (!saved.saved) throw HelperError{"internal", "Reminders couldn't save it: " + saved.error};
  Json result = Json::object();
  result["list"] = list->title;
  return result;
}

}  // namespace tembro
