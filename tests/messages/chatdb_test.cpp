// Opening the database, running statements, and time conversion.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "cli/error.h"
#include "messages/chatdb.h"
#include "messages/commands.h"
#include "messages/sample.h"

namespace tembro::test {
namespace {

using messages::ChatDB;

// Tests the layer that opens the Messages database, runs statements on it and converts its dates.
// Fixture writers build a SQLite file under a temporary home, then ChatDB opens it through the
// platform's files, and messagesStatus or a whole command shows what a caller would see. Failures
// arrive as HelperError: opening gives denied or not_found, while a statement that fails later
// gives internal with SQLite's own message. The two texts here are compared whole, so a change of
// wording in the helper has to be made here too.
const std::string kFullDiskAccess =
    "Full Disk Access is off for Tembro Desktop, so it can't read Messages. Ask the owner to turn it on in "
    "Tembro Desktop: Settings \xE2\x86\x92 Your computer \xE2\x86\x92 Messages.";
const std::string kNoHistory = "Messages has no history on this Mac. Is it signed in to iMessage?";

// Database dates count from the start of 2001, which is 978307200 seconds after the Unix epoch.
// The size of the number selects the unit: up to 1000000000000 it is seconds, and one more makes
// it nanoseconds. So 771692800000000000 is 771692800 s, and adding 978307200 gives 1750000000 s.
TEST(DatabaseTime, ConvertsSecondsAndNanoseconds) {
  struct Case {
    std::int64_t db;
    double ms;
  };
  for (const Case& c : {
           Case{0, 978307200000.0},
           Case{-5, 978307195000.0},
           Case{1000000000000, (978307200.0 + 1e12) * 1000},  // still seconds
           Case{1000000000001, 978308200000.0},                // nanoseconds: 1000 s
           Case{771692800000000000, 1750000000000.0},          // a whole second, no fraction
           Case{771692800123456789, 1750000000123.0},
           Case{771692800123756789, 1750000000124.0},
       }) {
    double got = messages::unixMillis(c.db);
    EXPECT_EQ(got, c.ms) << c.db;
    // The result is a double but must hold whole milliseconds, so that no fraction shows up in the
    // JSON.
    EXPECT_EQ(got, std::trunc(got)) << c.db;
  }
  EXPECT_EQ(messages::dbNanos(978307200000.0), 0);
  EXPECT_EQ(messages::dbNanos(1750000000000.0), 771692800000000000);
  // Values outside the 64-bit range must saturate, since converting such a double to an integer
  // directly is undefined in C++.
  EXPECT_EQ(messages::dbNanos(1e300), INT64_MAX);
  EXPECT_EQ(messages::dbNanos(-1e300), INT64_MIN);
}

// SQLite reads "?" in a file URI as the start of its parameters and "#" as the start of a
// fragment, and it decodes "%" sequences. Left as they are, these would open another path or
// change the open mode. Slashes stay, and bytes outside ASCII are escaped one at a time, so the
// two bytes of \xC3\xA9 become %C3%A9.
TEST(FileUri, EscapesWhatWouldChangeThePath) {
  EXPECT_EQ(messages::fileUri("/home/a b/100%#1?x=y&z/\xC3\xA9.db"),
            "file:///home/a%20b/100%25%231%3Fx%3Dy%26z/%C3%A9.db");
}

struct OpenCase {
  const char* name;
  // Builds the home before ChatDB looks at it. A writer made inside goes out of scope when the
  // function returns, so it is gone by the time the database is opened.
  std::function<void(const std::string& home)> setUp;
  std::string code;  // "" when the database opens
  std::string message;
  // What messagesStatus must report for the same home, checked whether or not opening throws.
  Json status;
  friend void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }
};

class Open : public ::testing::TestWithParam<OpenCase> {};

// Both outcomes are checked against the same field: a database that opens requires an empty code,
// and an error requires the expected one, so an empty code also fails a case that throws.
TEST_P(Open, DecidesDeniedOrNotFound) {
  MessagesHome h;
  GetParam().setUp(h.home);
  Context ctx = makeContext(h.platform);
  try {
    ChatDB db(h.platform.files());
    EXPECT_EQ(GetParam().code, "");
  } catch (const HelperError& e) {
    EXPECT_EQ(e.code, GetParam().code);
    EXPECT_EQ(e.message, GetParam().message);
  }
  EXPECT_EQ(messagesStatus(ctx), GetParam().status);
}

// The folder decides between the two codes. Without Library/Messages the answer is denied; with
// the folder but no file it is not_found, and the status still reports access, with a note. A file
// that is there but can't be read as a Messages database counts as denied.
INSTANTIATE_TEST_SUITE_P(
    Cases, Open,
    ::testing::Values(
        OpenCase{"NoMessagesFolder", [](const std::string& home) { makeDirs(home); }, "denied", kFullDiskAccess,
                 {{"fullDiskAccess", false}}},
        OpenCase{"FolderWithoutDatabase", [](const std::string& home) { makeDirs(home + "/Library/Messages"); },
                 "not_found", kNoHistory, {{"fullDiskAccess", true}, {"note", kNoHistory}}},
        OpenCase{"NoMessageTable",
                 [](const std::string& home) {
                   fixtures::ChatDbWriter w(fixtures::chatDbPath(home));
                   w.exec("DROP TABLE chat_message_join; DROP TABLE message");
                 },
                 "denied", kFullDiskAccess, {{"fullDiskAccess", false}}},
        OpenCase{"NotADatabase",
                 [](const std::string& home) { writeFile(fixtures::chatDbPath(home), std::string(8192, 'x')); },
                 "denied", kFullDiskAccess, {{"fullDiskAccess", false}}},
        OpenCase{"DatabaseIsAFolder", [](const std::string& home) { makeDirs(fixtures::chatDbPath(home)); },
                 "denied", kFullDiskAccess, {{"fullDiskAccess", false}}},
        OpenCase{"Ready", [](const std::string& home) { fixtures::ChatDbWriter w(fixtures::chatDbPath(home)); }, "",
                 "", {{"fullDiskAccess", true}}}));

TEST(Open, LockHeldPastTheTimeoutIsDenied) {
  MessagesHome h;
  fixtures::ChatDbWriter w(fixtures::chatDbPath(h.home));
  w.exec("BEGIN EXCLUSIVE; INSERT INTO handle (id) VALUES ('x')");  // rollback journal: readers wait
  auto start = std::chrono::steady_clock::now();
  try {
    ChatDB db(h.platform.files());
    ADD_FAILURE() << "opened under an exclusive lock";
  } catch (const HelperError& e) {
    EXPECT_EQ(e.code, "denied");
  }
  // The opening has to wait on the lock for nearly five seconds before it gives up; an immediate
  // failure would also be "denied", so only the elapsed time tells them apart.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
  w.exec("ROLLBACK");
}

// A statement that never ends is ended once the connection's time in SQLite
// is spent, and so is every later one: the budget is the command's.
TEST(Open, StatementsEndWhenTheTimeBudgetIsSpent) {
  MessagesHome h;
  { fixtures::ChatDbWriter w(fixtures::chatDbPath(h.home)); }
  // The opening probe spends from the same budget: timed from before it.
  auto start = std::chrono::steady_clock::now();
  ChatDB db(h.platform.files(), std::chrono::milliseconds(300));
  // No row ever satisfies n < 0, so the callback is never called and can't stop the statement;
  // only an interruption from outside the query can.
  const std::string endless = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r WHERE n < 0";
  // This one would finish by itself. It fails in the loop only because the endless statement
  // before it has used up the budget, so the order of the two matters.
  const std::string bounded = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 100000) SELECT count(*) FROM r";
  for (const std::string& sql : {endless, bounded}) {
    try {
      db.each(sql, {}, [](sqlite3_stmt*) { return true; });
      ADD_FAILURE() << sql;
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code, "internal");
      EXPECT_EQ(e.message, "Messages query failed: interrupted");
    }
  }
  auto took = std::chrono::steady_clock::now() - start;
  // The lower limit shows that the statement was not cut off early; the upper one is wide, so a
  // slow machine doesn't fail the test.
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(10));
  // A fresh connection has the whole budget again.
  ChatDB fresh(h.platform.files());
  EXPECT_EQ(fresh.query(bounded, {}, [](sqlite3_stmt* s) { return std::optional(sqlite3_column_int64(s, 0)); }),
            std::vector<sqlite3_int64>{100000});
}

