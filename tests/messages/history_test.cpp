// messages-history and messages-search, in-process on real SQLite fixtures.
#include <gtest/gtest.h>

#include "messages/sample.h"

namespace tembro::test {
namespace {

using fixtures::archivedBody;

// Checks which messages messages-history and messages-search return, in what order and how cut,
// and which arguments they refuse, by comparing JSON answers with rows written just before. A test
// gets its own MessagesHome: a writer from it fills chat.db, then h.run sends a command and gives
// back the parsed answer. History loads one fixed conversation in SetUp; Search starts with an
// empty one and leaves adding rows to the tests, which must do so before the run that should see
// them. Rows are stored with minute and expected with minuteMs, the same instant in another unit.
const Json kQueryRequired = Json::parse(R"({"ok":false,"code":"invalid","message":"query is required"})");
const Json kSinceRequired = Json::parse(R"({"ok":false,"code":"invalid","message":"since is required"})");
const Json kChatRequired = Json::parse(R"({"ok":false,"code":"invalid","message":"chat is required"})");

// Keeps the order of the answer, so comparing its result checks the sorting as well as the choice
// of messages.
std::vector<std::string> texts(const Json& result) {
  std::vector<std::string> out;
  for (const Json& m : result["messages"]) out.push_back(m["text"]);
  return out;
}

// One conversation of 43 rows: m1 to m40, then an attachment, a message without a known sender and
// a reaction. The reaction is never listed, so the tests count 42. Changing the rows shifts the
// counts and minutes expected below.
class History : public ::testing::Test {
 protected:
  MessagesHome h;
  std::int64_t anna = 0, chat = 0;

  void SetUp() override {
    auto w = h.writer();
    anna = w.addHandle("+14155550123");
    chat = w.addChat({"g1", std::nullopt, "+14155550123"}, {anna});
    w.begin();
    for (int i = 1; i <= 40; ++i) {
      // Even numbers are the owner's. m40 therefore comes back with fromMe true and no "from",
      // although its row carries anna's handle too.
      w.addMessage(chat, {.date = minute(i), .text = "m" + std::to_string(i), .fromMe = i % 2 == 0, .handle = anna});
    }
    // The body is U+FFFC alone, the character that stands in for an attachment. The answer drops
    // it, leaving an empty text and the attachment flag.
    w.addMessage(chat, {.date = minute(41), .body = archivedBody("\xEF\xBF\xBC"), .handle = anna, .attachment = true});
    w.addMessage(chat, {.date = minute(42), .text = "ghost", .handle = 999});  // sender row gone
    // Type 2001 makes this row a reaction. It is the newest row, so if it were not left out it
    // would end each window in place of "ghost".
    w.addMessage(chat, {.date = minute(43), .text = "Loved \xE2\x80\x9Cghost\xE2\x80\x9D", .fromMe = true,
                        .associatedType = 2001});
    w.commit();
  }
};

TEST_F(History, NewestWindowOldestFirst) {
  Json r = h.run("messages-history", {{"chat", chat}, {"limit", 3}});
  Json expected = Json::parse(R"({"id":1,"displayName":"","identifier":"+14155550123","service":"iMessage",
    "participants":[{"handle":"+14155550123","name":"Anna Berg"}],"messages":[
    {"date":0,"fromMe":true,"text":"m40"},
    {"date":0,"fromMe":false,"text":"","from":{"handle":"+14155550123","name":"Anna Berg"},"attachment":true},
    {"date":0,"fromMe":false,"text":"ghost","from":{"handle":""}}]})");
  // The template holds 0 for the dates. The three newest listed rows are minutes 40, 41 and 42, in
  // that order, since the window is taken from the new end but answered oldest first.
  for (int i = 0; i < 3; ++i) expected["messages"][i]["date"] = minuteMs(40 + i);
  EXPECT_EQ(r, expected);

