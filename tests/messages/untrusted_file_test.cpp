// A chat.db that is not what it claims to be, through the built binary:
// every command answers, and at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>

#include "fixtures/chatdb.h"
#include "messages/sample.h"
#include "support/process.h"

namespace tembro::test {
namespace {

// Puts FIFOs, views and extreme ids where the helper expects an ordinary Messages database, and
// checks that it still answers with one of its envelopes and does not hang. The tests build a
// store with ChatDbWriter, spoil or extend it, then start the built binary through helper, which
// limits the time, and read the reply through envelope. DeniedStore runs the message commands over
// a table of spoiled stores that must all give this exact text; the UntrustedStore tests cover a
// store that opens but fails in one query, and ids a double cannot hold.
const std::string kDenied =
    "{\"ok\":false,\"code\":\"denied\",\"message\":\"Full Disk Access is off for Tembro Desktop, so it can't read "
    "Messages. Ask the owner to turn it on in Tembro Desktop: Settings \xE2\x86\x92 Your computer \xE2\x86\x92 "
    "Messages.\"}\n";

// A run that hangs is killed at the timeout and fails the status check.
ProcessResult helper(const std::string& home, const std::vector<std::string>& args) {
  return runHelper(args, {.env = {{"HOME", home}, {"DISPLAY", std::nullopt}}, .timeoutSeconds = 20});
}

Json envelope(const ProcessResult& r) {
  // The signal tells a helper that was killed, for example at the timeout, from one that exited
  // with an error.
  EXPECT_EQ(r.status, 0) << "signal " << r.signal;
  EXPECT_EQ(r.err, "");
  return Json::parse(r.out, nullptr, false);
}

// The least that makes a working store: the conversation gets id 1, which the commands ask for,
// and its text contains the "ferry" they search for.
void fill(fixtures::ChatDbWriter& w) {
  auto anna = w.addHandle("+14155550123");
  auto chat = w.addChat({"iMessage;-;+14155550123", std::nullopt, "+14155550123"}, {anna});
  w.addMessage(chat, {.date = minute(1), .text = "Ferry at nine?", .handle = anna});
}

// Opening a FIFO to read blocks until something opens it to write, and nothing here does, so a
// helper that simply opened it would hang. ASSERT_EQ returns from this function only; the caller
// goes on.
void fifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

// An endless row source: counts up from 1 and keeps only negative numbers.
const std::string kEndless = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) ";

// The name becomes the last part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct FileCase {
  const char* name;
  std::function<void(const std::string& db)> setUp;
  // GoogleTest finds this by argument type and prints the name in place of the raw bytes of the
  // struct.
  friend void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }
};

class DeniedStore : public ::testing::TestWithParam<FileCase> {};

