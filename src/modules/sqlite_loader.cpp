// The SQLite functions the Messages commands call, forwarded to
// tembro-sqlite.so, which the first of them loads. Linked into the helper,
// SQLite's function, pragma, module and VFS tables were some seven pages
// of pointers that every start of every command relocated; the commands
// that open a database now pay for loading the object instead. The object
// is the same archive built the same way (Debian's shared libsqlite3, built
// for position-independent code with its calls between exported functions
// made through the PLT, searched a large history about 9 % slower).
//
// Compiled with hidden visibility: nothing loaded later binds to these.
#include <cstdarg>
#include <string>

#include "cli/error.h"
#include "modules/module.h"
#include "modules/sqlite_module.h"

namespace {

using tembro::modules::SqliteFunctions;

// Throws the failure envelope's error when the object is missing, and
// leaves the next call to try again.
const SqliteFunctions& sqlite() {
  static const SqliteFunctions* const functions = [] {
    static const tembro::modules::Module module(tembro::modules::kSqliteObject);  // never unloaded
    if (!module) throw tembro::HelperError{"internal", module.error()};
    auto* entry = reinterpret_cast<tembro::modules::SqliteEntry*>(module.symbol(tembro::modules::kSqliteFunctions));
    const SqliteFunctions* table = entry ? entry() : nullptr;
    if (table == nullptr) {
      throw tembro::HelperError{"internal", "The helper's " + std::string(tembro::modules::kSqliteObject) +
                                                " doesn't belong to this version of the helper."};
    }
    return table;
  }();
  return *functions;
}

}  // namespace

extern "C" {

int sqlite3_open_v2(const char* file, sqlite3** db, int flags, const char* vfs) {
  return sqlite().open_v2(file, db, flags, vfs);
}
int sqlite3_close(sqlite3* db) { return sqlite().close(db); }
const char* sqlite3_errmsg(sqlite3* db) { return sqlite().errmsg(db); }
int sqlite3_busy_timeout(sqlite3* db, int ms) { return sqlite().busy_timeout(db, ms); }
void sqlite3_progress_handler(sqlite3* db, int steps, int (*callback)(void*), void* context) {
  sqlite().progress_handler(db, steps, callback, context);
}
int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** statement, const char** tail) {
  return sqlite().prepare_v2(db, sql, bytes, statement, tail);
}
int sqlite3_bind_int64(sqlite3_stmt* s, int i, sqlite3_int64 value) { return sqlite().bind_int64(s, i, value); }
int sqlite3_bind_text(sqlite3_stmt* s, int i, const char* text, int bytes, void (*destructor)(void*)) {
  return sqlite().bind_text(s, i, text, bytes, destructor);
}
int sqlite3_step(sqlite3_stmt* s) { return sqlite().step(s); }
const void* sqlite3_column_blob(sqlite3_stmt* s, int i) { return sqlite().column_blob(s, i); }
int sqlite3_column_bytes(sqlite3_stmt* s, int i) { return sqlite().column_bytes(s, i); }
int sqlite3_column_int(sqlite3_stmt* s, int i) { return sqlite().column_int(s, i); }
sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* s, int i) { return sqlite().column_int64(s, i); }
const unsigned char* sqlite3_column_text(sqlite3_stmt* s, int i) { return sqlite().column_text(s, i); }
int sqlite3_finalize(sqlite3_stmt* s) { return sqlite().finalize(s); }

// Variadic: the arguments are read as each option documents them and
// passed on the same way.
int sqlite3_db_config(sqlite3* db, int op, ...) {
  const auto f = sqlite().db_config;
  va_list ap;
  va_start(ap, op);
  int rc;
  if (op == SQLITE_DBCONFIG_MAINDBNAME) {
    const char* name = va_arg(ap, const char*);
    rc = f(db, op, name);
  } else if (op == SQLITE_DBCONFIG_LOOKASIDE) {
    void* buffer = va_arg(ap, void*);
    const int size = va_arg(ap, int);
    const int count = va_arg(ap, int);
    rc = f(db, op, buffer, size, count);
  } else {
    // Every other option is a switch: a value, and where to put the result.
    const int value = va_arg(ap, int);
    int* result = va_arg(ap, int*);
    rc = f(db, op, value, result);
  }
  va_end(ap);
  return rc;
}

}  // extern "C"
