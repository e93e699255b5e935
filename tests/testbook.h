#pragma once

// A fresh book in a temporary folder for each test, and a second, raw
// connection for looking at (or tampering with) the file behind the program.

#include "contacts/bookfile.h"
#include "contacts/collation.h"
#include "contacts/contactrecord.h"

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
    explicit RawBook(const QString& path)
    {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        m_db.reset(raw);
        ferncard::registerNameCollation(raw);
    }

    sqlite3* get() const { return m_db.get(); }

    // Runs SQL that takes no values; returns the SQLite result code.
    int exec(const char* sql) const { return sqlite3_exec(m_db.get(), sql, nullptr, nullptr, nullptr); }

    // The first column of the first row of `sql` as text ("" without a row).
    QString scalar(const char* sql) const
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db.get(), sql, -1, &statement, nullptr);
        QString value;
        if (statement && sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return value;
    }

    // Adds a row with bound values; returns its Id.
    qint64 insert(const ferncard::ContactRecord& r) const
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db.get(),
                           "INSERT INTO Data (Fname, Lname, Phone, Fax, Address, Email) VALUES (?, ?, ?, ?, ?, ?)", -1,
                           &statement, nullptr);
        const QByteArray values[] = {r.Fname.toUtf8(), r.Lname.toUtf8(),   r.Phone.toUtf8(),
                                     r.Fax.toUtf8(),   r.Address.toUtf8(), r.Email.toUtf8()};
        for (int i = 0; i < 6; ++i)
            sqlite3_bind_text(statement, i + 1, values[i].constData(), int(values[i].size()), SQLITE_TRANSIENT);
        sqlite3_step(statement);
        sqlite3_finalize(statement);
        return sqlite3_last_insert_rowid(m_db.get());
    }

private:
    struct Close {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    std::unique_ptr<sqlite3, Close> m_db;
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
