// tembro-sqlite.so: SQLite, and the table of its functions the helper calls.
#include "modules/sqlite_module.h"

extern "C" __attribute__((visibility("default"))) const tembro::modules::SqliteFunctions*
tembro_sqlite_functions_v1() noexcept {
  // The initializers are positional, so they must follow the field order of SqliteFunctions
  // exactly. Swapping two of the same type, such as column_bytes and column_int, would still
  // compile and call the wrong function.
  static constexpr tembro::modules::SqliteFunctions kFunctions{
      &sqlite3_open_v2,    &sqlite3_close,       &sqlite3_errmsg,      &sqlite3_db_config,
      &sqlite3_busy_timeout, &sqlite3_progress_handler, &sqlite3_prepare_v2, &sqlite3_bind_int64,
      &sqlite3_bind_text,  &sqlite3_step,        &sqlite3_column_blob, &sqlite3_column_bytes,
      &sqlite3_column_int, &sqlite3_column_int64, &sqlite3_column_text, &sqlite3_finalize};
  return &kFunctions;
}
