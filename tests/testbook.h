#pragma once

// A fresh book in a temporary folder for each test, and a second, raw
// connection for looking at (or tampering with) the file behind the program.

#include "contacts/bookfile.h"
#include "contacts/collation.h"
#include "contacts/contactrecord.h"
#include "contacts/sqlitehandles.h"

#include <QCryptographicHash>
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