  // Of 30 messages the last two are the attachment and "ghost", which leaves 28 numbered ones: m13
  // to m40.
  std::vector<std::string> newest30;
  for (int i = 13; i <= 40; ++i) newest30.push_back("m" + std::to_string(i));
  newest30.insert(newest30.end(), {"", "ghost"});
  EXPECT_EQ(texts(h.run("messages-history", {{"chat", chat}, {"limit", 30}})), newest30);
}

TEST_F(History, Limits) {
  struct Case {
    Json limit;
    std::size_t count;
  };
  // Too small a limit is raised to 1, while null, a fraction and a string fall back to the default
  // of 30. 1000 gives all 42 listed messages, so this case shows no upper bound.
  for (const Case& c : {Case{0, 1}, Case{1000, 42}, Case{nullptr, 30}, Case{2.5, 30}, Case{"5", 30}}) {
    EXPECT_EQ(h.run("messages-history", {{"chat", chat}, {"limit", c.limit}})["messages"].size(), c.count) << c.limit;
  }
}

TEST_F(History, Failures) {
  // An id in a string is not converted; it gets the same answer as a missing one.
  EXPECT_EQ(h.run("messages-history", {{"chat", "1"}}), kChatRequired);
  EXPECT_EQ(h.run("messages-history"), kChatRequired);
  EXPECT_EQ(h.run("messages-history", {{"chat", 2}})["code"], "not_found");
  MessagesHome empty;  // the argument is checked before the database is opened
  EXPECT_EQ(empty.run("messages-history", {{"chat", "1"}}), kChatRequired);
  // No writer was made for this home, so it has no chat.db, and a valid id gets as far as
  // "denied".
  EXPECT_EQ(empty.run("messages-history", {{"chat", 1}})["code"], "denied");
}

// Members are initialised in the order they are declared, and each builds on the ones before: w
// needs h, the handles need w, and chat needs anna. Keep that order. The conversation gets id 1,
// as the expected answers below show.
class Search : public ::testing::Test {
 protected:
  MessagesHome h;
  fixtures::ChatDbWriter w = h.writer();
  std::int64_t anna = w.addHandle("+14155550123");
  std::int64_t stranger = w.addHandle("+14155550999");
  std::int64_t chat = w.addChat({"g1", "Weekend trip", "chat1"}, {anna});
  int next = 1000;  // rows are added newest first

  std::int64_t add(const fixtures::MessageRow& row) {
    fixtures::MessageRow r = row;
    // Decrements first, so the first row added is minute 999, the second 998. Order of adding is
    // therefore the order of the search results.
    r.date = minute(--next);
    // A row that names neither a sender nor the owner is given to anna, so tests that care only
    // about text can leave the handle out.
    if (r.handle == 0 && !r.fromMe) r.handle = anna;
    return w.addMessage(chat, r);
  }
  Json search(const std::string& query, Json extra = Json::object()) {
    extra["query"] = query;
    // 0 lies before all fixture rows, so a test that says nothing about since searches the whole
    // history.
    if (!extra.contains("since")) extra["since"] = 0;
    return h.run("messages-search", extra);
  }
};

TEST_F(Search, ScansUntilTheLimitIsReached) {
  for (int row = 1; row <= 12; ++row) {
    // The third hit is row 9, so with a limit of 3 the scan ends there and scanned is 9. With a
    // limit of 50 the hits run out first and all 12 rows are read.
    bool hit = row == 2 || row == 5 || row == 9;
    add({.body = archivedBody(hit ? "a Needle here" : "just hay")});
  }
  Json r = search("needle", {{"limit", 3}});
  EXPECT_EQ(r["scanned"], 9);
  EXPECT_EQ(r["messages"].size(), 3u);
  EXPECT_EQ(search("needle", {{"limit", 50}})["scanned"], 12);
  Json none = search("zzz");
  EXPECT_EQ(none["scanned"], 12);
  // No match gives an empty array, not a missing key.
  EXPECT_EQ(none["messages"], Json::array());
}

TEST_F(Search, MessageObjectsAndConversationNames) {
  // The stranger is added first, yet the expected chatName begins with Anna Berg: participants are
  // not listed in the order of adding.
  auto group = w.addChat({"g2", std::nullopt, "chat2"}, {stranger, anna});
  add({.text = "picnic at noon", .fromMe = true});
  auto shared = add({.text = "picnic with Anna"});
  w.joinMessage(group, shared);  // one message in two conversations
  // Chat 0 puts the message in no conversation here; the only link is the one to 77 made next. The
  // result still appears, with an empty chatName.
  auto orphan = w.addMessage(0, {.date = minute(--next), .text = "picnic elsewhere", .handle = stranger});
  w.joinMessage(77, orphan);  // its conversation row is gone

  Json r = search("PICNIC");
  Json expected = Json::parse(R"({"messages":[
    {"date":0,"fromMe":true,"text":"picnic at noon","chat":1,"chatName":"Weekend trip"},
    {"date":0,"fromMe":false,"text":"picnic with Anna","chat":1,
     "from":{"handle":"+14155550123","name":"Anna Berg"},"chatName":"Weekend trip"},
    {"date":0,"fromMe":false,"text":"picnic with Anna","chat":2,
     "from":{"handle":"+14155550123","name":"Anna Berg"},"chatName":"Anna Berg, +14155550999"},
    {"date":0,"fromMe":false,"text":"picnic elsewhere","chat":77,"from":{"handle":"+14155550999"},"chatName":""}],
    "scanned":4})");
  // The shared message fills places 1 and 2 with one date, so later places lag by one: minutes
  // 999, 998, 998, 997. It also counts twice in scanned, giving 4 for three messages.
  for (int i = 0; i < 4; ++i) expected["messages"][i]["date"] = minuteMs(999 - (i < 2 ? i : i - 1));
  EXPECT_EQ(r, expected);
}

