#include "contacts/sqlitefailure.h"

#include "contacts/storeerror.h"

#include <sqlite3.h>

namespace ferncard {

void throwSqliteFailure(sqlite3* db, int code)
{
    StoreFailure kind = StoreFailure::Other;
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        kind = StoreFailure::Busy;
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        kind = StoreFailure::ReadOnly;
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        kind = StoreFailure::Damaged;
        break;
    }
    QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    if (detail.isEmpty() || detail == QLatin1String("not an error"))
        detail = QString::fromUtf8(sqlite3_errstr(code));
    const char* path = db ? sqlite3_db_filename(db, "main") : nullptr;
    throw StoreError(kind, detail, path ? QString::fromUtf8(path) : QString());
}

} // namespace ferncard
