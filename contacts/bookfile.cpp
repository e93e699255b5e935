#include "contacts/bookfile.h"

#include "contacts/bookconnection.h"
#include "contacts/collation.h"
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
    WriteTransaction transaction(raw);
    if (rc == SQLITE_OK)
        rc = transaction.begin();
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(raw, marks.constData(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(raw, DataTableSql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(raw, NameIndexesSql.data(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = transaction.commit();
    if (rc != SQLITE_OK) {
        const QString detail = QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        throw StoreError(StoreFailure::Other, detail, fullPath);
    }
    halfMade.keep();
}

} // namespace ferncard
