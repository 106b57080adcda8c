// messages-bench-db <path> [mixed]: a Messages database of 200,000 messages
// in 300 conversations, shaped like a heavy real history: most messages
// carry only an archived body, some are long, a few are tapbacks, and one in
// a hundred holds the word "quokka". Deterministic.
//
// By default the words are mostly ASCII. "mixed" writes what a multilingual
// owner's history looks like today: 70 % of the messages only in the
// archived body, each conversation in one of several languages and scripts,
// and emoji (skin tones, ZWJ sequences, flags) throughout.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fixtures/chatdb.h"

namespace {

using namespace tembro::fixtures;

// Fills a fresh Messages database through one ChatDbWriter: handles first, then conversations,
// then messages, because each step uses the ids that the one before it returned. All variety comes
// from a single seeded generator shared by the small helpers in main, so adding, removing or
// reordering one draw changes everything generated after it. The word tables feed sentence, whose
// result a message stores as plain text, as an archived body or as both.
constexpr int kMessages = 200000;
constexpr int kChats = 300;
constexpr int kHandles = 420;

// The order matters: word treats the first 50 entries as the common ASCII ones and the last 7 as
// the rare ones, so adding an entry means changing its numbers too. The literal split before a
// final e ends the hex escape, which would otherwise take the e as another digit.
const std::vector<std::string> kWords = {
    "the", "and", "see", "you", "tomorrow", "at", "dinner", "train", "late", "sorry", "love", "it", "meeting",
    "moved", "to", "three", "can", "we", "talk", "later", "photos", "from", "the", "weekend", "call", "me",
    "when", "free", "thanks", "so", "much", "running", "five", "minutes", "behind", "did", "get", "tickets",
    "yes", "no", "maybe", "sounds", "good", "what", "time", "lunch", "office", "home", "soon", "haha",
    "caf\xC3\xA9", "na\xC3\xAFve", "M\xC3\xBCnchen", "\xF0\x9F\x98\x82", "\xE2\x9D\xA4\xEF\xB8\x8F",
    "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "stra\xC3\x9F" "e"};

// One word list per language of the mixed history; the first is English.
const std::vector<std::vector<std::string>> kLanguages = {
    {"see", "you", "tomorrow", "at", "dinner", "train", "is", "late", "sorry", "love", "it", "meeting", "moved",
     "can", "we", "talk", "later", "photos", "from", "the", "weekend", "call", "me", "when", "free", "thanks"},
    {"bis", "morgen", "beim", "Abendessen", "der", "Zug", "ist", "sp\xC3\xA4t", "Entschuldigung", "gr\xC3\xBC\xC3\x9F" "e",
     "M\xC3\xBCnchen", "Stra\xC3\x9F" "e", "sch\xC3\xB6n", "Tsch\xC3\xBC\xC3\x9F", "wir", "k\xC3\xB6nnen", "sp\xC3\xA4ter", "reden"},
    {"\xC3\xA0", "demain", "au", "d\xC3\xAEner", "le", "train", "est", "en", "retard", "d\xC3\xA9sol\xC3\xA9", "caf\xC3\xA9",
     "tr\xC3\xA8s", "bient\xC3\xB4t", "\xC3\xA7" "a", "va", "o\xC3\xB9", "es-tu", "r\xC3\xA9union", "d\xC3\xA9plac\xC3\xA9" "e"},
    {"hasta", "ma\xC3\xB1" "ana", "en", "la", "cena", "el", "tren", "llega", "tarde", "lo", "siento", "\xC2\xBF" "d\xC3\xB3nde",
     "est\xC3\xA1s?", "reuni\xC3\xB3n", "a\xC3\xB1o", "gracias", "qu\xC3\xA9", "tal"},
    {"\xD0\xB4\xD0\xBE", "\xD0\xB7\xD0\xB0\xD0\xB2\xD1\x82\xD1\x80\xD0\xB0", "\xD0\xBF\xD0\xBE\xD0\xB5\xD0\xB7\xD0\xB4",
     "\xD0\xBE\xD0\xBF\xD0\xB0\xD0\xB7\xD0\xB4\xD1\x8B\xD0\xB2\xD0\xB0\xD0\xB5\xD1\x82", "\xD0\xB8\xD0\xB7\xD0\xB2\xD0\xB8\xD0\xBD\xD0\xB8",
     "\xD0\xA1\xD0\xBF\xD0\xB0\xD1\x81\xD0\xB8\xD0\xB1\xD0\xBE", "\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0", "\xD0\xB2\xD1\x81\xD1\x82\xD1\x80\xD0\xB5\xD1\x87\xD0\xB0",
     "\xD0\xBF\xD0\xBE\xD0\xB7\xD0\xB6\xD0\xB5", "\xD0\xBC\xD1\x8B"},
    {"\xCE\xB1\xCF\x8D\xCF\x81\xCE\xB9\xCE\xBF", "\xCF\x84\xCE\xBF", "\xCF\x84\xCF\x81\xCE\xAD\xCE\xBD\xCE\xBF",
     "\xCE\xB1\xCF\x81\xCE\xB3\xCE\xB5\xCE\xAF", "\xCF\x83\xCF\x85\xCE\xB3\xCE\xB3\xCE\xBD\xCF\x8E\xCE\xBC\xCE\xB7",
     "\xCE\x95\xCF\x85\xCF\x87\xCE\xB1\xCF\x81\xCE\xB9\xCF\x83\xCF\x84\xCF\x8E", "\xCE\xBC\xCE\xB5\xCF\x84\xCE\xAC"},
    {"\xE6\x98\x8E\xE5\xA4\xA9", "\xE8\xA7\x81", "\xE6\x99\x9A\xE9\xA5\xAD", "\xE7\x81\xAB\xE8\xBD\xA6",
     "\xE6\x99\x9A\xE7\x82\xB9\xE4\xBA\x86", "\xE5\xAF\xB9\xE4\xB8\x8D\xE8\xB5\xB7", "\xE8\xB0\xA2\xE8\xB0\xA2",
     "\xE6\x88\x91\xE4\xBB\xAC", "\xE4\xBC\x9A\xE8\xAE\xAE", "\xE5\x91\xA8\xE6\x9C\xAB"},
    {"\xE6\x98\x8E\xE6\x97\xA5", "\xE3\x81\xBE\xE3\x81\x9F", "\xE9\x9B\xBB\xE8\xBB\x8A", "\xE3\x81\x8C",
     "\xE9\x81\x85\xE3\x82\x8C\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x99", "\xE3\x81\x82\xE3\x82\x8A\xE3\x81\x8C\xE3\x81\xA8\xE3\x81\x86",
     "\xE3\x82\xAB\xE3\x83\x95\xE3\x82\xA7", "\xEF\xBD\xB6\xEF\xBE\x9E", "\xE4\xBC\x9A\xE8\xAD\xB0"},
    {"\xEB\x82\xB4\xEC\x9D\xBC", "\xEB\xB4\x90\xEC\x9A\x94", "\xEC\xA0\x80\xEB\x85\x81", "\xEA\xB8\xB0\xEC\xB0\xA8\xEA\xB0\x80",
     "\xEB\x8A\xA6\xEC\x96\xB4\xEC\x9A\x94", "\xEA\xB0\x90\xEC\x82\xAC\xED\x95\xA9\xEB\x8B\x88\xEB\x8B\xA4"},
    {"\xD8\xBA\xD8\xAF\xD8\xA7", "\xD9\x86\xD8\xB1\xD8\xA7\xD9\x83", "\xD8\xA7\xD9\x84\xD9\x82\xD8\xB7\xD8\xA7\xD8\xB1",
     "\xD9\x85\xD8\xAA\xD8\xA3\xD8\xAE\xD8\xB1", "\xD8\xB4\xD9\x83\xD8\xB1\xD9\x8B\xD8\xA7", "\xD9\x85\xD9\x8E\xD8\xB1\xD9\x92\xD8\xAD\xD9\x8E\xD8\xA8\xD9\x8B\xD8\xA7"},
    {"\xE0\xA4\x95\xE0\xA4\xB2", "\xE0\xA4\xAE\xE0\xA4\xBF\xE0\xA4\xB2\xE0\xA4\xA4\xE0\xA5\x87", "\xE0\xA4\xB9\xE0\xA5\x88\xE0\xA4\x82",
     "\xE0\xA4\x9F\xE0\xA5\x8D\xE0\xA4\xB0\xE0\xA5\x87\xE0\xA4\xA8", "\xE0\xA4\xA7\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xAF\xE0\xA4\xB5\xE0\xA4\xBE\xE0\xA4\xA6"},
};

// Emoji as people send them: alone, with skin tones, ZWJ families, flags.
const std::vector<std::string> kEmoji = {
    "\xF0\x9F\x98\x82", "\xE2\x9D\xA4\xEF\xB8\x8F", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xF0\x9F\x99\x8F",
    "\xF0\x9F\x8E\x89", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
    "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "\xF0\x9F\x98\x8A", "\xF0\x9F\xA4\xB7\xF0\x9F\x8F\xBB\xE2\x80\x8D\xE2\x99\x80\xEF\xB8\x8F"};

}  // namespace

int main(int argc, char** argv) {
  const bool mixed = argc == 3 && std::string(argv[2]) == "mixed";
  // A second argument must be exactly "mixed"; any other word stops here, before an existing
  // database is removed.
  if (argc != 2 && !mixed) {
    std::fprintf(stderr, "usage: messages-bench-db <path> [mixed]\n");
    return 2;
  }
  try {
    std::mt19937_64 rng(20261216);
    // The C++ standard fixes the sequence of mt19937_64 but not the results of the library's
    // distributions, so plain remainders keep the output the same across standard libraries. n
    // must not be zero.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    // percent(3) is true for the remainders 0, 1 and 2 out of 100.
    auto percent = [&](int p) { return static_cast<int>(rng() % 100) < p; };
    // Mostly ASCII, as most real messages are: the non-ASCII words are rare.
    auto word = [&]() -> const std::string& {
      // 0 to 979 choose an ASCII word and 980 to 999 one of the others, so 2 % of the words are
      // not ASCII. 985 gives entry 50 + 985 % 7 = 55.
      std::size_t i = pick(1000);
      return i < 980 ? kWords[i % 50] : kWords[50 + i % 7];
    };
    // Half of the mixed history's conversations are in English.
    auto languageOf = [&](std::size_t chat) { return chat % 2 == 0 ? 0 : 1 + chat % (kLanguages.size() - 1); };
    // chat matters only in the mixed history, where each position has an 8 % chance of being an
    // emoji instead of a word.
    auto sentence = [&](std::size_t words, std::size_t chat) {
      std::string s;
      for (std::size_t i = 0; i < words; ++i) {
        if (i) s += ' ';
        if (!mixed) {
          s += word();
        } else if (percent(8)) {
          s += kEmoji[pick(kEmoji.size())];
        } else {
          // The list follows from the conversation's number, not from a draw, so a conversation
          // keeps its language: chat 4 uses list 0, chat 3 uses list 1 + 3 % 10 = 4.
          const auto& list = kLanguages[languageOf(chat)];
          s += list[pick(list.size())];
        }
      }
      return s;
    };

    // SQLite keeps its write-ahead log and shared memory beside the database, and leftovers of an
    // old one must not meet the new file. A missing file is no error to remove; a real failure
    // throws and ends in the handler below.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(std::string(argv[1]) + suffix);
    ChatDbWriter w(argv[1], /*wal=*/true);
    // commit comes only after the last message, so an exception on the way leaves it uncalled.
    w.begin();
    std::vector<std::int64_t> handles;
    for (int i = 0; i < kHandles; ++i) {
      // The number i is part of both forms, so no two handles are alike. A third are mail
      // addresses, the rest phone numbers ending in 1001 to 1419.
      handles.push_back(w.addHandle(i % 3 == 0 ? "person" + std::to_string(i) + "@example.com"
                                               : "+1415555" + std::to_string(1000 + i)));
    }
    std::vector<std::int64_t> chats;
    for (int c = 0; c < kChats; ++c) {
      std::vector<std::int64_t> members;
      const bool group = c % 5 == 0;
      const std::size_t first = pick(handles.size());
      // A group has 2 to 6 members besides the owner, any other conversation one. The size is
      // drawn for groups only.
      for (std::size_t k = 0, n = group ? 2 + pick(5) : 1; k < n; ++k) {
        // Steps of 7 wrap around the 420 handles and cannot repeat within six members: 415 is
        // followed by 2 and 9.
        members.push_back(handles[(first + 7 * k) % handles.size()]);
      }
      // percent is not called for single conversations, so they use up no draw here.
      ChatRow row{"iMessage;" + std::string(group ? "+" : "-") + ";chat" + std::to_string(c),
                  group && percent(60) ? std::optional<std::string>("Group " + std::to_string(c)) : std::nullopt,
                  "chat" + std::to_string(c)};
      chats.push_back(w.addChat(row, members));
    }
    const double start = 1'700'000'000;  // Unix seconds
    // Squaring a uniform number from 0 to 1 gives the skew: half of the messages land in the first
    // quarter, chats 0 to 74. The largest draws round up to exactly 1, which would give index 300,
    // so the minimum holds it at 299.
    for (int i = 0; i < kMessages; ++i) {
      // Conversations are not equally busy: a skew toward the low ids.
      const std::size_t c = static_cast<std::size_t>(std::min<double>(kChats - 1, kChats * std::pow(rng() / 1.8446744073709552e19, 2.0)));
      MessageRow m;
      // Messages are 150 seconds apart plus 0 to 119 of jitter, so dates always rise, by at least
      // 31 seconds. The whole history spans about 347 days.
      m.date = dbTime(start + i * 150.0 + static_cast<double>(pick(120)));
      m.fromMe = percent(45);
      // Own messages carry handle 0 and skip the draw.
      m.handle = m.fromMe ? 0 : handles[pick(handles.size())];
      m.read = m.fromMe || percent(97);
      // One message in 25 has 300 to 1,199 words, the others 3 to 27.
      std::string text = percent(4) ? sentence(300 + pick(900), c) : sentence(3 + pick(25), c);
      // Added at the end, so a tapback's cut or an attachment's replaced body below can drop the
      // word again.
      if (percent(1)) text += " quokka";
      if (percent(3)) {
        // A tapback gets one of the types 2000 to 2005 and plain text only, without an archived
        // body.
        m.associatedType = 2000 + static_cast<std::int64_t>(pick(6));
        m.text = "Liked \xE2\x80\x9C" + text.substr(0, 40) + "\xE2\x80\x9D";
      } else if (percent(mixed ? 72 : 85)) {  // 70 % of all rows in the mixed history
        // The chance applies to the 97 % that are not tapbacks: 0.97 × 72 is about 70 % of all
        // rows, 0.97 × 85 about 82 %.
        m.body = archivedBody(text);  // body-only, as recent macOS writes them
      } else {
        m.text = text;
        m.body = archivedBody(text);
      }
      if (percent(5)) {
        m.attachment = true;
        // U+FFFC marks the attachment's place. A body-only message loses its words to it, while
        // one with plain text keeps both text and body.
        if (!m.text) m.body = archivedBody("\xEF\xBF\xBC");
      }
      w.addMessage(chats[c], m);
    }
    w.commit();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "messages-bench-db: %s\n", e.what());
    return 1;
  }
  return 0;
}
