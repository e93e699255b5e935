#pragma once

// A fresh book in a temporary folder for each test, a second, raw connection
// for looking at (or tampering with) the file behind the program, and the bad
// books a user can end up with.

#include "contacts/bookfile.h"
#include "contacts/collation.h"
#include "contacts/contactrecord.h"
#include "contacts/sqlitehandles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>

struct TestBook {
    QTemporaryDir dir;
    QString path;

    TestBook()
        : path(dir.filePath(QStringLiteral("fernbook.mdb")))
    {
        ferncard::createBook(path);
    }
};

// A plain SQLite connection with the program's collation registered.
class RawBook
{
public:
    explicit RawBook(const QString& path, int flags = SQLITE_OPEN_READWRITE)
    {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
        m_db.reset(raw);
        ferncard::registerNameCollation(raw);
    }

    sqlite3* get() const { return m_db.get(); }

    // Runs SQL that takes no values; returns the SQLite result code.
    int exec(const char* sql) const { return sqlite3_exec(m_db.get(), sql, nullptr, nullptr, nullptr); }

    // A statement on this connection; empty when `sql` does not compile.
    ferncard::StatementHandle prepare(const char* sql) const
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db.get(), sql, -1, &statement, nullptr);
        return ferncard::StatementHandle(statement);
    }

    // Column `column` of the row `statement` stands on, as text.
    static QString text(sqlite3_stmt* statement, int column)
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                 sqlite3_column_bytes(statement, column));
    }

    // The first column of the first row of `sql` as text ("" without a row).
    QString scalar(const char* sql) const
    {
        const ferncard::StatementHandle statement = prepare(sql);
        if (statement && sqlite3_step(statement.get()) == SQLITE_ROW)
            return text(statement.get(), 0);
        return {};
    }

    // Adds a row with bound values; returns its Id.
    qint64 insert(const ferncard::ContactRecord& r) const
    {
        const ferncard::StatementHandle statement =
            prepare("INSERT INTO Data (Fname, Lname, Phone, Fax, Address, Email) VALUES (?, ?, ?, ?, ?, ?)");
        const QByteArray values[] = {r.Fname.toUtf8(), r.Lname.toUtf8(),   r.Phone.toUtf8(),
                                     r.Fax.toUtf8(),   r.Address.toUtf8(), r.Email.toUtf8()};
        for (int i = 0; i < 6; ++i)
            sqlite3_bind_text(statement.get(), i + 1, values[i].constData(), int(values[i].size()), SQLITE_TRANSIENT);
        sqlite3_step(statement.get());
        return sqlite3_last_insert_rowid(m_db.get());
    }

private:
    ferncard::DatabaseHandle m_db;
};

inline QByteArray fileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

inline ferncard::ContactRecord contact(const QString& first, const QString& last, const QString& phone = {})
{
    return ferncard::ContactRecord{first, last, phone, {}, {}, {}};
}

// Adds `contacts` contacts ("Name0 Núñez 0" and on, each with a long
// address) in one transaction.
inline void addSampleContacts(const QString& path, int contacts)
{
    RawBook raw(path);
    raw.exec("BEGIN");
    for (int i = 0; i < contacts; ++i)
        raw.insert({QStringLiteral("Name%1").arg(i),
                    QStringLiteral("Núñez %1").arg(i),
                    QStringLiteral("555 %1").arg(i),
                    {},
                    QStringLiteral("Calle %1\nMadrid").arg(i).repeated(8),
                    QStringLiteral("n%1@example.es").arg(i)});
    raw.exec("COMMIT");
}

// Where a stray write lands in a page: in its middle (the texts and keys of
// some entries), or over its header (the page can no longer be read at all).
enum class PagePart { Middle, Header };

