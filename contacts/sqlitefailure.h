#pragma once

struct sqlite3;

namespace ferncard {

// Throws StoreError for SQLite result `code` on `db`: a busy or locked book as
// StoreFailure::Busy (worded like a refused save), a read-only one as
// ReadOnly, a damaged one as Damaged, anything else as Other, with SQLite's
// own message and the book's path. For the classes that work on the store's
// connection beside ContactStore (kept cards, batches, scans).
[[noreturn]] void throwSqliteFailure(sqlite3* db, int code);

} // namespace ferncard
