#include "contacts/contactscan.h"

#include "contacts/contactstore.h"
#include "contacts/keptcards.h"
#include "contacts/sqlitefailure.h"
#include "contacts/sqlitehandles.h"

#include <sqlite3.h>

namespace ferncard {
namespace {

constexpr char WithCardsSql[] = "SELECT Data.Id, Fname, Lname, Phone, Fax, Address, Email, Uid, Card, Language, Fields "
                                "FROM Data LEFT JOIN Cards ON Cards.Id = Data.Id ORDER BY Data.Id";
// A table made before the fingerprints were kept has no Fields column.
constexpr char WithCardsNoFieldsSql[] =
    "SELECT Data.Id, Fname, Lname, Phone, Fax, Address, Email, Uid, Card, Language, "
    "NULL FROM Data LEFT JOIN Cards ON Cards.Id = Data.Id ORDER BY Data.Id";
constexpr char WithoutCardsSql[] = "SELECT Id, Fname, Lname, Phone, Fax, Address, Email FROM Data ORDER BY Id";

} // namespace

ContactScan::ContactScan(ContactStore& store)
    : m_db(store.connection())
{
    m_withCards = KeptCards(m_db).exists();
    const char* sql = !m_withCards                       ? WithoutCardsSql
                      : KeptCards::hasFieldsColumn(m_db) ? WithCardsSql
                                                         : WithCardsNoFieldsSql;
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql, -1, &raw, nullptr);
    m_rows.reset(raw);
    if (rc != SQLITE_OK)
        throwSqliteFailure(m_db, rc);
}

ContactScan::~ContactScan() = default;

int ContactScan::count()
{
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "SELECT count(*) FROM Data", -1, &raw, nullptr);
    StatementHandle statement(raw);
    if (rc != SQLITE_OK || (rc = sqlite3_step(raw)) != SQLITE_ROW)
        throwSqliteFailure(m_db, rc);
    return sqlite3_column_int(raw, 0);
}

bool ContactScan::next()
{
    const int rc = sqlite3_step(m_rows.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        throwSqliteFailure(m_db, rc);
    return false;
}

std::int32_t ContactScan::id() const
{
    return sqlite3_column_int(m_rows.get(), 0);
}

ContactRecord ContactScan::record() const
{
    sqlite3_stmt* row = m_rows.get();
    return ContactRecord{columnText(row, 1), columnText(row, 2), columnText(row, 3),
                         columnText(row, 4), columnText(row, 5), columnText(row, 6)};
}

QByteArrayView ContactScan::uid() const
{
    return m_withCards ? columnBytes(m_rows.get(), 7) : QByteArrayView();
}

bool ContactScan::hasKeptRow() const
{
    return m_withCards && sqlite3_column_type(m_rows.get(), 7) != SQLITE_NULL;
}

QByteArrayView ContactScan::card() const
{
    return m_withCards ? columnBytes(m_rows.get(), 8) : QByteArrayView();
}

std::int16_t ContactScan::language() const
{
    return m_withCards ? std::int16_t(sqlite3_column_int(m_rows.get(), 9)) : 0;
}

std::optional<std::int64_t> ContactScan::keptFields() const
{
    if (!m_withCards || sqlite3_column_type(m_rows.get(), 10) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(m_rows.get(), 10);
}

std::array<QByteArrayView, 6> ContactScan::utf8() const
{
    std::array<QByteArrayView, 6> texts;
    for (int i = 0; i < 6; ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_rows.get(), i + 1));
        texts[std::size_t(i)] =
            text ? QByteArrayView(text, sqlite3_column_bytes(m_rows.get(), i + 1)) : QByteArrayView();
    }
    return texts;
}

} // namespace ferncard
