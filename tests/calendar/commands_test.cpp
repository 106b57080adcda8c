// The calendar and reminder commands in-process over the fake store: the
// access gate, calendar choice, the fetch that never answers, and what the
// commands hand the store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "calendar/access.h"
#include "cli/error.h"
#include "fakes/fake_platform.h"
#include "support/scoped_env.h"

namespace tembro::test {
namespace {

const std::string kCalendarDenied =
    "Tembro Desktop isn't allowed to read the calendar. Ask the owner to allow it in Tembro Desktop: Settings → "
    "Your computer → Mac apps (or System Settings → Privacy & Security → Calendars).";
const std::string kRemindersDenied =
    "Tembro Desktop isn't allowed to read reminders. Ask the owner to allow it in Tembro Desktop: Settings → "
    "Your computer → Mac apps (or System Settings → Privacy & Security → Reminders).";

// Successful runs give the result map alone; failures the whole envelope.
Json failure(const std::string& code, const std::string& message) {
  return Json{{"ok", false}, {"code", code}, {"message", message}};
}

// Each test gets a fresh fixture, so what it changes in the fake does not reach the next one. The
// third field of a calendar says whether it can be written to. "Work" and "work" differ in case
// alone, to show matching and order, and each entity type has one read-only entry. No status is
// set here: tests that leave it alone rely on the fake starting out as granted.
class CalendarCommands : public ::testing::Test {
 protected:
  FakePlatform p;
  // A reference into p, so it has to be declared after it.
  FakeCalendarService& cal = p.fakeCalendars;
  void SetUp() override {
    cal.calendars[EntityType::events] = {{"w", "Work", true}, {"h", "holidays", false}, {"w2", "work", true}};
    cal.calendars[EntityType::reminders] = {{"e", "Errands", true}, {"s", "Shared", false}};
    cal.defaults[EntityType::events] = Calendar{"w", "Work", true};
    cal.defaults[EntityType::reminders] = Calendar{"e", "Errands", true};
  }
};

// The arguments are chosen to fail later checks as well: a title that is a number, a list that
// does not exist, a create with nothing given. Getting "denied" for all of them shows that the
// gate runs first.
TEST_F(CalendarCommands, GateRefusesEveryStateButGrantedBeforeReadingArguments) {
  // Raw statuses 1 (restricted), 2, 4 (write only) and an unknown value all
  // refuse at once, without a prompt, for creating commands too.
  for (int raw : {1, 2, 4, 7}) {
    SCOPED_TRACE(raw);
    cal.status = {{EntityType::events, raw}, {EntityType::reminders, raw}};
    EXPECT_EQ(runCommand(p, "calendar-list", "{}"), failure("denied", kCalendarDenied));
    EXPECT_EQ(runCommand(p, "calendar-create", "{\"title\":5}"), failure("denied", kCalendarDenied));
    EXPECT_EQ(runCommand(p, "reminders-list", "{\"list\":\"nowhere\"}"), failure("denied", kRemindersDenied));
    EXPECT_EQ(runCommand(p, "reminders-create", "{}"), failure("denied", kRemindersDenied));
  }
  // No prompt was shown and no store was made, so a refusal leaves the calendar service alone
  // apart from reading its status.
  EXPECT_TRUE(cal.requests.empty());
  EXPECT_EQ(cal.storesMade, 0);
}

// Status 0 means the user has not been asked. The command requests access, waits for the answer,
// and then decides by the status it reads afterwards, not by the request itself.
TEST_F(CalendarCommands, UndeterminedAsksOnceThenReadsTheStateAgain) {
  cal.status[EntityType::reminders] = 0;
  cal.answerRequests = false;  // the prompt is never answered
  EXPECT_EQ(runCommand(p, "reminders-list"), failure("denied", kRemindersDenied));
  EXPECT_EQ(cal.requests, std::vector<EntityType>{EntityType::reminders});
  // One wait of 120 seconds for the prompt; the status is still 0 after it, which counts as
  // refused.
  EXPECT_EQ(p.fakeClock.waits, std::vector<double>{120});
  EXPECT_EQ(cal.storesMade, 0);

  // Granted while the prompt was open: the store is made after the request.
  cal.requests.clear();
  cal.status[EntityType::events] = 0;
  // 3 is the granted status; the fake switches to it once the request is made.
  cal.statusAfterRequest[EntityType::events] = 3;
  cal.answerRequests = true;
  Json r = runCommand(p, "calendar-list", "{\"from\":0,\"to\":1}");
  EXPECT_FALSE(r.contains("ok")) << r;
  EXPECT_EQ(cal.requests, std::vector<EntityType>{EntityType::events});
  // Counted over the whole test: the refused run above added none.
  EXPECT_EQ(cal.storesMade, 1);
}

// Milliseconds in the JSON become seconds, so 1500 would give 1.5, and negative values stay valid
// as moments before the epoch. A number in a string is not parsed and true is not taken as 1; a
// wrong type gives the same nullopt as a missing key.
TEST_F(CalendarCommands, DateReadsOnlyNumbers) {
  EXPECT_EQ(date(Json{{"d", 0}}, "d"), 0.0);
  EXPECT_EQ(date(Json{{"d", 1.5}}, "d"), 0.0015);
  EXPECT_EQ(date(Json{{"d", -2500}}, "d"), -2.5);
  for (Json v : {Json("1700000000000"), Json(nullptr), Json(true), Json::array({1}), Json::object()}) {
    EXPECT_EQ(date(Json{{"d", v}}, "d"), std::nullopt) << v;
  }
  EXPECT_EQ(date(Json::object(), "d"), std::nullopt);
}

// pickCalendar has three outcomes: the matching calendars, nullopt when no name was given, and a
// thrown not_found when a name matches nothing usable.
TEST_F(CalendarCommands, PickCalendarMatchesTitlesIgnoringCaseInStoreOrder) {
  auto store = cal.makeStore();
  auto titles = [&](const char* name, bool forWriting) {
    std::vector<std::string> ids;
    auto picked = pickCalendar(*store, EntityType::events, std::string(name), forWriting);
    // value() throws on nullopt, so a name wrongly treated as absent fails the test here.
    for (const Calendar& c : picked.value()) ids.push_back(c.id);
    return ids;
  };
  EXPECT_EQ(titles("WORK", false), (std::vector<std::string>{"w", "w2"}));
  EXPECT_EQ(titles("Holidays", false), std::vector<std::string>{"h"});
  EXPECT_EQ(pickCalendar(*store, EntityType::events, std::nullopt, false), std::nullopt);
  // An empty name counts as none, which leaves the choice of calendar to the caller.
  EXPECT_EQ(pickCalendar(*store, EntityType::events, std::string(), true), std::nullopt);

  auto notFound = [&](EntityType type, const char* name, bool forWriting) {
    try {
      pickCalendar(*store, type, std::string(name), forWriting);
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code, "not_found");
      return e.message;
    }
    // Returned when nothing is thrown, so a missing error shows up as a message that does not
    // match.
    return std::string("no error");
  };
  // Upper case sorts before lower case; read-only calendars are left out
  // when writing.
  EXPECT_EQ(notFound(EntityType::events, "Gym", false), "There's no calendar called “Gym”. Available: Work, holidays, work.");
  EXPECT_EQ(notFound(EntityType::events, "holidays", true), "There's no calendar called “holidays”. Available: Work, work.");
  EXPECT_EQ(notFound(EntityType::reminders, "Shop", false), "There's no list called “Shop”. Available: Errands, Shared.");
  cal.calendars[EntityType::reminders] = {{"s", "Shared", false}};
  // With nothing writable left the names are empty, but the sentence keeps its form.
  EXPECT_EQ(notFound(EntityType::reminders, "X", true), "There's no list called “X”. Available: .");
}

// Start and end are in seconds, as the store has them, while the commands take milliseconds.
Event occurrence(const char* title, double start, double end, const char* calendar) {
  return {.start = start, .end = end, .details = std::make_shared<EventDetails>(EventDetails{.title = title, .calendar = calendar})};
}

// The events are stored out of order. They are sorted by start, then cut to the limit, and the
// total is taken before the cut: 300 falls away but is still counted. The second of the two at 100
// ends earlier (150 against 200), so breaking ties by end would swap them and fail.
TEST_F(CalendarCommands, ListKeepsStoreOrderForEqualStartsAndCountsBeyondTheLimit) {
  cal.events = {
      occurrence("late", 300, 400, "Work"),
      occurrence("first of two", 100, 200, "Work"),
      occurrence("second of two", 100, 150, "holidays"),
  };
  Json r = runCommand(p, "calendar-list", "{\"from\":0,\"to\":1000000,\"limit\":2}");
  ASSERT_FALSE(r.contains("ok")) << r;
  ASSERT_EQ(r["events"].size(), 2u);
  EXPECT_EQ(r["events"][0]["title"], "first of two");
  EXPECT_EQ(r["events"][1]["title"], "second of two");
  EXPECT_EQ(r["total"], 3);
  // "work" is listed although none of the events belongs to it.
  EXPECT_EQ(r["calendars"], Json::array({"Work", "holidays", "work"}));
  // The window reaches the store unchanged, in seconds, with all calendars.
  EXPECT_EQ(cal.eventQueries.back().from, 0);
  EXPECT_EQ(cal.eventQueries.back().to, 1000);
  EXPECT_EQ(cal.eventQueries.back().calendars, std::nullopt);

  // Zero and negative limits are obeyed as "no events", not replaced by the default, and the total
  // is still reported.
  for (const char* limit : {"0", "-3"}) {
    Json none = runCommand(p, "calendar-list", std::string("{\"from\":0,\"to\":1000000,\"limit\":") + limit + "}");
    EXPECT_EQ(none["events"], Json::array()) << limit;
    EXPECT_EQ(none["total"], 3);
  }
  // A limit of another type, or with a fraction, is the default.
  EXPECT_EQ(runCommand(p, "calendar-list", "{\"from\":0,\"to\":1000000,\"limit\":\"1\"}")["events"].size(), 3u);
  // Had "1" been parsed or 1.5 cut down to 1, a single event would come back. Three shows that the
  // default applies and is at least that large.
  EXPECT_EQ(runCommand(p, "calendar-list", "{\"from\":0,\"to\":1000000,\"limit\":1.5}")["events"].size(), 3u);
}

TEST_F(CalendarCommands, ListingPastItsTimeLimitIsATimeout) {
  cal.answerEvents = false;
  EXPECT_EQ(runCommand(p, "calendar-list", "{\"from\":0,\"to\":1000}"),
            failure("timeout", "Calendar didn't answer in time."));
  // The limit of 30 seconds is handed to the store with the query; the reminder fetch below is
  // instead waited for on the clock.
  EXPECT_EQ(cal.eventTimeLimits.back(), 30);
}

// Each call has two faults, a missing or mistyped argument and an unknown calendar or list. The
// argument error must win, so names are looked up after the required fields are checked. A null
// title is treated like a missing one.
TEST_F(CalendarCommands, ArgumentErrorsComeInStepOrder) {
  EXPECT_EQ(runCommand(p, "calendar-list", "{\"from\":\"0\",\"to\":1,\"calendar\":\"nope\"}"),
            failure("invalid", "from and to are required"));
  EXPECT_EQ(runCommand(p, "calendar-create", "{\"start\":0,\"end\":1,\"calendar\":\"nope\"}"),
            failure("invalid", "title, start and end are required"));
  EXPECT_EQ(runCommand(p, "reminders-create", "{\"title\":null,\"list\":\"nope\"}"), failure("invalid", "title is required"));
  EXPECT_TRUE(cal.savedEvents.empty());
  EXPECT_TRUE(cal.savedReminders.empty());
}

// A given name is binding: it either finds a writable calendar or fails. The default is used only
// when the name is missing or empty.
TEST_F(CalendarCommands, CreateChoosesWritableCalendarOrDefault) {
  // By name: the first writable match; a read-only match is not found even
  // though a default exists.
  EXPECT_EQ(runCommand(p, "calendar-create", "{\"title\":\"\",\"start\":0,\"end\":0,\"calendar\":\"WORK\"}"),
            (Json{{"calendar", "Work"}, {"id", "FAKE-1"}}));
  EXPECT_EQ(runCommand(p, "calendar-create", "{\"title\":\"t\",\"start\":0,\"end\":0,\"calendar\":\"Holidays\"}"),
            failure("not_found", "There's no calendar called “Holidays”. Available: Work, work."));
  EXPECT_EQ(runCommand(p, "reminders-create", "{\"title\":\"t\",\"list\":\"shared\"}"),
            failure("not_found", "There's no list called “shared”. Available: Errands."));
  // Just the first call saved anything; the two refused ones left no trace.
  ASSERT_EQ(cal.savedEvents.size(), 1u);

  // Writable calendars still exist, so the errors below show that the first of them is not used in
  // place of a missing default.
  cal.defaults[EntityType::events] = std::nullopt;
  cal.defaults[EntityType::reminders] = std::nullopt;
  EXPECT_EQ(runCommand(p, "calendar-create", "{\"title\":\"t\",\"start\":0,\"end\":0,\"calendar\":\"\"}"),
            failure("not_found", "This Mac has no calendar to add events to."));
  EXPECT_EQ(runCommand(p, "reminders-create", "{\"title\":\"t\"}"),
            failure("not_found", "This Mac has no Reminders list to add to."));

  // The event below names no calendar and needs the default back. The reminders default stays
  // unset, which is why that call names its list.
  cal.defaults[EntityType::events] = Calendar{"w", "Work", true};
  cal.saveError = "Read-only file system";
  EXPECT_EQ(runCommand(p, "calendar-create", "{\"title\":\"t\",\"start\":0,\"end\":0}"),
            failure("internal", "Calendar couldn't save the event: Read-only file system"));
  EXPECT_EQ(runCommand(p, "reminders-create", "{\"title\":\"t\",\"list\":\"errands\"}"),
            failure("internal", "Reminders couldn't save it: Read-only file system"));
}

// Values that are present but unusable are dropped without an error: "yes" is not a boolean, so
// the event is not all-day, and an empty location is saved as none. With no calendar named, the
// event goes to the default.
TEST_F(CalendarCommands, CreateEventPassesOnlyWhatWasGiven) {
  runCommand(p, "calendar-create",
             "{\"title\":\"T\",\"start\":1500,\"end\":-500,\"allDay\":\"yes\",\"location\":\"\",\"notes\":\"n\"}");
  ASSERT_EQ(cal.savedEvents.size(), 1u);
  const NewEvent& e = cal.savedEvents[0].first;
  EXPECT_EQ(e.start, 1.5);
  EXPECT_EQ(e.end, -0.5);  // not compared with the start
  EXPECT_FALSE(e.isAllDay);
  EXPECT_EQ(e.location, std::nullopt);
  EXPECT_EQ(e.notes, "n");
  EXPECT_EQ(cal.savedEvents[0].second, "Work");
}

// The due moment is saved in two forms: calendar components in local time, without seconds, and an
// alarm that keeps the exact moment, 1804216845.25. The alarm is set only when the reminder has a
// time of day.
TEST_F(CalendarCommands, CreateReminderDueComponentsAndAlarm) {
  ScopedEnv tz("TZ", "America/New_York");
  // 2027-03-05T03:20:45.250Z is 22:20 on 4 March in New York.
  const double due = 1804216845250;
  struct Case {
    std::string extra;
    std::optional<DueComponents> components;
    std::optional<double> alarm;
  };
  // The cast keeps the JSON number an integer; to_string of a double would add six decimals.
  const std::string at = "\"due\":" + std::to_string(static_cast<long long>(due));
  // In order: a plain due; a dueHasTime that is no boolean and so counts as true; a day without a
  // time, hence no alarm; dueHasTime with nothing to apply to; and a due that is a string, which
  // is ignored while the reminder is still saved.
  std::vector<Case> cases = {
      {at, DueComponents{2027, 3, 4, 22, 20}, due / 1000},
      {at + ",\"dueHasTime\":\"no\"", DueComponents{2027, 3, 4, 22, 20}, due / 1000},
      {at + ",\"dueHasTime\":false", DueComponents{2027, 3, 4, std::nullopt, std::nullopt}, std::nullopt},
      {"\"dueHasTime\":false", std::nullopt, std::nullopt},
      {"\"due\":\"2027-03-05\"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    // The cases share one fixture, so the reminder of the previous case has to go before the count
    // below.
    cal.savedReminders.clear();
    Json r = runCommand(p, "reminders-create", "{\"title\":\"t\"," + c.extra + "}");
    EXPECT_EQ(r, (Json{{"list", "Errands"}}));
    ASSERT_EQ(cal.savedReminders.size(), 1u);
    const NewReminder& saved = cal.savedReminders[0].first;
    EXPECT_EQ(saved.alarm, c.alarm);
    // Must stop the test on a mismatch, because saved.due is dereferenced below.
    ASSERT_EQ(saved.due.has_value(), c.components.has_value());
    if (c.components) {
      EXPECT_EQ(saved.due->year, c.components->year);
      EXPECT_EQ(saved.due->month, c.components->month);
      EXPECT_EQ(saved.due->day, c.components->day);
      EXPECT_EQ(saved.due->hour, c.components->hour);
      EXPECT_EQ(saved.due->minute, c.components->minute);
    }
  }
}

// The fake keeps the callback instead of calling it, so the command runs into its 30 second wait
// and returns.
TEST_F(CalendarCommands, ReminderFetchThatNeverAnswersTimesOut) {
  cal.reminders = {{.title = "a", .list = "Errands"}};
  cal.answerFetch = false;
  EXPECT_EQ(runCommand(p, "reminders-list"), failure("timeout", "Reminders didn't answer in time."));
  EXPECT_EQ(p.fakeClock.waits, std::vector<double>{30});
  // The answer that comes after the command gave up lands in a holder that
  // is still alive.
  ASSERT_EQ(cal.lateFetches.size(), 1u);
  // The call itself is the check: the callback must own what it writes to, since the command's own
  // frame is gone by now.
  cal.lateFetches[0]({Reminder{.title = "late"}});
}

// A reminder with just a day sorts as local midnight, so "day" comes before "timed" at 9:00
// despite being stored after it. Were the day read as midnight UTC, that would be 9:00 in Tokyo,
// the two would tie, and the order would no longer be settled by the due moment.
TEST_F(CalendarCommands, RemindersSortByDueMomentWithUndatedLast) {
  ScopedEnv tz("TZ", "Asia/Tokyo");
  cal.reminders = {
      {.title = "undated 1", .list = "Errands"},
      {.title = "timed", .list = "Errands", .due = DueComponents{2027, 3, 4, 9, 0}, .priority = 0},
      {.title = "day", .list = "Shared", .due = DueComponents{2027, 3, 4, std::nullopt, std::nullopt}, .priority = 3},
      {.title = "undated 2", .list = "Errands", .notes = ""},
      {.title = "done", .list = "Errands", .isCompleted = true, .due = DueComponents{2020, 1, 1, std::nullopt, std::nullopt}},
  };
  Json r = runCommand(p, "reminders-list");
  ASSERT_FALSE(r.contains("ok")) << r;
  // "done" is missing from the total as well as from the list, as completed reminders are left out
  // unless asked for.
  EXPECT_EQ(r["total"], 4);
  EXPECT_EQ(r["lists"], Json::array({"Errands", "Shared"}));
  std::vector<std::string> order;
  for (const Json& o : r["reminders"]) order.push_back(o["title"]);
  // Undated reminders keep their store order among themselves.
  EXPECT_EQ(order, (std::vector<std::string>{"day", "timed", "undated 1", "undated 2"}));
  // Local midnight of 4 March in Tokyo is 15:00 UTC the day before.
  EXPECT_EQ(r["reminders"][0], (Json{{"title", "day"}, {"list", "Shared"}, {"completed", false},
                                     {"due", 1804086000000.0}, {"dueHasTime", false}, {"priority", 3}}));
  // What a reminder lacks is left out of its map, not written as null.
  EXPECT_EQ(r["reminders"][2], (Json{{"title", "undated 1"}, {"list", "Errands"}, {"completed", false}}));

  // The total is 4 again but from other reminders: the list name, matched without regard to case,
  // drops "day", and includeCompleted brings in "done".
  Json all = runCommand(p, "reminders-list", "{\"includeCompleted\":true,\"list\":\"errands\",\"limit\":-1}");
  EXPECT_EQ(all["reminders"], Json::array());
  EXPECT_EQ(all["total"], 4);  // three of Errands and the completed one
}

}  // namespace
}  // namespace tembro::test
