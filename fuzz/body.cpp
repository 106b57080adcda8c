// Archived message bodies (typed streams of either byte order, UTF-16 behind
// a byte-order mark) and the message text made from a row. Checks: the text
// is valid UTF-8 without U+FFFC and within the character cap, a reader
// reused from an earlier row answers as a fresh one, and the search's read
// gives the same text.
#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "finding.h"
#include "messages/body.h"
#include "text/text.h"

namespace {

struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// A statement whose row is (?1, ?2): the text and attributedBody columns.
sqlite3_stmt* rowStatement() {
  static const auto stmt = [] {
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) tembro::fuzz::finding("no in-memory database");
    static std::unique_ptr<sqlite3, Closer> owner(db);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT ?1, ?2", -1, &s, nullptr) != SQLITE_OK) tembro::fuzz::finding("no statement");
    return std::unique_ptr<sqlite3_stmt, Closer>(s);
  }();
  return stmt.get();
}

// Binds one row from the input: text NULL, empty or given; body NULL or given.
void bindRow(sqlite3_stmt* s, FuzzedDataProvider& in) {
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  const std::uint8_t mode = in.ConsumeIntegral<std::uint8_t>();
  std::string text = in.ConsumeRandomLengthString(8192);
  std::string body = (mode & 4) ? in.ConsumeRandomLengthString(1 << 16) : in.ConsumeRemainingBytesAsString();
  switch (mode & 3) {
    case 0: break;
    case 1: sqlite3_bind_text(s, 1, "", 0, SQLITE_TRANSIENT); break;
    default: sqlite3_bind_text(s, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT); break;
  }
  if (!(mode & 8)) sqlite3_bind_blob(s, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(s) != SQLITE_ROW) tembro::fuzz::finding("no row");
}

void checkText(std::string_view s) {
  using tembro::fuzz::check;
  check(tembro::text::isValidUtf8(s), "message text is not valid UTF-8");
  check(s.find("\xEF\xBF\xBC") == std::string_view::npos, "U+FFFC left in a message text");
  check(tembro::text::graphemeCount(s, tembro::messages::kMaxTextCharacters + 2) <=
            tembro::messages::kMaxTextCharacters + 1,
        "message text over the cap");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  // The archived text itself is only checked; cleaning is bodyText's.
  tembro::fuzz::check(tembro::text::isValidUtf8(tembro::messages::decodeAttributedBody(raw)),
                      "archived text is not valid UTF-8");
  for (std::size_t from : {std::size_t{0}, std::size_t{13}, raw.find("\x01\x2B")}) {
    for (bool little : {true, false}) {
      if (auto s = tembro::messages::decodeTypedString(raw, from, little)) {
        tembro::fuzz::check(tembro::text::isValidUtf8(*s), "typed string is not valid UTF-8");
      }
    }
  }

  FuzzedDataProvider in(data, size);
  sqlite3_stmt* s = rowStatement();
  tembro::messages::BodyReader reader;
  bindRow(s, in);
  checkText(reader.read(s, 0, 1));
  bindRow(s, in);
  std::string reused(reader.read(s, 0, 1));
  checkText(reused);
  tembro::fuzz::check(reused == tembro::messages::bodyText(s, 0, 1), "a reused reader answers differently");
  // The search's read, once checked and cut as the search does, is the same text.
  const auto scanned = reader.readForScan(s, 0, 1);
  std::string searched(scanned.text);
  if (!scanned.validated && !tembro::text::isValidUtf8(searched)) {
    searched.clear();
  } else if (scanned.overCap) {
    searched = reader.capped(searched);
  }
  tembro::fuzz::check(searched == reused, "the search's read differs from bodyText");
  return 0;
}
