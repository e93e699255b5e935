#include "contacts/bookfile.h"

#include "contacts/collation.h"
#include "contacts/sqlitehandles.h"
#include "contacts/storeerror.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace ferncard {

void createBook(const QString& path)
{
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    // NewOnly fails when anything is there already, without a window in
    // which another program could put a file in its place.
    QFile file(fullPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw StoreError(QFileInfo::exists(fullPath) ? StoreFailure::Other : StoreFailure::ReadOnly,
                         QFileInfo::exists(fullPath) ? QStringLiteral("A file is already there; it was left alone.")
                                                     : file.errorString(),
                         fullPath);
    file.close();

    sqlite3* raw = nullptr;
    const QByteArray nativePath = QFile::encodeName(fullPath);
    int rc = sqlite3_open_v2(nativePath.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    DatabaseHandle db(raw);
    if (rc == SQLITE_OK)
        rc = registerNameCollation(raw);
    if (rc == SQLITE_OK) {
        const QByteArray schema = QByteArrayLiteral("PRAGMA application_id = ") + QByteArray::number(BookApplicationId)
                                  + QByteArrayLiteral("; PRAGMA user_version = ")
                                  + QByteArray::number(nameCollationVersion()) + QByteArrayLiteral(R"(;
BEGIN;
CREATE TABLE Data (
    Id INTEGER CONSTRAINT PrimaryKey PRIMARY KEY AUTOINCREMENT,
    Fname TEXT NOT NULL DEFAULT '',
    Lname TEXT NOT NULL DEFAULT '',
    Phone TEXT NOT NULL DEFAULT '',
    Fax TEXT NOT NULL DEFAULT '',
    Address TEXT NOT NULL DEFAULT '',
    Email TEXT NOT NULL DEFAULT ''
);
CREATE INDEX Fname ON Data (Fname COLLATE ferncard_es, Lname COLLATE ferncard_es);
CREATE INDEX Lname ON Data (Lname COLLATE ferncard_es, Fname COLLATE ferncard_es);
COMMIT;)");
        rc = sqlite3_exec(raw, schema.constData(), nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        const QString detail = QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        db.reset();
        QFile::remove(fullPath); // the half-made file is ours: we created it above
        throw StoreError(StoreFailure::Other, detail, fullPath);
    }
}

} // namespace ferncard
