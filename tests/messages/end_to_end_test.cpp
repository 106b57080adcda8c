// The messages commands through the built binary, with HOME at a fixture.
#include <gtest/gtest.h>

#include "fixtures/chatdb.h"
#include "messages/sample.h"
#include "support/process.h"

namespace tembro::test {
namespace {

using fixtures::archivedBody;

// Starts the helper as a process of its own, with HOME pointing at a temporary fixture and DISPLAY
// unset, and checks what it prints. Tests first write a database under that home, then run
// commands and either compare the output byte for byte or pass the result through envelope to get
// parsed JSON. This covers what in-process tests can't: the real path lookup, the exact output
// line, and the effect of a second process on database files that a writer still holds open.
ProcessResult helper(const std::string& home, const std::vector<std::string>& args) {
  return runHelper(args, {.env = {{"HOME", home}, {"DISPLAY", std::nullopt}}});
}

// Requires exit status 0, nothing on stderr, and the first newline as the last byte, so that the
// output is one line. Malformed JSON gives a discarded value instead of an exception.
Json envelope(const ProcessResult& r) {
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  return Json::parse(r.out, nullptr, false);
}

// Expects an empty database, so that the conversation gets id 1, which the commands below name.
// One message has its text in the column and the other only in the archived body, so both sources
// are read.
void fill(fixtures::ChatDbWriter& w) {
  auto anna = w.addHandle("+14155550123");
  auto chat = w.addChat({"iMessage;-;+14155550123", std::nullopt, "+14155550123"}, {anna});
  w.addMessage(chat, {.date = minute(1), .text = "Ferry at nine?", .handle = anna});
  w.addMessage(chat, {.date = minute(2), .body = archivedBody("Yes, see you there"), .fromMe = true});
}

// Arguments that succeed on the history written by fill. A "since" of 0 lies before the fixture
// dates, so no message is left out for its age.
const std::vector<std::vector<std::string>> kAllCommands = {
    {"messages-chats"},
    {"messages-history", R"({"chat":1})"},
    {"messages-search", R"({"query":"ferry","since":0})"},
    {"messages-target", R"({"chat":1})"},
    {"perm-status"},
};

TEST(MessagesEndToEnd, HomeWithCharactersAUriMustEscape) {
  TempDir dir;
  // Unescaped, the part after "?" would be read by SQLite as a request to open for writing, and
  // "#" would cut the path short.
  const std::string home = dir / "Jo Doe 100%#2?mode=rw";
  {
    fixtures::ChatDbWriter w(fixtures::chatDbPath(home));
    fill(w);
  }
  ProcessResult r = helper(home, {"messages-target", R"({"chat":1})"});
  // Comparing the raw line also fixes the order of the keys, which parsed JSON would not show.
  EXPECT_EQ(r.out,
            "{\"ok\":true,\"id\":1,\"guid\":\"iMessage;-;+14155550123\",\"displayName\":\"\",\"identifier\":"
            "\"+14155550123\",\"service\":\"iMessage\",\"participants\":[{\"handle\":\"+14155550123\"}]}\n");
  Json search = envelope(helper(home, {"messages-search", R"({"query":"FERRY","since":0})"}));
  EXPECT_EQ(search["messages"][0]["text"], "Ferry at nine?");
  Json history = envelope(helper(home, {"messages-history", R"({"chat":1})"}));
  // History runs from oldest to newest, so the second entry is the later message, whose text comes
  // from the archived body.
  EXPECT_EQ(history["messages"][1]["text"], "Yes, see you there");
  EXPECT_EQ(envelope(helper(home, {"messages-chats"}))["chats"].size(), 1u);
  EXPECT_EQ(envelope(helper(home, {"perm-status"}))["fullDiskAccess"], "granted");
}

TEST(MessagesEndToEnd, FailureEnvelopes) {
  TempDir home;
  EXPECT_EQ(helper(home.path(), {"messages-chats"}).out,
            "{\"ok\":false,\"code\":\"denied\",\"message\":\"Full Disk Access is off for Tembro Desktop, so it can't "
            "read Messages. Ask the owner to turn it on in Tembro Desktop: Settings \xE2\x86\x92 Your computer "
            "\xE2\x86\x92 Messages.\"}\n");
  EXPECT_EQ(envelope(helper(home.path(), {"perm-status"}))["fullDiskAccess"], "denied");
  // Creating the folder alone turns denied into not_found, and perm-status into granted, though
  // there is still no database.
  makeDirs(home / "Library/Messages");
  EXPECT_EQ(helper(home.path(), {"messages-history", R"({"chat":1})"}).out,
            "{\"ok\":false,\"code\":\"not_found\",\"message\":\"Messages has no history on this Mac. Is it signed "
            "in to iMessage?\"}\n");
  EXPECT_EQ(envelope(helper(home.path(), {"perm-status"}))["fullDiskAccess"], "granted");
  // Contacts are not readable on this system yet, but an address needs no
  // database.
  EXPECT_EQ(helper(home.path(), {"messages-target", R"({"to":"+14155550999"})"}).out,
            "{\"ok\":true,\"participants\":[{\"handle\":\"+14155550999\"}]}\n");
}

TEST(MessagesEndToEnd, InvalidUtf8FromTheDatabaseIsRepaired) {
  TempDir dir;
  const std::string home = dir.path();
  {
    fixtures::ChatDbWriter w(fixtures::chatDbPath(home));
    auto bad = w.addHandle("bad\xFFhandle");
    auto chat = w.addChat({"g", "Caf\xE9", "c"}, {bad});
    w.addMessage(chat, {.date = minute(1), .text = "na\xEFve \xC3", .handle = bad});
  }
  ProcessResult r = helper(home, {"messages-history", R"({"chat":1})"});
  // Each bad byte becomes one U+FFFD and its neighbours stay: \xEF followed by "v" loses only
  // itself. The conversation's name, the handle and the text all pass through this repair, as JSON
  // must be valid UTF-8.
  EXPECT_EQ(r.out,
            "{\"ok\":true,\"id\":1,\"displayName\":\"Caf\xEF\xBF\xBD\",\"identifier\":\"c\",\"service\":\"iMessage\","
            "\"participants\":[{\"handle\":\"bad\xEF\xBF\xBDhandle\"}],\"messages\":[{\"date\":1750000060000,"
            "\"fromMe\":false,\"text\":\"na\xEF\xBF\xBDve \xEF\xBF\xBD\",\"from\":{\"handle\":\"bad\xEF\xBF\xBDhandle\"}}]}\n");
}

// Messages keeps the database open in WAL mode and writes while the helper
// reads. Whatever the helper does, the database and its log keep their bytes.
TEST(MessagesEndToEnd, NeverWritesTheDatabase) {
  TempDir dir;
  const std::string home = dir.path();
  const std::string path = fixtures::chatDbPath(home);
  // This writer stays open to the end. Closing the last connection would make SQLite copy the log
  // into the database and delete it, changing the very files being compared.
  fixtures::ChatDbWriter w(path, /*wal=*/true);
  // Keeps the writer's own commits from moving the log into the database, so any change in the
  // bytes comes from elsewhere.
  w.exec("PRAGMA wal_autocheckpoint=0");
  fill(w);
  w.addMessage(1, {.date = minute(3), .text = "ferry leaves 9:05"});  // lands in the log only
  const std::string db = readFile(path), wal = readFile(path + "-wal");
  // An empty log would make the comparison at the end prove nothing.
  ASSERT_GT(wal.size(), 0u);

  for (const auto& args : kAllCommands) {
    Json r = envelope(helper(home, args));
    EXPECT_NE(r.value("ok", false), false) << args[0] << " " << r.dump();
  }
  // Also while the writer is in the middle of a transaction.
  w.exec("BEGIN IMMEDIATE; INSERT INTO handle (id) VALUES ('pending')");
  for (const auto& args : kAllCommands) helper(home, args);
  // Two matches show that the message found only in the log is read as well, and that the open
  // transaction doesn't block the reader.
  EXPECT_EQ(envelope(helper(home, {"messages-search", R"({"query":"ferry","since":0})"}))["messages"].size(), 2u);
  EXPECT_TRUE(readFile(path) == db) << "chat.db changed";
  EXPECT_TRUE(readFile(path + "-wal") == wal) << "chat.db-wal changed";
  // Comes after the comparisons because committing appends to the log.
  w.exec("COMMIT");
}

}  // namespace
}  // namespace tembro::test
