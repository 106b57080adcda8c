#include "messages/chatdb.h"

#include <cmath>

#include "cli/args.h"
#include "cli/error.h"
#include "platform/files.h"
#include "text/text.h"

namespace tembro::messages {
namespace {

constexpr double kAppleEpochOffset = 978307200.0;  // 2001-01-01 in Unix seconds

// SQLite asks the progress handler after this many virtual-machine steps
// whether to go on; a clock read per thousand steps costs nothing visible.
constexpr int kProgressSteps = 1000;

struct Finalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

[[noreturn]] void queryFailed(sqlite3* db) {
  throw HelperError{"internal", std::string("Messages query failed: ") + sqlite3_errmsg(db)};
}

[[noreturn]] void denied() { throw HelperError{"denied", std::string(kFullDiskAccessMessage)}; }

void runStatement(sqlite3* db, QueryBudget& budget, std::string_view sql, const std::vector<ChatDB::Bind>& binds,
                  const ChatDB::RowFunction& row) {
  sqlite3_stmt* raw = nullptr;
  int rc = budget.timed([&] { return sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr); });
  Statement stmt(raw);
  if (rc != SQLITE_OK || !stmt) queryFailed(db);
  for (std::size_t i = 0; i < binds.size(); ++i) {
    int index = static_cast<int>(i + 1);
    if (const auto* n = std::get_if<std::int64_t>(&binds[i])) {
      sqlite3_bind_int64(stmt.get(), index, *n);
    } else {
      const std::string& s = std::get<std::string>(binds[i]);
      sqlite3_bind_text(stmt.get(), index, s.c_str(), -1, SQLITE_TRANSIENT);
    }
  }
  for (;;) {
    rc = budget.timed([&] { return sqlite3_step(stmt.get()); });
    if (rc == SQLITE_ROW) {
      if (!row(stmt.get())) return;
      continue;
    }
    if (rc == SQLITE_DONE) return;
    queryFailed(db);  // the message is taken before the statement is finalised
  }
}

}  // namespace

double unixMillis(std::int64_t dbTime) {
  double seconds = dbTime < 1000000000001 ? static_cast<double>(dbTime) : static_cast<double>(dbTime) / 1e9;
  return std::round((seconds + kAppleEpochOffset) * 1000.0);
}

std::int64_t dbNanos(double unixMs) { return truncClamp<std::int64_t>((unixMs / 1000.0 - kAppleEpochOffset) * 1e9); }

std::string fileUri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  uri.reserve(uri.size() + path.size() * 3);
  for (unsigned char c : path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri;
}

std::string columnText(sqlite3_stmt* stmt, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  if (p == nullptr) return {};
  std::string_view s(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
  return text::isValidUtf8(s) ? std::string(s) : text::repairUtf8(s);
}

ChatDB::ChatDB(Files& files, std::chrono::milliseconds budget)
    : budget_(std::make_unique<QueryBudget>(budget)) {
  const std::string home = files.homeDirectory();
  const std::string path = home + "/Library/Messages/chat.db";
  // SQLite opens the database and, beside it, a rollback journal or the
  // write-ahead log and its index with a plain blocking open(): a FIFO at
  // any of them would hold the command forever. Only regular files are
  // opened. With nothing at `path` SQLite opens none of the companions.
  const FileKind kind = files.kind(path);
  if (kind != FileKind::none) {
    if (kind != FileKind::regular) denied();
    for (const char* companion : {"-journal", "-wal", "-shm"}) {
      FileKind k = files.kind(path + companion);
      if (k != FileKind::none && k != FileKind::regular) denied();
    }
  }
  const std::string uri = fileUri(path) + "?mode=ro";
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  std::unique_ptr<sqlite3, Closer> db(raw);  // closed on every path that throws
  if (rc != SQLITE_OK || !db) {
    db.reset();
    if (files.exists(path)) denied();
    if (files.isReadable(home + "/Library/Messages")) throw HelperError{"not_found", std::string(kNoHistoryMessage)};
    denied();
  }
  // The file comes from outside and its schema is not ours to trust: no
  // schema-level functions with side effects, no writes to the schema, and
  // no views, so that the names the statements read are tables and cannot
  // hide a query of the file's choosing (a recursive view never ends).
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_busy_timeout(db.get(), 5000);
  sqlite3_progress_handler(db.get(), kProgressSteps, &QueryBudget::spent, budget_.get());
  try {
    runStatement(db.get(), *budget_, "SELECT 1 FROM message LIMIT 1", {}, [](sqlite3_stmt*) { return true; });
  } catch (const HelperError&) {
    denied();  // the probe's own error text says nothing the owner can act on
  }
  db_ = std::move(db);
}

void ChatDB::each(std::string_view sql, const std::vector<Bind>& binds, const RowFunction& row) {
  runStatement(db_.get(), *budget_, sql, binds, row);
}

}  // namespace tembro::messages
