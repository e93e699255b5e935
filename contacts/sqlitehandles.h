#pragma once

// Owning handles over SQLite's connection and statement objects, a prepared
// statement that throws, and a guard for write transactions. The store, the
// book's other tables, the fernbook command, the tests and the benchmarks
// all hold SQLite objects this way.

#include "contacts/coreexport.h"

#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace ferncard {

struct FERNCARD_CORE_EXPORT DatabaseCloser {
    void operator()(sqlite3* db) const noexcept;
};
struct FERNCARD_CORE_EXPORT StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const noexcept;
};

// A column of the statement's current row as the bytes it holds (empty for
// NULL; text as UTF-8), valid until the statement moves; and as text.
QByteArrayView columnBytes(sqlite3_stmt* statement, int column);
QString columnText(sqlite3_stmt* statement, int column);

// Declare a DatabaseHandle before the StatementHandles made on it, so that
// the statements are finalized before the connection closes.
using DatabaseHandle = std::unique_ptr<sqlite3, DatabaseCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// SQL text joined at compile time from literals and constants (such as
// NameCollation), so that a name the program defines once is spelled once.
// Only for the program's own constants: values from outside are bound.
template <std::size_t... Sizes>
constexpr auto sqlText(const char (&... parts)[Sizes])
{
    std::array<char, (Sizes + ...) - sizeof...(Sizes) + 1> text{};
    std::size_t at = 0;
    ((std::copy_n(parts, Sizes - 1, text.begin() + at), at += Sizes - 1), ...);
    return text; // the last element stays '\0'
}

// A statement prepared once on a connection and run many times, its values
// bound by position. Every failure throws StoreError with SQLite's message
// and the book's path (`path`, or the one SQLite opened when that is empty).
class FERNCARD_CORE_EXPORT Statement
{
public:
    Statement() = default;
    Statement(sqlite3* db, const char* sql, const QString& path = {});

    // Whether a statement is there (a default one holds none).
    explicit operator bool() const { return bool(m_handle); }
    sqlite3_stmt* get() const { return m_handle.get(); }

    // Text and bytes are bound without a copy: they must live until the
    // statement has run.
    void bindText(int index, QByteArrayView utf8);
    void bindBlob(int index, QByteArrayView bytes);
    void bindInt(int index, std::int64_t value);
    void bindNull(int index);

    // Runs a statement that returns no rows, then resets it and clears its
    // values.
    void exec();
    // Steps onto the next row: true on a row, false past the last one (the
    // statement is then reset). Read the row with columnBytes and the like.
    bool step();
    // Lets go of the row the statement stands on, and of its values.
    void reset();

private:
    [[noreturn]] void fail(int code) const;

    sqlite3* m_db = nullptr;
    QString m_path;
    StatementHandle m_handle;
};

// One write transaction: begin() takes the book's write lock at once (BEGIN
// IMMEDIATE), so a busy book is found before anything is written; the
// transaction rolls back on destruction unless commit() succeeded. Both
// throw StoreError (with `path`, or the path SQLite opened) when SQLite
// refuses.
class FERNCARD_CORE_EXPORT WriteTransaction
{
public:
    explicit WriteTransaction(sqlite3* db, const QString& path = {})
        : m_db(db)
        , m_path(path)
    {
    }
    ~WriteTransaction();

    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    void begin();
    void commit();

private:
    sqlite3* m_db;
    QString m_path;
    bool m_open = false;
};

} // namespace ferncard
