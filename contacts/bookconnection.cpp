#include "contacts/bookconnection.h"

#include "contacts/collation.h"
#include "contacts/contactstore.h"
#include "contacts/durablefile.h"
#include "contacts/sqlitehandles.h"
#include "contacts/storeerror.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sqlite3.h>

namespace ferncard {

int setDurableWrites(sqlite3* db)
{
    // The journal mode read from the file is known only after a read; a
    // switch made before it would not take a WAL book back.
    int rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA journal_mode = DELETE; PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr);
    return rc;
}

int openBookConnection(const QString& path, int flags, DatabaseHandle& db)
{
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags & ~SQLITE_OPEN_CREATE, nullptr);
    db.reset(raw);
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_extended_result_codes(raw, 1);
    // As long as the program waits for a lock, so that a tool yields to a
    // save rather than failing on it.
    sqlite3_busy_timeout(raw, ContactStore::DefaultBusyTimeoutMs);
    rc = registerNameCollation(raw);
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_READWRITE))
        rc = setDurableWrites(raw);
    return rc;
}

int copyDatabase(sqlite3* source, sqlite3* destination)
{
    sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
    if (!backup)
        return sqlite3_errcode(destination);
    int rc;
    // A step that meets a lock has already waited out the busy timeout; a
    // few more tries cover a long save without giving up on the copy.
    for (int attempt = 0;; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || attempt == 5)
            break;
        sqlite3_sleep(100);
    }
    const int finished = sqlite3_backup_finish(backup);
    return rc == SQLITE_DONE ? finished : rc;
}

NewDatabaseFile::NewDatabaseFile(const QString& finalPath, QFileDevice::Permissions permissions)
{
    // A name of its own beside the final one: "fernbook-...mdb.partial-x7Kq2b".
    static const QByteArray letters =
        QByteArrayLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString problem;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString suffix;
        for (int i = 0; i < 6; ++i)
            suffix += QLatin1Char(letters.at(QRandomGenerator::global()->bounded(int(letters.size()))));
        const QString path = finalPath + QStringLiteral(".partial-") + suffix;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_path = path;
            file.setPermissions(permissions);
            return;
        }
        problem = file.errorString();
        if (!QFileInfo::exists(path))
            break;
    }
    throw StoreError(StoreFailure::ReadOnly, QStringLiteral("The copy cannot be made there: %1").arg(problem),
                     finalPath);
}

NewDatabaseFile::~NewDatabaseFile()
{
    if (!m_published)
        QFile::remove(m_path); // made by the constructor, never anyone else's
}

int NewDatabaseFile::copyFrom(sqlite3* source, QString& message)
{
    DatabaseHandle copy;
    int rc = openBookConnection(m_path, SQLITE_OPEN_READWRITE, copy);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(copy.get(), "PRAGMA journal_mode = OFF", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = copyDatabase(source, copy.get());
    if (rc != SQLITE_OK)
        message = sqliteMessage(copy.get(), rc);
    return rc;
}

bool NewDatabaseFile::publish(const QString& path, QString& error, bool* taken)
{
    const Publication publication = publishFile(m_path, path);
    if (taken)
        *taken = publication.taken;
    if (publication.done) {
        m_published = true;
        return true;
    }
    error = publication.error;
    if (publication.named)
        QFile::remove(path); // ours, named a moment ago, but not surely on the disk
    return false;
}

int readTexts(sqlite3* db, const char* sql, QStringList& values)
{
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    StatementHandle statement(raw);
    if (rc != SQLITE_OK)
        return rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        values << columnText(raw, 0);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int readInteger(sqlite3* db, const char* sql, qint64& value)
{
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    StatementHandle statement(raw);
    if (rc != SQLITE_OK)
        return rc;
    rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
    value = sqlite3_column_int64(raw, 0);
    return SQLITE_OK;
}

QStringList integrityProblems(sqlite3* db, int limit)
{
    QStringList problems;
    // The check reads the index pages over and over; with room for up to
    // 32 MiB of them, a book of 200,000 contacts is checked in half the time
    // it takes with SQLite's default 2 MiB.
    sqlite3_exec(db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT * FROM pragma_integrity_check(?1)", -1, &raw, nullptr);
    StatementHandle statement(raw);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int(raw, 1, limit);
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            const QString line = columnText(raw, 0);
            if (line == QLatin1String("ok"))
                continue;
            // The first problem comes after a heading that names the schema.
            for (const QString& part : line.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (!part.startsWith(QLatin1String("*** in database")))
                    problems << part;
        }
    }
    if (rc != SQLITE_DONE)
        problems << sqliteMessage(db, rc);
    problems.removeDuplicates();
    return problems;
}

} // namespace ferncard
