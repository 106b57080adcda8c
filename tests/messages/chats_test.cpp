// messages-chats and messages-target, in-process on real SQLite fixtures.
#include <gtest/gtest.h>

#include "messages/sample.h"

namespace tembro::test {
namespace {

using fixtures::archivedBody;
using fixtures::ChatRow;
using fixtures::MessageRow;

// Runs messages-chats and messages-target in-process and compares their JSON with a small known
// history. SetUp writes four conversations: a group, a single chat, one without messages and one
// holding only a reaction. Each test then calls h.run, which reads that database and asks the fake
// contact store for names. The fake's status, failure switch and list of fetches let tests check
// access rules and lookups. Conversation ids follow the order of insertion, and the expected JSON
// depends on them.
class Chats : public ::testing::Test {
 protected:
  MessagesHome h;
  std::int64_t anna = 0, jonas = 0, lena = 0, stranger = 0;
  std::int64_t trip = 0, annaChat = 0, emptyChat = 0, reactionsOnly = 0;

  void SetUp() override {
    auto w = h.writer();
    anna = w.addHandle("+14155550123");
    jonas = w.addHandle("+4915112345678");
    lena = w.addHandle("lena.fischer@example.com");
    stranger = w.addHandle("+14155550999");
    // The participants go in as Lena, Jonas, Anna, yet the listing expects Anna, Jonas, Lena, so
    // the order of joining must not show through.
    trip = w.addChat({"iMessage;+;chat1", "Weekend trip", "chat1"}, {lena, jonas, anna});
    // The last value is the service. It is NULL here, and the commands must give it as an empty
    // string.
    annaChat = w.addChat({"iMessage;-;+14155550123", std::nullopt, "+14155550123", std::nullopt}, {anna});
    emptyChat = w.addChat({"SMS;-;+14155550999", std::nullopt, "+14155550999", "SMS"}, {stranger});
    reactionsOnly = w.addChat({"iMessage;-;lena", std::nullopt, "lena.fischer@example.com"}, {lena});

    // The group's unread count comes to 2: this message and the next. The third is unread in the
    // database too but was sent by the owner, and the fourth is a reaction, so neither counts.
    w.addMessage(trip, {.date = minute(1), .text = "Who brings the tent?", .handle = jonas, .read = false});
    w.addMessage(trip, {.date = minute(2), .body = archivedBody("I do \xF0\x9F\x8F\x95"), .handle = anna, .read = false});
    w.addMessage(trip, {.date = minute(3), .text = "Me neither", .fromMe = true, .read = false});
    // Newer than everything shown: a tapback, unread, moves lastDate only.
    w.addMessage(trip, {.date = minute(4), .text = "Liked \xE2\x80\x9CI do\xE2\x80\x9D", .handle = lena, .read = false,
                        .associatedType = 2000});
    // As seconds this lies years before the other messages, so the conversation comes last in the
    // list. Taken as nanoseconds it would be half a second into 2001.
    w.addMessage(annaChat, {.date = 500000000, .text = std::string(300, 'a') + "tail", .handle = anna});  // seconds
    // With nothing but a reaction, the conversation is still listed and dated by it, but has no
    // "last" entry and no unread messages.
    w.addMessage(reactionsOnly, {.date = minute(0), .text = "Emphasized", .handle = lena, .read = false,
                                 .associatedType = 3006});
  }
};

TEST_F(Chats, ListsRecentConversationsWithPreviewAndUnread) {
  Json r = h.run("messages-chats");
  // The zero dates and the empty preview of conversation 2 are filled in below. Conversation 3 is
  // absent because it has no messages, and "from" is empty for a message the owner sent.
  Json expected = Json::parse(R"({"chats":[
    {"id":1,"displayName":"Weekend trip","identifier":"chat1","service":"iMessage",
     "participants":[{"handle":"+14155550123","name":"Anna Berg"},{"handle":"+4915112345678","name":"Jonas Weber"},
                     {"handle":"lena.fischer@example.com","name":"Lena Fischer"}],
     "lastDate":0,"last":{"text":"Me neither","fromMe":true,"from":""},"unread":2},
    {"id":4,"displayName":"","identifier":"lena.fischer@example.com","service":"iMessage",
     "participants":[{"handle":"lena.fischer@example.com","name":"Lena Fischer"}],"lastDate":0,"unread":0},
    {"id":2,"displayName":"","identifier":"+14155550123","service":"",
     "participants":[{"handle":"+14155550123","name":"Anna Berg"}],"lastDate":0,
     "last":{"text":"","fromMe":false,"from":"+14155550123"},"unread":0}]})");
  expected["chats"][0]["lastDate"] = minuteMs(4);
  expected["chats"][1]["lastDate"] = minuteMs(0);
  // Checks the conversion from seconds through the whole command: 978307200 + 500000000 seconds
  // gives 1478307200000 ms.
  expected["chats"][2]["lastDate"] = (978307200.0 + 500000000) * 1000;
  expected["chats"][2]["last"]["text"] = std::string(200, 'a');  // cut without an ellipsis
  EXPECT_EQ(r, expected);
}