class Statements : public ::testing::Test {
 protected:
  MessagesHome h;
  // The writer is local, so it is gone before a test opens its own connection. The handles a, b
  // and c get row ids 1, 2 and 3, which the tests below rely on.
  void SetUp() override {
    fixtures::ChatDbWriter w(fixtures::chatDbPath(h.home));
    for (const char* id : {"a", "b", "c"}) w.addHandle(id);
  }
};

TEST_F(Statements, EachBindsStepsAndStops) {
  ChatDB db(h.platform.files());
  std::vector<std::string> seen;
  // Values are bound to the question marks in order, each by its own type. Row id 1 and up admits
  // all three handles, and the second condition drops b.
  db.each("SELECT id FROM handle WHERE ROWID >= ? AND id != ? ORDER BY id", {std::int64_t{1}, std::string("b")},
          [&](sqlite3_stmt* s) {
            seen.push_back(messages::columnText(s, 0));
            return true;
          });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "c"}));
  int rows = 0;
  // The comma expression counts the row and then returns false, which ends the iteration, so rows
  // stays at 1.
  db.each("SELECT id FROM handle", {}, [&](sqlite3_stmt*) { return ++rows, false; });
  EXPECT_EQ(rows, 1);
  // The statement stopped early was finalised: the connection closes cleanly
  // and the next statement runs.
  auto ids = db.query("SELECT ROWID FROM handle ORDER BY ROWID DESC", {}, [](sqlite3_stmt* s) {
    auto id = sqlite3_column_int64(s, 0);
    return id == 2 ? std::nullopt : std::optional(id);  // readers may skip rows
  });
  EXPECT_EQ(ids, (std::vector<sqlite3_int64>{3, 1}));
}

