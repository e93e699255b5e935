#pragma once

// Books for the tests of the book's tools: filled ones, damaged ones, and
// ways to tell that a file was left exactly as it was.

#include "testbook.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sqlite3.h>

#include <cstring>

// The executables under test, from the environment CTest sets.
inline QString toolPath(const char* variable)
{
    const QString path = qEnvironmentVariable(variable);
    if (path.isEmpty())
        qFatal("%s is not set; run this test through ctest", variable);
    return path;
}

// Adds `count` contacts in one transaction, with names long enough that each
// name index spreads over many pages.
inline void fillBook(const QString& path, int count)
{
    RawBook book(path);
    QCOMPARE(book.exec("BEGIN"), SQLITE_OK);
    for (int i = 0; i < count; ++i) {
        const int n = (i * 7919) % 10007;
        book.insert({QStringLiteral("Nombre %1 Muñoz").arg(n),
                     QStringLiteral("Apellido %1").arg((i * 104729) % 10007),
                     QStringLiteral("555-%1").arg(i),
                     {},
                     QStringLiteral("Calle %1").arg(i),
                     {}});
    }
    QCOMPARE(book.exec("COMMIT"), SQLITE_OK);
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The rows of `sql` on `db`, each row's columns joined by "|".
inline QStringList queryRows(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    const ferncard::StatementHandle statement(raw);
    QStringList rows;
    while (raw && sqlite3_step(raw) == SQLITE_ROW) {
        QStringList fields;
        for (int column = 0; column < sqlite3_column_count(raw); ++column)
            fields << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, column)),
                                        sqlite3_column_bytes(raw, column));
        rows << fields.join(QLatin1Char('|'));
    }
    return rows;
}

// Every contact's fields in Id order, read through the table alone.
inline QStringList allContacts(const QString& path)
{
    RawBook book(path);
    return queryRows(book.get(),
                     "SELECT Id, Fname, Lname, Phone, Fax, Address, Email FROM Data NOT INDEXED ORDER BY Id");
}

// Overwrites 64 bytes in the middle of a page of the b-tree `name` (the
// table "Data" or an index), as a bad disk sector or a stray write would.
inline void damagePageOf(const QString& path, const char* name)
{
    int page = 0;
    int pageSize = 0;
    {
        RawBook book(path);
        sqlite3_stmt* raw = nullptr;
        sqlite3_prepare_v2(book.get(),
                           "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf' ORDER BY pageno", -1, &raw,
                           nullptr);
        const ferncard::StatementHandle statement(raw);
        QVERIFY(statement);
        sqlite3_bind_text(raw, 1, name, -1, SQLITE_STATIC);
        QList<int> pages;
        while (sqlite3_step(raw) == SQLITE_ROW)
            pages << sqlite3_column_int(raw, 0);
        QVERIFY2(pages.size() >= 3, "the b-tree should span several pages");
        page = pages.at(pages.size() / 2);
        pageSize = book.scalar("PRAGMA page_size").toInt();
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(qint64(page - 1) * pageSize + pageSize / 2));
    QCOMPARE(file.write(QByteArray(64, char(0xA5))), 64);
}

// The names in a folder, to show that nothing was added or left behind.
inline QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs `program` to its end; returns its exit code, its output in `out`.
inline int runProgram(const QString& program, const QStringList& arguments, QString* out = nullptr,
                      QString* err = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return -1;
    if (out)
        *out = QString::fromUtf8(process.readAllStandardOutput());
    if (err)
        *err = QString::fromUtf8(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The contacts of a book that makeFault fills: enough for each index and
// the table to span many pages.
inline constexpr int ContactCount = 3000;

// Faults a book can have, for the check, the repair and the command.
enum class Fault {
    None,
    StaleVersion,     // the book records another collation version
    OtherOrder,       // ... and its name indexes hold another order, as after an ICU upgrade
    DamagedNameIndex, // bytes overwritten in a page of "Fname"
    MissingNameIndex, // "Lname" dropped
    DamagedTable,     // bytes overwritten in a page of "Data"
    CutOffSave,       // a writer died in the middle of a save
    MissingFile,
    TextFile,
    EmptyFile,
    NoDataTable,
    Folder,
};

// Byte order, backwards: an order no version of ICU has.
inline int reverseBytes(void*, int lengthA, const void* a, int lengthB, const void* b)
{
    const int common = std::memcmp(b, a, size_t(lengthA < lengthB ? lengthA : lengthB));
    return common != 0 ? common : lengthB - lengthA;
}

// Gives the book at `path` the fault; returns the contacts as they were
// before it (the ones a repair must bring back).
inline QStringList makeFault(const QString& path, Fault fault)
{
    switch (fault) {
    case Fault::MissingFile:
        return {};
    case Fault::TextFile: {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("Name,Phone\nAna,555\n");
        return {};
    }
    case Fault::EmptyFile:
        QFile(path).open(QIODevice::WriteOnly);
        return {};
    case Fault::Folder:
        QDir().mkpath(path);
        return {};
    case Fault::NoDataTable: {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(raw, "CREATE TABLE Notes (Text)", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        return {};
    }
    default:
        break;
    }
    ferncard::createBook(path);
    fillBook(path, ContactCount);
    const QStringList contacts = allContacts(path);
    switch (fault) {
    case Fault::StaleVersion:
        RawBook(path).exec("PRAGMA user_version = 12345");
        break;
    case Fault::OtherOrder: {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_create_collation_v2(raw, ferncard::NameCollation, SQLITE_UTF8, nullptr, reverseBytes, nullptr);
        sqlite3_exec(raw, "REINDEX Fname; REINDEX Lname; PRAGMA user_version = 12345", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        break;
    }
    case Fault::DamagedNameIndex:
        damagePageOf(path, "Fname");
        break;
    case Fault::MissingNameIndex:
        RawBook(path).exec("DROP INDEX Lname");
        break;
    case Fault::DamagedTable:
        damagePageOf(path, "Data");
        break;
    case Fault::CutOffSave:
        if (runProgram(toolPath("BOOKSAVER"), {QStringLiteral("cut"), path}) != 0)
            qWarning("booksaver cut failed");
        break;
    default:
        break;
    }
    return contacts;
}