TEST_F(Chats, EachHandleReachesTheStoreOnce) {
  h.run("messages-chats");
  // Five participant slots, three distinct handles.
  ASSERT_EQ(h.platform.fakeContacts.fetches.size(), 3u);
  // Fetches follow the first conversation's participants, so the two phone numbers come before
  // Lena's address.
  EXPECT_EQ(h.platform.fakeContacts.fetches[0].kind, ContactPredicate::Kind::phoneNumber);
  EXPECT_EQ(h.platform.fakeContacts.fetches[2].kind, ContactPredicate::Kind::emailAddress);
  EXPECT_EQ(h.platform.fakeContacts.fetches[2].text, "lena.fischer@example.com");
}

// Without access the command must still succeed and merely leave out the names. It must not even
// create a store, which the counter confirms over all three statuses.
TEST_F(Chats, NoNamesWithoutContactsAccess) {
  for (int status : {0, 1, 2}) {
    h.platform.fakeContacts.status = status;
    Json r = h.run("messages-target", {{"chat", trip}});
    for (const Json& p : r["participants"]) EXPECT_FALSE(p.contains("name")) << status;
  }
  EXPECT_EQ(h.platform.fakeContacts.storesMade, 0);
  EXPECT_TRUE(h.platform.fakeContacts.fetches.empty());
  h.platform.fakeContacts.status = 4;  // limited access still reads
  EXPECT_EQ(h.run("messages-target", {{"to", "+14155550123"}})["participants"][0]["name"], "Anna Berg");
}

// A lookup that fails is treated like one that finds nobody: the handle is returned alone and the
// command doesn't fail.
TEST_F(Chats, FailedFetchGivesNoName) {
  h.platform.fakeContacts.failFetches = true;
  EXPECT_EQ(h.run("messages-target", {{"to", "+14155550123"}}),
            Json::parse(R"({"participants":[{"handle":"+14155550123"}]})"));
}

TEST(ChatsLimit, ClampsAndDefaults) {
  MessagesHome h;
  {
    auto w = h.writer();
    // One transaction for all the inserts spares SQLite a commit for each of them.
    w.begin();
    for (int i = 0; i < 60; ++i) {
      // Row ids start at 1, so conversation i gets id i + 1; its message is dated minute i, which
      // makes id 60 the latest.
      auto c = w.addChat({"c" + std::to_string(i), std::nullopt, "id" + std::to_string(i)});
      w.addMessage(c, {.date = minute(i), .text = "m"});
    }
    w.commit();
  }
  struct Case {
    Json limit;
    std::size_t count;
  };
  // Whole numbers are clamped to 1 through 50, and 60 conversations are enough to see the upper
  // limit work. A fraction, a string or null gives the default of 20, while true counts as 1.
  for (const Case& c : {Case{0, 1}, Case{-3, 1}, Case{500, 50}, Case{7, 7}, Case{7.5, 20}, Case{"3", 20},
                        Case{nullptr, 20}, Case{true, 1}}) {
    Json r = h.run("messages-chats", {{"limit", c.limit}});
    EXPECT_EQ(r["chats"].size(), c.count) << c.limit;
  }
  Json r = h.run("messages-chats", {{"limit", 3}});
  EXPECT_EQ(r["chats"][0]["id"], 60);  // latest first
  EXPECT_EQ(r["chats"][2]["id"], 58);
}