TEST_F(Search, LikeCharactersMatchLiterally) {
  // Each special character is paired with a near miss that matches if it acts as a LIKE wildcard
  // or escape: "0%" would find "1000 sure", "e_c" would find "snakeXcase". Both text and body rows
  // are added because the two are filtered in different ways.
  for (const char* t : {"100% sure", "1000 sure", "snake_case", "snakeXcase", "back\\slash", "backslash"}) {
    add({.text = t});
    add({.body = archivedBody(std::string("body ") + t)});
  }
  EXPECT_EQ(texts(search("0%")), (std::vector<std::string>{"100% sure", "body 100% sure"}));
  EXPECT_EQ(texts(search("e_c")), (std::vector<std::string>{"snake_case", "body snake_case"}));
  EXPECT_EQ(texts(search("k\\s")), (std::vector<std::string>{"back\\slash", "body back\\slash"}));
}

TEST_F(Search, PreFilterFoldsAsciiCaseButNotAccents) {
  add({.text = "Caf\xC3\xA9 at eight"});
  add({.body = archivedBody("Caf\xC3\xA9 at nine")});
  add({.text = "lower word"});
  add({.body = archivedBody("lower word in a body")});
  // Only the body reaches the accent-blind test; the column fails LIKE.
  EXPECT_EQ(texts(search("cafe")), (std::vector<std::string>{"Caf\xC3\xA9 at nine"}));
  // LIKE ignores case for ASCII letters only, so É does not match é and the text column row drops
  // out again. The body row passes, its case and accents both folded.
  EXPECT_EQ(texts(search("CAF\xC3\x89")), (std::vector<std::string>{"Caf\xC3\xA9 at nine"}));
  EXPECT_EQ(texts(search("WORD")), (std::vector<std::string>{"lower word", "lower word in a body"}));
}

TEST_F(Search, TestsTheCappedText) {
  // Texts are cut to 4000 characters. In the first two rows the needle starts after that and must
  // not match, even in the text column, where LIKE sees the whole value. In the third it ends at
  // 3990 + 7 = 3997 and is kept whole.
  add({.body = archivedBody(std::string(4000, 'a') + " needle")});
  add({.text = std::string(4000, 'a') + " needle"});
  add({.body = archivedBody(std::string(3990, 'a') + " needle")});
  Json r = search("needle");
  EXPECT_EQ(r["scanned"], 3);
  ASSERT_EQ(r["messages"].size(), 1u);
  EXPECT_EQ(r["messages"][0]["text"], std::string(3990, 'a') + " needle");
}

