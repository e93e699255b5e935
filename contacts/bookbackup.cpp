#include "contacts/bookbackup.h"

#include "contacts/bookconnection.h"
#include "contacts/bookfile.h"
#include "contacts/sqlitefailure.h"
#include "contacts/sqlitehandles.h"
#include "contacts/storeerror.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace ferncard {
namespace {

// Through the table, so that the count does not depend on the name indexes.
constexpr char CountSql[] = "SELECT count(*) FROM Data NOT INDEXED";

qint64 countContacts(sqlite3* db, int& rc)
{
    qint64 count = -1;
    rc = readInteger(db, CountSql, count);
    return count;
}

// The book, open read-only, inside a read transaction that holds one snapshot
// of it for as long as this lives.
class Snapshot
{
public:
    explicit Snapshot(const QString& path)
        : m_path(path)
    {
        const BookFileLook look = lookAtBookFile(path);
        switch (look.kind) {
        case BookFileLook::Kind::Missing:
            throw StoreError(StoreFailure::Missing, QStringLiteral("There is no book there."), path);
        case BookFileLook::Kind::NotAFile:
            throw StoreError(StoreFailure::NotABook, QStringLiteral("This is a folder, not a file."), path);
        case BookFileLook::Kind::Unreadable:
            throw StoreError(StoreFailure::ReadOnly, look.reason, path);
        case BookFileLook::Kind::OldEngine:
        case BookFileLook::Kind::NotSqlite:
            throw StoreError(StoreFailure::NotABook, QStringLiteral("The file is not an SQLite database."), path);
        case BookFileLook::Kind::Sqlite:
            break;
        }

        int rc = openBookConnection(path, SQLITE_OPEN_READONLY, m_db);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(m_db.get(), "BEGIN", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            m_contacts = countContacts(m_db.get(), rc); // the first read takes the snapshot
        if (rc == SQLITE_READONLY_ROLLBACK)
            throw StoreError(StoreFailure::Other,
                             QStringLiteral("A save into the book was cut off; open it in Ferncard, or run "
                                            "`fernbook check --repair` on it, before copying it."),
                             path);
        if (rc != SQLITE_OK)
            throw StoreError(storeFailureFor(rc), sqliteMessage(m_db.get(), rc), path);
    }

    ~Snapshot() { release(); }

    // Ends the read transaction, so that saves no longer wait for it, and
    // closes the book.
    void release()
    {
        if (m_db && !sqlite3_get_autocommit(m_db.get()))
            sqlite3_exec(m_db.get(), "COMMIT", nullptr, nullptr, nullptr);
        m_db.reset();
    }

    sqlite3* connection() const { return m_db.get(); }
    qint64 contacts() const { return m_contacts; }

private:
    QString m_path;
    DatabaseHandle m_db;
    qint64 m_contacts = -1;
};

// Where the copy goes: `destination` itself, or a new name in that folder.
QString copyPath(const QString& book, const QString& destination)
{
    const QFileInfo info(destination);
    if (!info.isDir())
        return info.absoluteFilePath();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    return QDir(info.absoluteFilePath())
        .filePath(QFileInfo(book).completeBaseName() + QLatin1Char('-') + stamp + QStringLiteral(".mdb"));
}

// Refuses a destination where anything is already: the file itself, or a
// journal that SQLite would take for the copy's own.
void refuseTaken(const QString& path)
{
    for (const char* suffix : {"-journal", "-wal"})
        if (QFileInfo::exists(path + QLatin1String(suffix)))
            throw StoreError(
                StoreFailure::Other,
                QStringLiteral("A file %1 is already there; it was left alone.").arg(path + QLatin1String(suffix)),
                path);
    if (QFileInfo::exists(path))
        throw StoreError(StoreFailure::Other, QStringLiteral("A file is already there; it was left alone."), path);
}

// Checks the finished copy at `path` on a connection of its own; errors
// name `destination`, where the copy is going.
void verifyCopy(const QString& path, qint64 contacts, const QString& destination)
{
    DatabaseHandle db;
    int rc = openBookConnection(path, SQLITE_OPEN_READONLY, db);
    if (rc != SQLITE_OK)
        throw StoreError(storeFailureFor(rc), sqliteMessage(db.get(), rc), destination);
    const QStringList problems = integrityProblems(db.get());
    if (!problems.isEmpty())
        throw StoreError(StoreFailure::Damaged,
                         QStringLiteral("The copy failed SQLite's integrity check (%1). The book itself may be "
                                        "damaged: run `fernbook check` on it.")
                             .arg(problems.first()),
                         destination);
    const qint64 copied = countContacts(db.get(), rc);
    if (rc != SQLITE_OK || copied != contacts)
        throw StoreError(StoreFailure::Damaged,
                         QStringLiteral("The copy holds %1 contacts, the book %2.").arg(copied).arg(contacts),
                         destination);
}

} // namespace

BookBackup backupBook(const QString& book, const QString& destination)
{
    const QString bookPath = QFileInfo(book).absoluteFilePath();
    BookBackup result;
    result.destination = copyPath(bookPath, destination);

    Snapshot snapshot(bookPath);
    refuseTaken(result.destination);
    // The copy holds the same contacts as the book: no one else may read it
    // who may not read the book.
    NewDatabaseFile copy(result.destination,
                         QFileInfo(bookPath).permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString message;
    const int rc = copy.copyFrom(snapshot.connection(), message);
    if (rc != SQLITE_OK)
        throw StoreError(storeFailureFor(rc), message, result.destination);
    snapshot.release();
    verifyCopy(copy.temporaryPath(), snapshot.contacts(), result.destination);
    bool taken = false;
    if (!copy.publish(result.destination, message, &taken))
        throw StoreError(taken ? StoreFailure::Other : StoreFailure::DiskError,
                         taken ? QStringLiteral("A file is already there; it was left alone.") : message,
                         result.destination);
    result.contacts = snapshot.contacts();
    result.bytes = QFileInfo(result.destination).size();
    return result;
}

} // namespace ferncard