TEST_F(Chats, TargetByIdOrAddress) {
  // When both are given, the id wins and the address isn't used.
  Json byId = h.run("messages-target", {{"chat", 2}, {"to", "ignored"}});
  EXPECT_EQ(byId, Json::parse(R"({"id":2,"guid":"iMessage;-;+14155550123","displayName":"",
    "identifier":"+14155550123","service":"","participants":[{"handle":"+14155550123","name":"Anna Berg"}]})"));
  // Unlike the limit, an id with a fraction is accepted and loses it.
  EXPECT_EQ(h.run("messages-target", {{"chat", 2.9}})["id"], 2);  // truncated
  EXPECT_EQ(h.run("messages-target", {{"chat", true}})["id"], 1);
  // A conversation without messages is not listed but can be described.
  EXPECT_EQ(h.run("messages-target", {{"chat", emptyChat}})["service"], "SMS");

  EXPECT_EQ(h.run("messages-target", {{"to", "lena.fischer@example.com"}}),
            Json::parse(R"({"participants":[{"handle":"lena.fischer@example.com","name":"Lena Fischer"}]})"));
  // The address is echoed exactly as given, spaces included.
  EXPECT_EQ(h.run("messages-target", {{"to", " +14155550999 "}}),
            Json::parse(R"({"participants":[{"handle":" +14155550999 "}]})"));
  // Letters do not make an address an e-mail address; only "@" does.
  h.run("messages-target", {{"to", "tel:abc"}});
  EXPECT_EQ(h.platform.fakeContacts.fetches.back().kind, ContactPredicate::Kind::phoneNumber);
  h.run("messages-target", {{"to", "not@an address"}});
  EXPECT_EQ(h.platform.fakeContacts.fetches.back().kind, ContactPredicate::Kind::emailAddress);
}

TEST_F(Chats, TargetFailures) {
  const Json noChat = Json::parse(R"({"ok":false,"code":"not_found",
    "message":"There's no conversation with that id. List them with local_messages_list."})");
  const Json required = Json::parse(R"({"ok":false,"code":"invalid","message":"chat or to is required"})");
  EXPECT_EQ(h.run("messages-target", {{"chat", 99}}), noChat);
  // Far outside the range of a 64-bit id, this must end as an unknown conversation, not as a
  // failed conversion.
  EXPECT_EQ(h.run("messages-target", {{"chat", -1e300}}), noChat);
  EXPECT_EQ(h.run("messages-target"), required);
  // A string isn't taken as an id, even when it holds digits, so this counts as having neither
  // argument. The same goes for an empty address and for one that isn't a string.
  EXPECT_EQ(h.run("messages-target", {{"chat", "1"}}), required);
  EXPECT_EQ(h.run("messages-target", {{"to", ""}}), required);
  EXPECT_EQ(h.run("messages-target", {{"to", 5}}), required);
}

// An address is answered without opening the database, so only the request by id meets the missing
// folder.
TEST(TargetWithoutDatabase, AddressWorksIdIsDenied) {
  MessagesHome h;  // no Library/Messages at all
  EXPECT_EQ(h.run("messages-target", {{"to", "+4915112345678"}})["participants"][0]["name"], "Jonas Weber");
  EXPECT_EQ(h.run("messages-target", {{"chat", 1}})["code"], "denied");
}

}  // namespace
}  // namespace tembro::test
