// Reminders read without libical: on every item the plain reader takes, its
// answer is libical's, and the items task programs write are taken.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/vdir.h"
#include "platform/home/calendar_home.h"
#include "support/scoped_env.h"

namespace tembro::test {
namespace {

std::string describe(const std::vector<Reminder>& list) {
  std::ostringstream s;
  for (const Reminder& r : list) {
    s << "[" << r.title << "|" << r.list << "|" << r.isCompleted << "|" << r.notes.value_or("<none>") << "|"
      << r.priority << "|";
    if (r.due) {
      s << r.due->year << "-" << r.due->month << "-" << r.due->day;
      if (r.due->hour) s << " " << *r.due->hour << ":" << r.due->minute.value_or(-1);
    } else {
      s << "undated";
    }
    s << "]";
  }
  return s.str();
}

// The plain reader's answer when it takes the item, else nullopt; with the
// item as libical reads it, for both settings of includeCompleted.
std::optional<std::string> plainAnswer(const std::string& ics, std::string& library) {
  std::string plain;
  bool taken = true;
  library.clear();
  for (bool includeCompleted : {true, false}) {
    std::vector<Reminder> a, b;
    a.push_back(Reminder{.title = "already there"});
    bool took = home::readPlainReminders(ics, "List", includeCompleted, a);
    EXPECT_EQ(a.front().title, "already there");
    a.erase(a.begin());
    if (!took) {
      EXPECT_TRUE(a.empty()) << "a declined item added reminders";
    }
    taken = taken && took;
    home::readRemindersWithLibrary(ics.c_str(), "List", includeCompleted, b);
    plain += describe(a) + "/";
    library += describe(b) + "/";
  }
  if (!taken) return std::nullopt;
  return plain;
}

TEST(PlainReminders, WhatTaskProgramsWriteIsReadWithoutLibical) {
  ScopedEnv zone("TZ", "Europe/Berlin");
  home::setUpLibical();
  const std::string cases[] = {
      // The benchmark's items and those the helper writes itself.
      "BEGIN:VTODO\nUID:t\nDTSTAMP:20260101T000000Z\nSUMMARY:Task 3\nDUE:20260403T123000\nSTATUS:COMPLETED\n"
      "COMPLETED:20260101T120000Z\nPRIORITY:5\nDESCRIPTION:Notes for task 3\nEND:VTODO\n",
      "BEGIN:VTODO\nUID:u\nDTSTAMP:20261217T035000Z\nSUMMARY:Call \\, back\nDESCRIPTION:two\\nlines\n"
      "DUE;VALUE=DATE:20270301\nEND:VTODO\n",
      "BEGIN:VTODO\nUID:v\nSUMMARY:With alarm\nDUE:20270301T090000\nBEGIN:VALARM\nACTION:DISPLAY\n"
      "DESCRIPTION:Reminder\nTRIGGER;VALUE=DATE-TIME:20270301T080000Z\nEND:VALARM\nEND:VTODO\n",
      // Folded lines, lower-case names, a UTC due date, text beyond ASCII.
      "BEGIN:VTODO\nUID:w\nsummary:Zoë's long\n  title\nDUE:20261025T003000Z\nX-OTHER;A=\"b:c\":d\nEND:VTODO\n"
      "BEGIN:VTODO\nUID:x\nSTATUS:CANCELLED\nSUMMARY:Off\nEND:VTODO\n",
  };
  for (const std::string& todo : cases) {
    SCOPED_TRACE(todo);
    std::string library;
    std::optional<std::string> plain = plainAnswer(fixtures::icsObject(todo), library);
    ASSERT_TRUE(plain.has_value()) << "left to libical";
    EXPECT_EQ(*plain, library);
  }
}

// Items built at random from lines plain and odd: whatever the plain reader
// takes, it reads as libical does.
TEST(PlainReminders, EveryItemTakenReadsAsLibicalReadsIt) {
  ScopedEnv zone("TZ", "America/New_York");
  home::setUpLibical();
  // Lines written the plain way, and lines that are not (or may not be).
  const std::vector<std::string> plainLines = {
      "SUMMARY:Task", "summary:lower name", "SUMMARY:Comma\\, semi\\; slash\\\\ nl\\n upper\\N end",
      "SUMMARY:Zoë ✓ 日本", "SUMMARY:tab\there", "SUMMARY:colon: inside", "DESCRIPTION:Notes",
      "Description:two\\nlines", "STATUS:COMPLETED", "STATUS:CANCELLED", "STATUS:NEEDS-ACTION", "STATUS:IN-PROCESS",
      "COMPLETED:20260101T120000Z", "COMPLETED:20260101T120000", "PRIORITY:0", "PRIORITY:1", "PRIORITY:9",
      "PRIORITY:010", "DUE;VALUE=DATE:20260315", "DUE:20260315T093000", "DUE:20260315T093000Z",
      "DUE;VALUE=DATE-TIME:20260315T093000", "DUE:20260308T023000", "DUE:20261101T053000Z", "DUE:20240229T120000Z",
      "DUE:29991231T235959Z", "DUE;VALUE=DATE:10000101", "DTSTAMP:20260101T000000Z", "UID:x", "X-FOO;BAR=\"a:b\":baz",
      "CATEGORIES:a,b", "SEQUENCE:0", "DTSTART:20260101T000000Z", "RRULE:FREQ=WEEKLY",
      "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:alarm\nTRIGGER:-PT5M\nEND:VALARM",
      "BEGIN:VALARM\nSUMMARY:alarm summary\nSTATUS:COMPLETED\nEND:VALARM",
  };
  const std::vector<std::string> oddLines = {
      "SUMMARY:bad \\x escape", "SUMMARY:", "SUMMARY;LANGUAGE=de:Aufgabe", "SUMMARY: spaces around  ",
      "SUMMARY:trailing backslash\\", "SUMMARY:quote \\\" here", "SUMMARY:tab escape\\t", "DESCRIPTION:",
      "DESCRIPTION;ALTREP=\"cid:x\":alt", "DESCRIPTION:\\r return", "STATUS:completed", "STATUS:X-DONE",
      "STATUS;X=1:COMPLETED", "STATUS:", "STATUS:TENTATIVE", "COMPLETED:20260101", "COMPLETED:garbage",
      "COMPLETED;TZID=Europe/Berlin:20260101T120000", "COMPLETED:20261301T120000Z", "PRIORITY:10", "PRIORITY:-1",
      "PRIORITY:high", "PRIORITY:", "PRIORITY: 5", "PRIORITY:123456789012", "DUE:20260315",
      "DUE;VALUE=DATE:20260315T093000", "DUE;TZID=Europe/Berlin:20260315T093000", "DUE:20260230T093000",
      "DUE:20261315T093000", "DUE:20260315T253000", "DUE:30010101T000000", "DUE:09990101T000000",
      "DUE:20241231T235960Z", "DUE;value=date:20260315", "DUE:20250229T120000", "DUE:2026-03-15", "DUE:",
      "RECURRENCE-ID:20260101T000000Z", "BAD LINE", "NOCOLON", "X_UNDERSCORE:x", ";EMPTYNAME:x",
      "begin:valarm\nend:valarm", "BEGIN:X-THING\nSUMMARY:inner\nEND:X-THING",
      "BEGIN:VALARM\nBEGIN:X-IN\nEND:X-IN\nEND:VALARM", "BEGIN;X=1:VALARM\nEND:VALARM", "END:VALARM",
  };
  const std::vector<std::string> outside = {
      "", "X-WR-CALNAME:list\n",
      "BEGIN:VTIMEZONE\nTZID:Europe/Berlin\nBEGIN:STANDARD\nDTSTART:19700101T000000\nTZOFFSETFROM:+0100\n"
      "TZOFFSETTO:+0100\nEND:STANDARD\nEND:VTIMEZONE\n",
      "BEGIN:VEVENT\nUID:e\nSUMMARY:event\nDTSTART:20260101T000000Z\nEND:VEVENT\n"};
  std::mt19937 random(12);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  int taken = 0;
  constexpr int kItems = 4000;
  for (int n = 0; n < kItems; ++n) {
    std::string body = pick(4) != 0 ? "" : outside[pick(outside.size())];
    for (std::size_t todos = 1 + pick(2); todos > 0; --todos) {
      body += "BEGIN:VTODO\nUID:t" + std::to_string(n) + "\n";
      for (std::size_t k = pick(7); k > 0; --k) {
        body += (pick(8) != 0 ? plainLines[pick(plainLines.size())] : oddLines[pick(oddLines.size())]) + "\n";
      }
      body += "END:VTODO\n";
    }
    std::string ics = fixtures::icsObject(body);  // CRLF line ends
    // Variations: bare line feeds, lines folded at any byte, a blank
    // line, text before or after the calendar.
    switch (pick(12)) {
      case 0: {
        std::string lf;
        for (char c : ics) {
          if (c != '\r') lf += c;
        }
        ics = lf;
        break;
      }
      case 1:
        for (std::size_t folds = 1 + pick(3); folds > 0; --folds) {
          ics.insert(1 + pick(ics.size() - 1), pick(2) ? "\r\n " : "\n\t");
        }
        break;
      case 2: ics.insert(ics.find('\n', pick(ics.size())) + 1, "\r\n"); break;
      case 3: ics = (pick(2) ? "\xEF\xBB\xBF" : "X:y\r\n") + ics; break;
      case 4: ics += pick(2) ? "\r\n" : "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"; break;
      case 5: ics.insert(pick(ics.size()), 1, "\x01\r\xFF\x80"[pick(4)]); break;
      default: break;
    }
    std::string library;
    std::optional<std::string> plain = plainAnswer(ics, library);
    if (!plain) continue;
    ++taken;
    ASSERT_EQ(*plain, library) << ics;
  }
  // Plain items are common among these; a reader that took none would
  // have compared nothing.
  EXPECT_GT(taken, kItems / 10);
}

// The lines libical is handed for a reminder keep a to-do whose BEGIN is
// folded inside its name whole, as libical reads the whole item.
TEST(PlainReminders, LibicalSeesToDosWhoseBeginIsFolded) {
  ScopedEnv zone("TZ", "UTC");
  home::setUpLibical();
  const std::string ics = fixtures::icsObject(
      "BEGIN:VTIMEZONE\nTZID:Plus/Five\nBEGIN:STANDARD\nDTSTART:19700101T000000\nTZOFFSETFROM:+0500\n"
      "TZOFFSETTO:+0500\nEND:STANDARD\nEND:VTIMEZONE\n"
      "BE\n GIN:VTODO\nUID:a\nSUMMARY:Folded\nPRIORITY:2\nDUE;TZID=Plus/Five:20270301T090000\nEND:VTODO\n");
  std::vector<Reminder> out;
  home::collectReminders(ics.c_str(), "l", true, out);
  EXPECT_EQ(describe(out), "[Folded|l|0|<none>|2|2027-3-1 4:0]");
}

}  // namespace
}  // namespace tembro::test