// The search tests whole texts first and cuts only those that match; the
// answers must be those of testing the cut text.
TEST_F(Search, LongTextsAnswerAsTheirCutText) {
  // What both long b rows look like once cut: 3999 + 1 = 4000 characters, then an added ellipsis.
  const std::string cut = std::string(3999, 'a') + "b\xE2\x80\xA6";
  add({.body = archivedBody(std::string(3999, 'a') + "bcd")});
  add({.body = archivedBody("Needle " + std::string(4000, 'a'))});
  add({.body = archivedBody(std::string(3999, 'a') + "b\xE2\x80\xA6 tail")});  // "…" of its own, past the cut
  // The first row has no ellipsis in its whole text, only in its cut form, and must be found all
  // the same.
  EXPECT_EQ(texts(search("B\xE2\x80\xA6")), (std::vector<std::string>{cut, cut}));
  // The c is character 4001, so "bc" exists only in the whole text and must not match.
  EXPECT_EQ(texts(search("bc")), (std::vector<std::string>{}));
  EXPECT_EQ(texts(search("needle")), (std::vector<std::string>{"Needle " + std::string(3993, 'a') + "\xE2\x80\xA6"}));
}

TEST_F(Search, SkipsReactions) {
  // Types 2003 and 3003 are both skipped, whether the words are in the text column or the body.
  add({.text = "Laughed at \xE2\x80\x9Ctent\xE2\x80\x9D", .associatedType = 2003});
  add({.body = archivedBody("the tent"), .associatedType = 3003});
  add({.text = "tent", .associatedType = 1000});  // other types pass
  EXPECT_EQ(texts(search("tent")), (std::vector<std::string>{"tent"}));
}

TEST_F(Search, SinceBounds) {
  add({.text = "newer"});  // minute 999
  add({.text = "older"});  // minute 998
  // The bound is exclusive: a message exactly at since is left out. It also applies before
  // counting, so the next check expects scanned to be 0.
  EXPECT_EQ(texts(search("e", {{"since", minuteMs(998)}})), (std::vector<std::string>{"newer"}));
  EXPECT_EQ(search("e", {{"since", minuteMs(999)}}), Json::parse(R"({"messages":[],"scanned":0})"));
  // Bounds beyond the int64 range are clamped, not undefined.
  EXPECT_EQ(search("e", {{"since", 1e300}}), Json::parse(R"({"messages":[],"scanned":0})"));
  EXPECT_EQ(texts(search("e", {{"since", -1e300}})), (std::vector<std::string>{"newer", "older"}));
  // false is accepted and here behaves like 0, while a string is refused in ArgumentFailures.
  EXPECT_EQ(texts(search("e", {{"since", false}})), (std::vector<std::string>{"newer", "older"}));
}

TEST_F(Search, ArgumentFailures) {
  // since is missing here as well, so this also fixes the order: query is checked first.
  EXPECT_EQ(h.run("messages-search", {{"query", ""}}), kQueryRequired);
  EXPECT_EQ(h.run("messages-search", {{"query", 5}, {"since", 0}}), kQueryRequired);
  EXPECT_EQ(h.run("messages-search", {{"query", "x"}}), kSinceRequired);
  EXPECT_EQ(h.run("messages-search", {{"query", "x"}, {"since", "1700000000000"}}), kSinceRequired);
  MessagesHome empty;  // checked before the database is opened
  EXPECT_EQ(empty.run("messages-search", {{"query", "x"}}), kSinceRequired);
  EXPECT_EQ(empty.run("messages-search", {{"query", "x"}, {"since", 0}})["code"], "denied");
}

TEST_F(Search, LimitClamps) {
  for (int i = 0; i < 60; ++i) add({.text = "hit"});
  struct Case {
    Json limit;
    std::size_t count;
  };
  // The range is 1 to 50 and the default 20, unlike the 30 of history. All 60 rows match, so the
  // scan stops as soon as the limit is filled and scanned equals the count.
  for (const Case& c : {Case{0, 1}, Case{-1, 1}, Case{80, 50}, Case{nullptr, 20}, Case{1.5, 20}}) {
    Json r = search("hit", {{"limit", c.limit}});
    EXPECT_EQ(r["messages"].size(), c.count) << c.limit;
    EXPECT_EQ(r["scanned"], c.count) << c.limit;
  }
}

}  // namespace
}  // namespace tembro::test
