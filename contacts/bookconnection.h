#pragma once

// Plain connections for the tools that check, repair and copy a book
// (bookcheck, bookbackup), and how every connection that writes a book is
// set up (the program's own, ContactStore's, too).

#include "contacts/sqlitefailure.h"
#include "contacts/sqlitehandles.h"

#include <QFileDevice>
#include <QString>
#include <QStringList>

struct sqlite3;

namespace ferncard {

// Sets up `db`, a connection that writes a book, as every writer of ours
// does: a rollback journal, so that the book stays one self-contained file
// (a book another tool switched to WAL is switched back), and synchronous =
// EXTRA, so that a commit is on the disk, the journal's removal included,
// when it returns. (With FULL the folder is not flushed after the journal is
// removed, and after a power cut the journal can come back and roll a
// reported commit away.) Reads the book first, as any writer would: a save
// cut off by a crash is rolled back. Returns an SQLite result code.
int setDurableWrites(sqlite3* db);

// Opens `path` with the SQLite open `flags` (read-only, read-write), with the
// name collation registered, extended result codes on and a busy timeout
// that waits out the program's saves; a read-write connection gets
// setDurableWrites. Never creates a file. Returns an SQLite result code;
// `db` holds the connection even after a failure, for its message.
FERNCARD_CORE_EXPORT int openBookConnection(const QString& path, int flags, DatabaseHandle& db);

// A new database file (a backup, the copy a repair keeps) made under a
// temporary name in the folder of its final name, so that no file under a
// copy's name is ever empty or partial, nor has a journal beside it: it is
// filled by copyFrom and given its name by publish; until then the
// destructor removes it.
class FERNCARD_CORE_EXPORT NewDatabaseFile
{
public:
    // Makes the empty file with `permissions`, before anything goes into it.
    // Throws StoreError (naming `finalPath`) when it cannot be made there.
    NewDatabaseFile(const QString& finalPath, QFileDevice::Permissions permissions);
    ~NewDatabaseFile();
    NewDatabaseFile(const NewDatabaseFile&) = delete;
    NewDatabaseFile& operator=(const NewDatabaseFile&) = delete;

    // Where the file is until it is published.
    const QString& temporaryPath() const { return m_path; }

    // Copies the main database of `source` into the file in one step (as
    // copyDatabase does) and closes it. No journal is written: a copy cut off
    // never gets its name, so there is nothing to roll back. Returns an
    // SQLite result code, with SQLite's words in `message`.
    int copyFrom(sqlite3* source, QString& message);

    // Gives the finished file the name `path` (never over a file already
    // there), with its data flushed before and the folder after. False,
    // with the reason in `error`, when it could not; `taken` tells that
    // `path` was in use, and the file can still be published elsewhere.
    bool publish(const QString& path, QString& error, bool* taken = nullptr);

private:
    QString m_path;
    bool m_published = false;
};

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
