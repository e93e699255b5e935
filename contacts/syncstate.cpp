#include "contacts/syncstate.h"

#include "contacts/sqlitefailure.h"
#include "contacts/sqlitehandles.h"

#include <sqlite3.h>

namespace ferncard {
namespace {

constexpr char CreateSql[] = "CREATE TABLE IF NOT EXISTS SyncAccount (\n"
                             "    Id INTEGER PRIMARY KEY CHECK (Id = 1),\n"
                             "    Server TEXT NOT NULL,\n"
                             "    UserName TEXT NOT NULL,\n"
                             "    Collection TEXT NOT NULL,\n"
                             "    SyncToken TEXT NOT NULL DEFAULT '',\n"
                             "    AddressBook TEXT NOT NULL DEFAULT '',\n"
                             "    LastSync TEXT NOT NULL DEFAULT ''\n"
                             ");\n"
                             "CREATE TABLE IF NOT EXISTS SyncItems (\n"
                             "    ContactId INTEGER PRIMARY KEY,\n"
                             "    Href TEXT NOT NULL UNIQUE,\n"
                             "    Uid TEXT NOT NULL,\n"
                             "    ETag TEXT NOT NULL DEFAULT '',\n"
                             "    Agreed INTEGER NOT NULL,\n"
                             "    Fname TEXT NOT NULL,\n"
                             "    Lname TEXT NOT NULL,\n"
                             "    Phone TEXT NOT NULL,\n"
                             "    Fax TEXT NOT NULL,\n"
                             "    Address TEXT NOT NULL,\n"
                             "    Email TEXT NOT NULL\n"
                             ");";
constexpr char ExistsSql[] = "SELECT count(*) FROM sqlite_schema WHERE type = 'table' "
                             "AND name IN ('SyncAccount', 'SyncItems')";
// Books that synchronized before the address book's name and the last sync
// were kept have "SyncAccount" without those columns: read as empty, and
// added (upgrade) with the next write.
constexpr char CurrentSql[] = "SELECT count(*) FROM pragma_table_info('SyncAccount') "
                              "WHERE name IN ('AddressBook', 'LastSync')";
constexpr char UpgradeSql[] = "ALTER TABLE SyncAccount ADD COLUMN AddressBook TEXT NOT NULL DEFAULT '';\n"
                              "ALTER TABLE SyncAccount ADD COLUMN LastSync TEXT NOT NULL DEFAULT '';";
constexpr char AccountSql[] =
    "SELECT Server, UserName, Collection, SyncToken, AddressBook, LastSync FROM SyncAccount WHERE Id = 1";
constexpr char OldAccountSql[] = "SELECT Server, UserName, Collection, SyncToken FROM SyncAccount WHERE Id = 1";
constexpr char SetAccountSql[] = "INSERT OR REPLACE INTO SyncAccount "
                                 "(Id, Server, UserName, Collection, SyncToken, AddressBook, LastSync) "
                                 "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6)";
constexpr char SetTokenSql[] = "UPDATE SyncAccount SET SyncToken = ?1 WHERE Id = 1";
constexpr char SetLastSyncSql[] = "UPDATE SyncAccount SET LastSync = ?1 WHERE Id = 1";
constexpr char ForgetSql[] = "DELETE FROM SyncAccount; DELETE FROM SyncItems;";
constexpr char ItemsSql[] = "SELECT ContactId, Href, Uid, ETag, Agreed, Fname, Lname, Phone, Fax, Address, Email "
                            "FROM SyncItems ORDER BY ContactId";
// REPLACE drops the contact's earlier item and any item at the same href.
constexpr char PutItemSql[] = "INSERT OR REPLACE INTO SyncItems (ContactId, Href, Uid, ETag, Agreed, "
                              "Fname, Lname, Phone, Fax, Address, Email) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr char RemoveItemSql[] = "DELETE FROM SyncItems WHERE ContactId = ?1";
constexpr char ContactExistsSql[] = "SELECT 1 FROM Data WHERE Id = ?1";

} // namespace

SyncState::SyncState(sqlite3* db)
    : m_db(db)
{
}

SyncState::~SyncState() = default;

// Prepared on first use: the tables may be made only by an earlier call.
Statement& SyncState::prepared(Statement& statement, const char* sql)
{
    if (!statement)
        statement = Statement(m_db, sql);
    return statement;
}

bool SyncState::exists()
{
    if (m_exists)
        return true;
    Statement statement(m_db, ExistsSql);
    m_exists = statement.step() && sqlite3_column_int(statement.get(), 0) == 2;
    return m_exists;
}

void SyncState::createTables()
{
    if (exists())
        return;
    const int rc = sqlite3_exec(m_db, CreateSql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throwSqliteFailure(m_db, rc);
    m_exists = true;
}

bool SyncState::isCurrent()
{
    if (!m_current) {
        Statement statement(m_db, CurrentSql);
        m_current = statement.step() && sqlite3_column_int(statement.get(), 0) == 2;
    }
    return m_current;
}

void SyncState::upgrade()
{
    createTables();
    if (isCurrent())
        return;
    const int rc = sqlite3_exec(m_db, UpgradeSql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throwSqliteFailure(m_db, rc);
    m_current = true;
    m_account = Statement(); // prepared for the columns as they were
}

std::optional<SyncAccount> SyncState::account()
{
    if (!exists())
        return std::nullopt;
    const bool current = isCurrent();
    Statement& statement = prepared(m_account, current ? AccountSql : OldAccountSql);
    if (!statement.step())
        return std::nullopt;
    sqlite3_stmt* row = statement.get();
    SyncAccount account{columnText(row, 0), columnText(row, 1), columnText(row, 2), columnText(row, 3), {}, {}};
    if (current) {
        account.name = columnText(row, 4);
        account.lastSync = QDateTime::fromString(columnText(row, 5), Qt::ISODate);
    }
    statement.reset();
    return account;
}

void SyncState::setAccount(const SyncAccount& account)
{
    upgrade();
    Statement& statement = prepared(m_setAccount, SetAccountSql);
    const QByteArray texts[] = {account.server.toUtf8(),
                                account.user.toUtf8(),
                                account.collection.toUtf8(),
                                account.token.toUtf8(),
                                account.name.toUtf8(),
                                account.lastSync.isValid() ? account.lastSync.toUTC().toString(Qt::ISODate).toUtf8()
                                                           : QByteArray()};
    for (int i = 0; i < 6; ++i)
        statement.bindText(i + 1, texts[i]);
    statement.exec();
}

void SyncState::setLastSync(const QDateTime& when)
{
    upgrade();
    Statement& statement = prepared(m_setLastSync, SetLastSyncSql);
    const QByteArray text = when.toUTC().toString(Qt::ISODate).toUtf8();
    statement.bindText(1, text);
    statement.exec();
}

void SyncState::forget()
{
    if (!exists())
        return;
    const int rc = sqlite3_exec(m_db, ForgetSql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throwSqliteFailure(m_db, rc);
}

void SyncState::setToken(const QString& token)
{
    Statement& statement = prepared(m_setToken, SetTokenSql);
    const QByteArray text = token.toUtf8();
    statement.bindText(1, text);
    statement.exec();
}

std::vector<SyncItem> SyncState::items()
{
    std::vector<SyncItem> items;
    if (!exists())
        return items;
    Statement& statement = prepared(m_items, ItemsSql);
    sqlite3_stmt* s = statement.get();
    while (statement.step()) {
        SyncItem item;
        item.contactId = sqlite3_column_int(s, 0);
        item.href = columnText(s, 1);
        item.uid = columnBytes(s, 2).toByteArray();
        item.etag = columnBytes(s, 3).toByteArray();
        item.isAgreed = sqlite3_column_int(s, 4) != 0;
        item.agreed = ContactRecord{columnText(s, 5), columnText(s, 6), columnText(s, 7),
                                    columnText(s, 8), columnText(s, 9), columnText(s, 10)};
        items.push_back(std::move(item));
    }
    return items;
}

void SyncState::putItem(const SyncItem& item)
{
    createTables();
    Statement& statement = prepared(m_putItem, PutItemSql);
    const ContactRecord& r = item.agreed;
    const QByteArray texts[] = {item.href.toUtf8(), item.uid,           item.etag,
                                r.Fname.toUtf8(),   r.Lname.toUtf8(),   r.Phone.toUtf8(),
                                r.Fax.toUtf8(),     r.Address.toUtf8(), r.Email.toUtf8()};
    statement.bindInt(1, item.contactId);
    statement.bindText(2, texts[0]);
    statement.bindText(3, texts[1]);
    statement.bindText(4, texts[2]);
    statement.bindInt(5, item.isAgreed ? 1 : 0);
    for (int i = 3; i < 9; ++i)
        statement.bindText(i + 3, texts[i]);
    statement.exec();
}

void SyncState::removeItem(std::int32_t contactId)
{
    if (!exists())
        return;
    Statement& statement = prepared(m_removeItem, RemoveItemSql);
    statement.bindInt(1, contactId);
    statement.exec();
}

bool SyncState::contactExists(std::int32_t id)
{
    Statement& statement = prepared(m_contactExists, ContactExistsSql);
    statement.bindInt(1, id);
    const bool found = statement.step();
    if (found)
        statement.reset();
    return found;
}

} // namespace ferncard
