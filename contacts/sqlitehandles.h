#pragma once

// Owning handles over SQLite's connection and statement objects, and a guard
// for write transactions. The store, the book's other tables, the fernbook
// command, the tests and the benchmarks all hold SQLite objects this way.

#include "contacts/coreexport.h"

#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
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

// One write transaction: begin() takes the book's write lock at once (BEGIN
// IMMEDIATE), so a busy book is found before anything is written; the
// transaction rolls back on destruction unless commit() succeeded. Both
// return an SQLite result code for the caller's own error handling.
class FERNCARD_CORE_EXPORT WriteTransaction
{
public:
    explicit WriteTransaction(sqlite3* db)
        : m_db(db)
    {
    }
    ~WriteTransaction();

    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    int begin();
    int commit();

private:
    sqlite3* m_db;
    bool m_open = false;
};

} // namespace ferncard
