#pragma once
// The SQLite object, tembro-sqlite.so: Debian's SQLite archive, which only
// the commands that open a Messages database load. The helper reaches it
// through one entry point, a table of the functions it calls.
#include <sqlite3.h>

namespace tembro::modules {

inline constexpr const char* kSqliteObject = "tembro-sqlite.so";

struct SqliteFunctions {
  decltype(&::sqlite3_open_v2) open_v2;
  decltype(&::sqlite3_close) close;
  decltype(&::sqlite3_errmsg) errmsg;
  decltype(&::sqlite3_db_config) db_config;
  decltype(&::sqlite3_busy_timeout) busy_timeout;
  decltype(&::sqlite3_progress_handler) progress_handler;
  decltype(&::sqlite3_prepare_v2) prepare_v2;
  decltype(&::sqlite3_bind_int64) bind_int64;
  decltype(&::sqlite3_bind_text) bind_text;
  decltype(&::sqlite3_step) step;
  decltype(&::sqlite3_column_blob) column_blob;
  decltype(&::sqlite3_column_bytes) column_bytes;
  decltype(&::sqlite3_column_int) column_int;
  decltype(&::sqlite3_column_int64) column_int64;
  decltype(&::sqlite3_column_text) column_text;
  decltype(&::sqlite3_finalize) finalize;
};

// The object's functions; SQLite is C, so nothing thrown crosses.
using SqliteEntry = const SqliteFunctions*() noexcept;
inline constexpr const char* kSqliteFunctions = "tembro_sqlite_functions_v1";

}  // namespace tembro::modules