TEST_F(Statements, FailuresAreInternal) {
  ChatDB db(h.platform.files());
  try {
    // An unknown column is found when the statement is prepared, before there is any row to step
    // to.
    db.each("SELECT nope FROM handle", {}, [](sqlite3_stmt*) { return true; });
    ADD_FAILURE();
  } catch (const HelperError& e) {
    EXPECT_EQ(e.code, "internal");
    EXPECT_EQ(e.message, "Messages query failed: no such column: nope");
  }
  // A step failure: the read-only connection cannot write.
  try {
    db.each("INSERT INTO handle (id) VALUES ('d')", {}, [](sqlite3_stmt*) { return true; });
    ADD_FAILURE();
  } catch (const HelperError& e) {
    EXPECT_EQ(e.message, "Messages query failed: attempt to write a readonly database");
  }
}

TEST_F(Statements, CommandFailsWhenAStatementFails) {
  // The probe reads `message` only; a schema without a join table opens but
  // the command's statements fail.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(fixtures::chatDbPath(h.home).c_str(), &raw), SQLITE_OK);
  // Owns the plain connection that changes the schema. The DROP runs outside a transaction, so it
  // is committed at once and the command sees it.
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> writer(raw, sqlite3_close);
  ASSERT_EQ(sqlite3_exec(raw, "DROP TABLE chat_message_join", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(h.run("messages-chats"),
            Json::parse(R"({"ok":false,"code":"internal","message":"Messages query failed: no such table: chat_message_join"})"));
}

}  // namespace
}  // namespace tembro::test
