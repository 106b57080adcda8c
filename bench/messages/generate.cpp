// messages-bench-db <path>: a Messages database of 200,000 messages in 300
// conversations, shaped like a heavy real history: most messages carry only
// an archived body, some are long, some are not ASCII, a few are tapbacks,
// and one in a hundred holds the word "quokka". Deterministic.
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

constexpr int kMessages = 200000;
constexpr int kChats = 300;
constexpr int kHandles = 420;

const std::vector<std::string> kWords = {
    "the", "and", "see", "you", "tomorrow", "at", "dinner", "train", "late", "sorry", "love", "it", "meeting",
    "moved", "to", "three", "can", "we", "talk", "later", "photos", "from", "the", "weekend", "call", "me",
    "when", "free", "thanks", "so", "much", "running", "five", "minutes", "behind", "did", "get", "tickets",
    "yes", "no", "maybe", "sounds", "good", "what", "time", "lunch", "office", "home", "soon", "haha",
    "caf\xC3\xA9", "na\xC3\xAFve", "M\xC3\xBCnchen", "\xF0\x9F\x98\x82", "\xE2\x9D\xA4\xEF\xB8\x8F",
    "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "stra\xC3\x9F" "e"};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: messages-bench-db <path>\n");
    return 2;
  }
  try {
    std::mt19937_64 rng(20261216);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    auto percent = [&](int p) { return static_cast<int>(rng() % 100) < p; };
    // Mostly ASCII, as most real messages are: the non-ASCII words are rare.
    auto word = [&]() -> const std::string& {
      std::size_t i = pick(1000);
      return i < 980 ? kWords[i % 50] : kWords[50 + i % 7];
    };
    auto sentence = [&](std::size_t words) {
      std::string s;
      for (std::size_t i = 0; i < words; ++i) {
        if (i) s += ' ';
        s += word();
      }
      return s;
    };

    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(std::string(argv[1]) + suffix);
    ChatDbWriter w(argv[1], /*wal=*/true);
    w.begin();
    std::vector<std::int64_t> handles;
    for (int i = 0; i < kHandles; ++i) {
      handles.push_back(w.addHandle(i % 3 == 0 ? "person" + std::to_string(i) + "@example.com"
                                               : "+1415555" + std::to_string(1000 + i)));
    }
    std::vector<std::int64_t> chats;
    for (int c = 0; c < kChats; ++c) {
      std::vector<std::int64_t> members;
      const bool group = c % 5 == 0;
      const std::size_t first = pick(handles.size());
      for (std::size_t k = 0, n = group ? 2 + pick(5) : 1; k < n; ++k) {
        members.push_back(handles[(first + 7 * k) % handles.size()]);
      }
      ChatRow row{"iMessage;" + std::string(group ? "+" : "-") + ";chat" + std::to_string(c),
                  group && percent(60) ? std::optional<std::string>("Group " + std::to_string(c)) : std::nullopt,
                  "chat" + std::to_string(c)};
      chats.push_back(w.addChat(row, members));
    }
    const double start = 1'700'000'000;  // Unix seconds
    for (int i = 0; i < kMessages; ++i) {
      // Conversations are not equally busy: a skew toward the low ids.
      const std::size_t c = static_cast<std::size_t>(std::min<double>(kChats - 1, kChats * std::pow(rng() / 1.8446744073709552e19, 2.0)));
      MessageRow m;
      m.date = dbTime(start + i * 150.0 + static_cast<double>(pick(120)));
      m.fromMe = percent(45);
      m.handle = m.fromMe ? 0 : handles[pick(handles.size())];
      m.read = m.fromMe || percent(97);
      std::string text = percent(4) ? sentence(300 + pick(900)) : sentence(3 + pick(25));
      if (percent(1)) text += " quokka";
      if (percent(3)) {
        m.associatedType = 2000 + static_cast<std::int64_t>(pick(6));
        m.text = "Liked \xE2\x80\x9C" + text.substr(0, 40) + "\xE2\x80\x9D";
      } else if (percent(85)) {
        m.body = archivedBody(text);  // body-only, as recent macOS writes them
      } else {
        m.text = text;
        m.body = archivedBody(text);
      }
      if (percent(5)) {
        m.attachment = true;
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
