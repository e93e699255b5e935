#pragma once

// Plain connections for the tools that check, repair and copy a book
// (bookcheck, bookbackup). The program's own connection is ContactStore's.

#include "contacts/sqlitefailure.h"
#include "contacts/sqlitehandles.h"

#include <QString>
#include <QStringList>

struct sqlite3;

namespace ferncard {

// Opens `path` with the SQLite open `flags` (read-only, read-write), with the
// name collation registered, extended result codes on and a busy timeout
// that waits out the program's saves. Never creates a file. Returns an SQLite
// result code; `db` holds the connection even after a failure, for its message.
int openBookConnection(const QString& path, int flags, DatabaseHandle& db);

// Copies the whole main database of `source` over that of `destination`
// through SQLite's online backup, in one step: the copy is one consistent
// snapshot, taken under a read lock that a writer elsewhere waits for
// (never a torn file). Pages are copied as they are, damaged ones included.
// Returns an SQLite result code.
int copyDatabase(sqlite3* source, sqlite3* destination);

// Runs `sql` (which takes no values): readTexts appends the first column of
// every row to `values`, readInteger reads the first column of the one row.
// Both return an SQLite result code (SQLITE_ERROR for a missing row).
int readTexts(sqlite3* db, const char* sql, QStringList& values);
int readInteger(sqlite3* db, const char* sql, qint64& value);

// What SQLite's integrity check reports for `db`, one problem a line (at
// most `limit`); empty when the file is sound. A check that SQLite itself
// stops (a page it cannot read) adds its message as the last problem.
QStringList integrityProblems(sqlite3* db, int limit = 100);

} // namespace ferncard
