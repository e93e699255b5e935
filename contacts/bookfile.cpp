#include "contacts/bookfile.h"

#include "contacts/bookconnection.h"
#include "contacts/collation.h"
#include "contacts/sqlitefailure.h"
#include "contacts/sqlitehandles.h"
#include "contacts/storeerror.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace ferncard {
namespace {

constexpr char DataTableSql[] = "CREATE TABLE Data ("
                                "Id INTEGER CONSTRAINT PrimaryKey PRIMARY KEY AUTOINCREMENT, "
                                "Fname TEXT NOT NULL DEFAULT '', "
                                "Lname TEXT NOT NULL DEFAULT '', "
                                "Phone TEXT NOT NULL DEFAULT '', "
                                "Fax TEXT NOT NULL DEFAULT '', "
                                "Address TEXT NOT NULL DEFAULT '', "
                                "Email TEXT NOT NULL DEFAULT '')";
constexpr auto NameIndexesSql =
    sqlText("CREATE INDEX Fname ON Data (Fname COLLATE ", NameCollation, ", Lname COLLATE ", NameCollation,
            "); CREATE INDEX Lname ON Data (Lname COLLATE ", NameCollation, ", Fname COLLATE ", NameCollation, ");");

// Removes the half-made file when the book could not be made whole. The
// file is ours: createBook made it a moment before.
class HalfMadeFile
{
public:
    explicit HalfMadeFile(const QString& path)
        : m_path(path)
    {
    }
    ~HalfMadeFile()
    {
        if (!m_kept)
            QFile::remove(m_path);
    }
    void keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

} // namespace

const char* nameIndexesSql()
{
    return NameIndexesSql.data();
}

BookFileLook lookAtBookFile(const QString& path)
{
    using Kind = BookFileLook::Kind;
    const QFileInfo info(path);
    if (!info.exists())
        return {Kind::Missing, {}};
    if (!info.isFile())
        return {Kind::NotAFile, {}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {Kind::Unreadable, file.errorString()};
    const QByteArray head = file.read(100);
    if (head.size() > 4 && (head.mid(4).startsWith("Standard Jet DB") || head.mid(4).startsWith("Standard ACE DB")))
        return {Kind::OldEngine, {}};
    if (!head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return {Kind::NotSqlite, {}};
    return {Kind::Sqlite, {}};
}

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
    // Declared before the connection, so removed after it has closed.
    HalfMadeFile halfMade(fullPath);

    sqlite3* raw = nullptr;
    const QByteArray nativePath = QFile::encodeName(fullPath);
    int rc = sqlite3_open_v2(nativePath.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    DatabaseHandle db(raw);
    if (rc == SQLITE_OK)
        rc = registerNameCollation(raw);
    if (rc == SQLITE_OK)
        rc = setDurableWrites(raw);
    // PRAGMA takes no bound values; both numbers are the program's own.
    const QByteArray marks = QByteArrayLiteral("PRAGMA application_id = ") + QByteArray::number(BookApplicationId)
                             + QByteArrayLiteral("; PRAGMA user_version = ")
                             + QByteArray::number(nameCollationVersion());
    // Any refusal is told as the book not being made, with SQLite's words.
    try {
        if (rc != SQLITE_OK)
            throwSqliteFailure(raw, rc, fullPath);
        WriteTransaction transaction(raw, fullPath);
        transaction.begin();
        for (const char* sql : {marks.constData(), DataTableSql, NameIndexesSql.data()})
            if ((rc = sqlite3_exec(raw, sql, nullptr, nullptr, nullptr)) != SQLITE_OK)
                throwSqliteFailure(raw, rc, fullPath);
        transaction.commit();
    } catch (const StoreError& error) {
        throw StoreError(StoreFailure::Other, error.detail(), fullPath);
    }
    halfMade.keep();
}

} // namespace ferncard
