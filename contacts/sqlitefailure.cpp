#include "contacts/sqlitefailure.h"

#include <sqlite3.h>

#include <cerrno>

namespace ferncard {

StoreFailure storeFailureFor(int code, sqlite3* db)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return StoreFailure::Busy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return StoreFailure::ReadOnly;
    case SQLITE_NOTADB:
        return StoreFailure::NotABook;
    case SQLITE_CORRUPT:
        return StoreFailure::Damaged;
    case SQLITE_FULL:
        return StoreFailure::DiskFull;
    case SQLITE_IOERR: {
        // A write cut short by a full disk or by the file size limit comes
        // back from SQLite as an I/O error; the system's reason is kept with
        // the connection or, for the book's own file, with that file.
        int reasons[2] = {0, 0};
        if (db) {
            reasons[0] = sqlite3_system_errno(db);
            sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &reasons[1]);
        }
        for (const int reason : reasons)
            if (reason == ENOSPC || reason == EFBIG || reason == EDQUOT)
                return StoreFailure::DiskFull;
        return StoreFailure::DiskError;
    }
    default:
        return StoreFailure::Other;
    }
}

QString sqliteMessage(sqlite3* db, int code)
{
    QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    if (message.isEmpty() || message == QLatin1String("not an error"))
        message = QString::fromUtf8(sqlite3_errstr(code));
    return message;
}

void throwSqliteFailure(sqlite3* db, int code, const QString& path)
{
    const char* opened = db && path.isEmpty() ? sqlite3_db_filename(db, "main") : nullptr;
    throw StoreError(storeFailureFor(code, db), sqliteMessage(db, code), opened ? QString::fromUtf8(opened) : path);
}

} // namespace ferncard
