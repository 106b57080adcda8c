#pragma once
// Read-only access to the Messages database, ~/Library/Messages/chat.db.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace tembro {

class Files;

namespace messages {

// Hides tapbacks and other reactions (associated message types 2000-2006 and
// their removals, 3000-3006). Appended after "AND " in every statement that
// selects messages.
inline constexpr std::string_view kAssociatedFilter =
    "(m.associated_message_type IS NULL OR NOT (m.associated_message_type BETWEEN 2000 AND 2006 OR "
    "m.associated_message_type BETWEEN 3000 AND 3006))";

inline constexpr std::string_view kFullDiskAccessMessage =
    "Full Disk Access is off for Tembro Desktop, so it can't read Messages. Ask the owner to turn it on in "
    "Tembro Desktop: Settings \xE2\x86\x92 Your computer \xE2\x86\x92 Messages.";
inline constexpr std::string_view kNoHistoryMessage =
    "Messages has no history on this Mac. Is it signed in to iMessage?";

// Database time (seconds, or nanoseconds when above 10^12, since
// 2001-01-01 UTC) to Unix milliseconds, rounded half away from zero.
double unixMillis(std::int64_t dbTime);
// Unix milliseconds to database nanoseconds, truncated toward zero. A bound
// outside the int64 range is clamped into it: a far past still finds
// everything and a far future nothing, where a raw conversion is undefined.
std::int64_t dbNanos(double unixMs);

// `file://` URI of an absolute path: every byte but the unreserved ones and
// "/" percent-encoded, so that "?", "#" and "%" in a folder name cannot end
// or alter the path SQLite decodes.
std::string fileUri(std::string_view path);

// A column's text as valid UTF-8: NULL reads as "", invalid sequences become
// U+FFFD.
std::string columnText(sqlite3_stmt* stmt, int col);

// How long one command's connection may spend inside SQLite, over all of
// its statements; a statement still running when it is spent ends with
// "interrupted", which the command reports as "internal". The heaviest
// statement, the one that groups every message by conversation for
// messages-chats, took 14 s (4 s of processor time) over a history of a
// million messages on a busy two-core machine; a minute leaves a slow disk
// and a larger history room, yet a damaged or hostile file cannot hold the
// host forever. A wait for another process's lock counts against it but is
// not cut short (SQLite sleeps on a lock without asking the handler): the
// busy timeout bounds each such wait.
inline constexpr std::chrono::milliseconds kQueryBudget{60000};

// The time a connection has left inside SQLite, and the progress handler
// that ends a statement once it is gone.
class QueryBudget {
 public:
  explicit QueryBudget(std::chrono::nanoseconds total) : left_(total) {}
  // Runs one call into SQLite (a prepare or a step) on the budget.
  template <typename Call>
  int timed(Call call) {
    started_ = Clock::now();
    int rc = call();
    left_ -= Clock::now() - started_;
    return rc;
  }
  // sqlite3_progress_handler's callback: nonzero ends the statement.
  static int spent(void* budget) {
    const auto* b = static_cast<const QueryBudget*>(budget);
    return Clock::now() - b->started_ > b->left_ ? 1 : 0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::duration left_;
  Clock::time_point started_ = Clock::now();
};

class ChatDB {
 public:
  // The value of one "?" parameter; element i binds parameter i + 1.
  using Bind = std::variant<std::int64_t, std::string>;
  // Called for each row in order; false stops the statement.
  using RowFunction = std::function<bool(sqlite3_stmt*)>;

  // Opens the database read-only and proves that it can be read; else throws
  // HelperError "denied" or "not_found" and leaves nothing open. `budget`
  // bounds the time spent in SQLite (see kQueryBudget).
  explicit ChatDB(Files& files, std::chrono::milliseconds budget = kQueryBudget);

  // Prepares, binds, steps and finalises one statement. Throws HelperError
  // "internal" when it fails to prepare or to step.
  void each(std::string_view sql, const std::vector<Bind>& binds, const RowFunction& row);

  // The values `read` gives for the rows, skipping rows it gives none for.
  template <typename Reader>
  auto query(std::string_view sql, const std::vector<Bind>& binds, Reader read)
      -> std::vector<typename std::invoke_result_t<Reader, sqlite3_stmt*>::value_type> {
    std::vector<typename std::invoke_result_t<Reader, sqlite3_stmt*>::value_type> out;
    each(sql, binds, [&](sqlite3_stmt* stmt) {
      if (auto value = read(stmt)) out.push_back(std::move(*value));
      return true;
    });
    return out;
  }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
  };
  // On the heap: the progress handler holds its address while the ChatDB
  // may move. Declared before db_ so that it outlives the connection.
  std::unique_ptr<QueryBudget> budget_;
  std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace messages
}  // namespace tembro