// Overwrites 512 bytes of the middle leaf page of the table or index `name`
// ("Data", "Fname", "Lname"), as a failing disk or a stray write would.
// Returns false when the book has no such page.
inline bool damagePage(const QString& path, const QString& name, PagePart part = PagePart::Middle)
{
    qint64 page = 0;
    qint64 pageSize = 0;
    {
        RawBook raw(path);
        pageSize = raw.scalar("PRAGMA page_size").toLongLong();
        const ferncard::StatementHandle leaves =
            raw.prepare("SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf' ORDER BY pageno");
        const QByteArray name8 = name.toUtf8();
        sqlite3_bind_text(leaves.get(), 1, name8.constData(), int(name8.size()), SQLITE_TRANSIENT);
        QList<qint64> pages;
        while (leaves && sqlite3_step(leaves.get()) == SQLITE_ROW)
            pages << sqlite3_column_int64(leaves.get(), 0);
        if (pages.isEmpty() || pageSize < 1024)
            return false;
        page = pages.at(pages.size() / 2);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 offset = (page - 1) * pageSize + (part == PagePart::Middle ? pageSize / 2 - 256 : 0);
    return file.seek(offset) && file.write(QByteArray(512, '\xa5')) == 512;
}

// Every kind of file in the book's place that the program must refuse.
enum class BadBook {
    Missing,
    Empty,
    Text,
    JetEngine,
    AceEngine,
    NoDataTable,
    DataLacksField,
    NoNameIndexes,
    Truncated,
    Folder,
    Locked,
};

// Puts a bad book of `kind` at `path`. For Locked, the returned connection
// holds the book's write lock until it is destroyed; otherwise it is empty.
inline std::unique_ptr<RawBook> makeBadBook(BadBook kind, const QString& path)
{
    auto write = [&](const QByteArray& bytes) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    };
    // A book of the previous database engine starts with these bytes.
    auto oldEngine = [](const char* signature) {
        QByteArray bytes("\x00\x01\x00\x00", 4);
        bytes += signature;
        bytes.resize(4096, '\0');
        return bytes;
    };
    auto database = [&](const char* sql) { RawBook(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).exec(sql); };

    switch (kind) {
    case BadBook::Missing:
        break;
    case BadBook::Empty:
        write({});
        break;
    case BadBook::Text:
        write("Fname;Lname;Phone\nAna;Ruiz;555 0101\nJohn;Smith;555 0202\n");
        break;
    case BadBook::JetEngine:
        write(oldEngine("Standard Jet DB"));
        break;
    case BadBook::AceEngine:
        write(oldEngine("Standard ACE DB"));
        break;
    case BadBook::NoDataTable:
        database("CREATE TABLE Contacts (Id INTEGER PRIMARY KEY, Name TEXT);"
                 "INSERT INTO Contacts (Name) VALUES ('Ana Ruiz');");
        break;
    case BadBook::DataLacksField:
        database("CREATE TABLE Data (Id INTEGER PRIMARY KEY, Fname, Lname, Phone, Fax, Address);"
                 "CREATE INDEX Fname ON Data (Fname, Lname); CREATE INDEX Lname ON Data (Lname, Fname);"
                 "INSERT INTO Data (Fname, Lname) VALUES ('Ana', 'Ruiz');");
        break;
    case BadBook::NoNameIndexes:
        database("CREATE TABLE Data (Id INTEGER PRIMARY KEY, Fname, Lname, Phone, Fax, Address, Email)");
        break;
    case BadBook::Truncated: {
        // A copy cut short: the header is sound, the later pages are gone.
        ferncard::createBook(path);
        addSampleContacts(path, 400);
        QFile file(path);
        file.resize(file.size() / 2);
        break;
    }
    case BadBook::Folder:
        QDir().mkdir(path);
        break;
    case BadBook::Locked: {
        ferncard::createBook(path);
        addSampleContacts(path, 3);
        auto locker = std::make_unique<RawBook>(path);
        locker->exec("BEGIN EXCLUSIVE");
        return locker;
    }
    }
    return nullptr;
}
