#pragma once

#include "contacts/storeerror.h"

#include <QString>

struct sqlite3;

namespace ferncard {

// What SQLite's result `code` means for the book: a busy or locked book is
// Busy, one that refuses writing ReadOnly (also when the journal cannot be
// made beside it), a file that is no database NotABook, damaged pages
// Damaged, a full disk or a file at its size limit DiskFull, another disk
// error DiskError, anything else Other. With `db`, the system's error number
// behind a disk error tells a full disk (or size limit) from a failing one.
// The one place that maps SQLite's codes, for the store and the book's tools.
StoreFailure storeFailureFor(int code, sqlite3* db = nullptr);

// SQLite's message for `code` on `db`: the connection's own words, or the
// generic text of the code where the connection has none to say.
QString sqliteMessage(sqlite3* db, int code);

// Throws StoreError for SQLite result `code` on `db`, of the kind above, with
// SQLite's own message and the book's path (`path`, or the one SQLite opened
// when that is empty).
[[noreturn]] void throwSqliteFailure(sqlite3* db, int code, const QString& path = {});

} // namespace ferncard
