// The home-folder store itself: what a failed save leaves, and time zones an
// item defines for itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "fixtures/vdir.h"
#include "platform/home/calendar_home.h"
#include "support/temp_dir.h"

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

}  // namespace
}  // namespace tembro::test