TEST_P(DeniedStore, EveryCommandAnswersDenied) {
  TempDir dir;
  const std::string db = fixtures::chatDbPath(dir.path());
  // The folder must exist before setUp runs, because mkfifo does not create missing parents.
  makeDirs(dir / "Library/Messages");
  GetParam().setUp(db);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"messages-chats"},
           {"messages-history", R"({"chat":1})"},
           {"messages-search", R"({"query":"ferry","since":0})"},
           {"messages-target", R"({"chat":1})"},
       }) {
    ProcessResult r = helper(dir.path(), args);
    EXPECT_EQ(r.status, 0) << args[0];
    // Compares the whole output, final newline included, so anything printed besides the envelope
    // fails too.
    EXPECT_EQ(r.out, kDenied) << args[0];
  }
  EXPECT_EQ(envelope(helper(dir.path(), {"perm-status"}))["fullDiskAccess"], "denied");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeniedStore,
    ::testing::Values(
        FileCase{"FifoAsDatabase", [](const std::string& db) { fifo(db); }},
        FileCase{"FifoAsJournal",
                 [](const std::string& db) {
                   {
                     // The block ends the writer's life before the FIFO is made, as mkfifo fails
                     // when the name is already taken.
                     fixtures::ChatDbWriter w(db);
                     fill(w);
                   }
                   // SQLite looks for a journal beside the database even when it only reads, since
                   // an unfinished transaction may have to be rolled back.
                   fifo(db + "-journal");
                 }},
        FileCase{"FifoAsWriteAheadLog",
                 [](const std::string& db) {
                   {
                     fixtures::ChatDbWriter w(db, /*wal=*/true);
                     fill(w);
                   }
                   // WAL mode is recorded in the database file itself, so a later reader goes
                   // looking for this name.
                   fifo(db + "-wal");
                 }},
        FileCase{"MessageIsAView",
                 [](const std::string& db) {
                   fixtures::ChatDbWriter w(db);
                   fill(w);
                   // The view passes on the real rows and would end quickly, yet the answer must
                   // still be "denied": a view is refused even when it is harmless.
                   w.exec("ALTER TABLE message RENAME TO real_message; CREATE VIEW message AS SELECT * FROM real_message");
                 }},
        FileCase{"MessageIsAViewThatNeverEnds",
                 [](const std::string& db) {
                   fixtures::ChatDbWriter w(db);
                   fill(w);
                   // n runs 1, 2, 3 and never falls below 0, so the view neither yields a row nor
                   // ends. The aliases give it column names that a query for messages can ask for.
                   w.exec("DROP TABLE message; CREATE VIEW message AS " + kEndless +
                          "SELECT n AS ROWID, n AS date, '' AS text, NULL AS attributedBody, 0 AS is_from_me, "
                          "0 AS is_read, 0 AS handle_id, 0 AS cache_has_attachments, NULL AS "
                          "associated_message_type FROM r WHERE n < 0");
                 }}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// The probe reads `message` only; a view in place of another table fails the
// statement that reads it, at once, instead of running the file's query.
TEST(UntrustedStore, AnEndlessViewInPlaceOfChatFailsItsStatement) {
  TempDir dir;
  const std::string db = fixtures::chatDbPath(dir.path());
  {
    fixtures::ChatDbWriter w(db);
    fill(w);
    w.exec("DROP TABLE chat; CREATE VIEW chat AS " + kEndless +
           "SELECT n AS ROWID, 'g' AS guid, NULL AS display_name, 'c' AS chat_identifier, NULL AS service_name "
           "FROM r WHERE n < 0");
  }
  auto start = std::chrono::steady_clock::now();
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"messages-chats"}, {"messages-target", R"({"chat":1})"}, {"messages-history", R"({"chat":1})"}}) {
    Json r = envelope(helper(dir.path(), args));
    // The message table is intact, so the store counts as readable: the failure is "internal", not
    // "denied", and perm-status below still says "granted".
    EXPECT_EQ(r["code"], "internal") << args[0] << " " << r.dump();
    EXPECT_TRUE(r["message"].get<std::string>().starts_with("Messages query failed: ")) << r.dump();
  }
  EXPECT_EQ(envelope(helper(dir.path(), {"perm-status"}))["fullDiskAccess"], "granted");
  // Covers all four runs together and is shorter than the 20 seconds one run may take, so a single
  // hang is enough to fail it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Ids beyond 2^53 are exact: a double would answer for the neighbour.
TEST(UntrustedStore, ConversationIdsUpToTheLargestInteger) {
  TempDir dir;
  const std::string db = fixtures::chatDbPath(dir.path());
  {
    fixtures::ChatDbWriter w(db);
    auto anna = w.addHandle("+14155550123");
    // 9007199254740992 is 2^53. The next integer has no double of its own and rounds back to it,
    // so an id that passed through a double would find 'below' instead of 'exact'. Plain SQL is
    // used because these rows need chosen ids.
    w.exec(
        "INSERT INTO chat (ROWID, guid, chat_identifier, service_name) VALUES "
        "(9007199254740992, 'below', 'b', 'SMS'), (9007199254740993, 'exact', 'e', 'SMS'), "
        "(9223372036854775807, 'largest', 'l', 'SMS')");
    auto message = w.addMessage(0, {.date = minute(1), .text = "Ferry at nine?", .handle = anna});
    w.joinMessage(9007199254740993, message);
  }
  struct {
    std::string args;
    std::string guid;
    std::string id;
  } cases[] = {
      {R"({"chat":9007199254740993})", "exact", "9007199254740993"},
      {R"({"chat":9007199254740992})", "below", "9007199254740992"},
      {R"({"chat":9223372036854775807})", "largest", "9223372036854775807"},
      {R"({"chat":9007199254740993,"to":"x"})", "exact", "9007199254740993"},
  };
  for (const auto& c : cases) {
    ProcessResult r = helper(dir.path(), {"messages-target", c.args});
    Json j = envelope(r);
    EXPECT_EQ(j["guid"], c.guid) << c.args;
    // Looks at the raw output, so the digits as written are checked. The comma after them makes
    // sure the number ends there.
    EXPECT_NE(r.out.find("\"id\":" + c.id + ","), std::string::npos) << r.out;
  }
  ProcessResult r = helper(dir.path(), {"messages-history", R"({"chat":9007199254740993})"});
  Json history = envelope(r);
  EXPECT_NE(r.out.find("\"id\":9007199254740993,"), std::string::npos) << r.out;
  ASSERT_EQ(history["messages"].size(), 1u) << r.out;
  EXPECT_EQ(history["messages"][0]["text"], "Ferry at nine?");
  // One above 'exact' there is no row, and the answer must be "not_found", not the nearest
  // conversation.
  EXPECT_EQ(envelope(helper(dir.path(), {"messages-history", R"({"chat":9007199254740994})"}))["code"], "not_found");
}

}  // namespace
}  // namespace tembro::test
