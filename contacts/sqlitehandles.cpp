#include "contacts/sqlitehandles.h"

#include "contacts/sqlitefailure.h"

#include <sqlite3.h>

namespace ferncard {

void DatabaseCloser::operator()(sqlite3* db) const noexcept
{
    sqlite3_close_v2(db);
}

void StatementFinalizer::operator()(sqlite3_stmt* statement) const noexcept
{
    sqlite3_finalize(statement);
}

QByteArrayView columnBytes(sqlite3_stmt* statement, int column)
{
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    return bytes ? QByteArrayView(bytes, sqlite3_column_bytes(statement, column)) : QByteArrayView();
}

QString columnText(sqlite3_stmt* statement, int column)
{
    return QString::fromUtf8(columnBytes(statement, column));
}

Statement::Statement(sqlite3* db, const char* sql, const QString& path)
    : m_db(db)
    , m_path(path)
{
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    m_handle.reset(raw);
    if (rc != SQLITE_OK)
        fail(rc);
}

void Statement::fail(int code) const
{
    throwSqliteFailure(m_db, code, m_path);
}

void Statement::bindText(int index, QByteArrayView utf8)
{
    // A null view would bind NULL: an empty text stays a text.
    sqlite3_bind_text(m_handle.get(), index, utf8.data() ? utf8.data() : "", int(utf8.size()), SQLITE_STATIC);
}

void Statement::bindBlob(int index, QByteArrayView bytes)
{
    sqlite3_bind_blob(m_handle.get(), index, bytes.data() ? bytes.data() : "", int(bytes.size()), SQLITE_STATIC);
}

void Statement::bindInt(int index, std::int64_t value)
{
    sqlite3_bind_int64(m_handle.get(), index, value);
}

void Statement::bindNull(int index)
{
    sqlite3_bind_null(m_handle.get(), index);
}

void Statement::exec()
{
    const int rc = sqlite3_step(m_handle.get());
    reset();
    if (rc != SQLITE_DONE)
        fail(rc);
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_handle.get());
    if (rc == SQLITE_ROW)
        return true;
    reset();
    if (rc != SQLITE_DONE)
        fail(rc);
    return false;
}

void Statement::reset()
{
    sqlite3_reset(m_handle.get());
    sqlite3_clear_bindings(m_handle.get());
}

WriteTransaction::~WriteTransaction()
{
    // A failed COMMIT (a full disk, say) can leave the transaction open; the
    // rollback then restores the book as it was before begin().
    if (m_open && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void WriteTransaction::begin()
{
    const int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    m_open = rc == SQLITE_OK;
    if (rc != SQLITE_OK)
        throwSqliteFailure(m_db, rc, m_path);
}

void WriteTransaction::commit()
{
    const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throwSqliteFailure(m_db, rc, m_path);
    m_open = false;
}

} // namespace ferncard
