// The home-folder store itself: what a failed save leaves, and time zones an
// item defines for itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "fixtures/vdir.h"
#include "platform/home/calendar_home.h"
#include "support/temp_dir.h"
#include "support/scoped_env.h"

namespace tembro::test {
namespace {

// The occurrences of one item in [from, to), with time to spare.
std::vector<Event> occurrences(const std::string& ics, double from, double to) {
  home::setUpLibical();
  std::vector<Event> out;
  EXPECT_TRUE(home::collectEvents(ics.c_str(), "c", from, to, std::chrono::steady_clock::now() + std::chrono::seconds(30), out));
  return out;
}

TEST(HomeCalendarStore, FailedSaveLeavesNothingAndSaysWhy) {
  TempDir dir;
  std::string folder = dir / "gone";
  SaveResult r = home::saveItem(folder, home::newUid(), "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  EXPECT_FALSE(r.saved);
  EXPECT_EQ(r.error, "No such file or directory");

  // A name already taken by a folder: the rename fails after the temporary
  // file was written, and the temporary goes too.
  std::string uid = home::newUid();
  makeDirs(dir / (uid + ".ics"));
  writeFile(dir / (uid + ".ics/keep"), "x");
  r = home::saveItem(dir.path(), uid, "text");
  EXPECT_FALSE(r.saved);
  EXPECT_EQ(r.error, "Is a directory");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{uid + ".ics"});
}

TEST(HomeCalendarStore, UidsAreFreshVersion4) {
  std::string a = home::newUid();
  std::string b = home::newUid();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 36u);
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
}

TEST(HomeCalendarStore, ItemTimeZonesAndTheSystemDatabase) {
  // A zone only the item knows (UTC+05:30 under a made-up name) and the same
  // offset from the system database.
  std::string ics = fixtures::icsObject(
      "BEGIN:VTIMEZONE\nTZID:Custom/Zone\nBEGIN:STANDARD\nDTSTART:19700101T000000\nTZOFFSETFROM:+0530\n"
      "TZOFFSETTO:+0530\nEND:STANDARD\nEND:VTIMEZONE\n"
      "BEGIN:VEVENT\nUID:a\nSUMMARY:custom\nDTSTART;TZID=Custom/Zone:20270301T053000\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:b\nSUMMARY:system\nDTSTART;TZID=Asia/Kolkata:20270301T053000\nEND:VEVENT\n");
  std::vector<Event> out = occurrences(ics, 0, 4e9);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].start, 1803859200);  // 2027-03-01T00:00:00Z
  EXPECT_EQ(out[1].start, 1803859200);
}

// Reminders are read from only the lines they need; items written oddly
// (lower-case or folded names, alarms with texts of their own, a zone of
// the item's own, nesting that does not close) read as libical reads them.
TEST(HomeCalendarStore, RemindersReadOddlyWrittenItems) {
  ScopedEnv zone("TZ", "UTC");
  home::setUpLibical();
  struct Case {
    const char* name;
    std::string todo;
    std::string title;
    std::optional<std::string> notes;
    bool completed;
    std::optional<int> dueHour;
    int priority;
  };
  const Case cases[] = {
      {"lower case and folded names",
       "BEGIN:VTODO\nUID:a\nsummary:Lower\nDESCR\n IPTION:folded name\nprIOrity:3\nDUE:20270301T090000\nEND:VTODO\n",
       "Lower", "folded name", false, 9, 3},
      {"an alarm's own description",
       "BEGIN:VTODO\nUID:b\nSUMMARY:With alarm\nBEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:alarm text\n"
       "TRIGGER:-PT5M\nEND:VALARM\nDESCRIPTION:todo text\nEND:VTODO\n",
       "With alarm", "todo text", false, std::nullopt, 0},
      {"a zone of the item's own",
       "BEGIN:VTIMEZONE\nTZID:Plus/Five\nBEGIN:STANDARD\nDTSTART:19700101T000000\nTZOFFSETFROM:+0500\n"
       "TZOFFSETTO:+0500\nEND:STANDARD\nEND:VTIMEZONE\n"
       "BEGIN:VTODO\nUID:c\nSUMMARY:Zoned\nDUE;TZID=Plus/Five:20270301T090000\nEND:VTODO\n",
       "Zoned", std::nullopt, false, 4, 0},
      {"completed by a folded property",
       "BEGIN:VTODO\nUID:d\nSUMMARY:Done\nCOMPL\n ETED:20270101T000000Z\nEND:VTODO\n", "Done", std::nullopt, true,
       std::nullopt, 0},
      {"cancelled, with texts after a DTSTAMP folded over lines",
       "BEGIN:VTODO\nUID:e\nDTSTAMP:2027\n 0101T000000Z\nSTATUS:CANCELLED\nSUMMARY:Off\nEND:VTODO\n", "Off",
       std::nullopt, true, std::nullopt, 0},
      {"an alarm closed in lower case",
       "BEGIN:VTODO\nUID:f\nSUMMARY:Alarm\nBEGIN:VALARM\nACTION:DISPLAY\nend:valarm\nPRIORITY:1\nEND:VTODO\n", "Alarm",
       std::nullopt, false, std::nullopt, 1},
      // libical makes nothing of an item whose nesting never closes.
      {"an alarm that never ends",
       "BEGIN:VTODO\nUID:g\nSUMMARY:Open alarm\nBEGIN:VALARM\nACTION:DISPLAY\nEND:VTODO\n", "", std::nullopt, false,
       std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ics = fixtures::icsObject(c.todo);
    std::vector<Reminder> out;
    home::collectReminders(ics.c_str(), "l", true, out);
    if (c.title.empty()) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].title, c.title);
    EXPECT_EQ(out[0].notes, c.notes);
    EXPECT_EQ(out[0].isCompleted, c.completed);
    EXPECT_EQ(out[0].priority, c.priority);
    EXPECT_EQ(out[0].due && out[0].due->hour ? out[0].due->hour : std::nullopt, c.dueHour);
    out.clear();
    home::collectReminders(ics.c_str(), "l", false, out);
    EXPECT_EQ(out.size(), c.completed ? 0u : 1u);
  }
}

}  // namespace
}  // namespace tembro::test
