// Names from the address book in the messages commands, through the built
// binary on a home holding both a Messages history and vCards.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/chatdb.h"
#include "fixtures/vcards.h"
#include "messages/sample.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tembro::test {
namespace {

// Runs the built helper on a temporary home and checks that handles in a Messages history gain
// names from vCards in the same home. SetUp writes one group conversation and two cards, leaving a
// third participant without one; run then starts the helper with HOME set to that folder and
// returns the parsed answer. The second test takes away access to the contacts folder first and
// expects the same history without names.
class NamesEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::ChatDbWriter w(fixtures::chatDbPath(home.path()));
    auto anna = w.addHandle("+14155550123");
    // Upper case here and lower case in the card: the address must match regardless, while answers
    // keep the spelling stored in the database.
    auto lena = w.addHandle("LENA.FISCHER@example.com");
    auto stranger = w.addHandle("+14155550999");
    auto group = w.addChat({"iMessage;+;chat1", std::nullopt, "chat1"}, {anna, lena, stranger});
    w.addMessage(group, {.date = minute(1), .text = "Ferry at nine?", .handle = anna});
    w.addMessage(group, {.date = minute(2), .body = fixtures::archivedBody("The ferry is late"), .handle = lena});
    w.addMessage(group, {.date = minute(3), .text = "Which ferry?", .handle = stranger});
    // The phone is written the way people type it; matching compares digits.
    fixtures::writeContactsFile(home.path(), "people/anna.vcf",
                                fixtures::vcard({"N:Berg;Anna;;;", "FN:Anna Berg", "TEL;type=CELL:(415) 555-0123"}));
    // Only N is given, no FN, so the expected "Lena Fischer" has to be put together from the given
    // and family parts.
    fixtures::writeContactsFile(home.path(), "people/lena.vcf",
                                fixtures::vcard({"N:Fischer;Lena;;;", "EMAIL:lena.fischer@example.com"}));
  }

  Json run(const std::vector<std::string>& args) {
    ProcessResult r = runHelper(args, {.env = {{"HOME", home.path()}, {"DISPLAY", std::nullopt}}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    Json j = Json::parse(r.out, nullptr, false);
    EXPECT_EQ(j.value("ok", false), true) << r.out;
    return j;
  }

  TempDir home;
};

// Not the order of adding, which was anna, lena, stranger. An unknown handle has no name key at
// all, rather than an empty one.
const Json kParticipants = Json::parse(
    R"([{"handle":"+14155550123","name":"Anna Berg"},{"handle":"+14155550999"},)"
    R"({"handle":"LENA.FISCHER@example.com","name":"Lena Fischer"}])");

TEST_F(NamesEndToEnd, ChatsHistoryAndSearchShowNamesWhereTheAddressBookHasThem) {
  Json chats = run({"messages-chats"});
  EXPECT_EQ(chats["chats"][0]["participants"], kParticipants);

  Json history = run({"messages-history", R"({"chat":1})"});
  EXPECT_EQ(history["participants"], kParticipants);
  // History runs oldest first, so indexes 0, 1 and 2 are Anna, Lena and the stranger. The search
  // below runs newest first, which puts the stranger's message at 0.
  EXPECT_EQ(history["messages"][0]["from"], Json::parse(R"({"handle":"+14155550123","name":"Anna Berg"})"));
  EXPECT_EQ(history["messages"][1]["from"],
            Json::parse(R"({"handle":"LENA.FISCHER@example.com","name":"Lena Fischer"})"));
  EXPECT_EQ(history["messages"][2]["from"], Json::parse(R"({"handle":"+14155550999"})"));

  // No display name: the conversation is named by its participants, in
  // participant order, a name where there is one, else the handle.
  Json search = run({"messages-search", R"({"query":"ferry","since":0})"});
  ASSERT_EQ(search["messages"].size(), 3u);
  EXPECT_EQ(search["messages"][0]["chatName"], "Anna Berg, +14155550999, Lena Fischer");
  EXPECT_EQ(search["messages"][1]["from"]["name"], "Lena Fischer");

  // No conversation is named, so the participant comes from the argument: its handle is returned
  // as typed, and the name is still found.
  Json target = run({"messages-target", R"({"to":"(415) 555-0123"})"});
  EXPECT_EQ(target["participants"], Json::parse(R"([{"handle":"(415) 555-0123","name":"Anna Berg"}])"));
}

TEST_F(NamesEndToEnd, NoNamesWithoutContactsAccess) {
  // Losing the address book must not fail the command: run still expects ok, and only the names
  // go.
  std::filesystem::permissions(home / "Library/Contacts", std::filesystem::perms::none);
  Json history = run({"messages-history", R"({"chat":1})"});
  EXPECT_EQ(history["participants"],
            Json::parse(R"([{"handle":"+14155550123"},{"handle":"+14155550999"},{"handle":"LENA.FISCHER@example.com"}])"));
}

}  // namespace
}  // namespace tembro::test
