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
                             "    SyncToken TEXT NOT NULL DEFAULT ''\n"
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
constexpr char AccountSql[] = "SELECT Server, UserName, Collection, SyncToken FROM SyncAccount WHERE Id = 1";
constexpr char SetAccountSql[] = "INSERT OR REPLACE INTO SyncAccount (Id, Server, UserName, Collection, SyncToken) "
                                 "VALUES (1, ?1, ?2, ?3, ?4)";
constexpr char SetTokenSql[] = "UPDATE SyncAccount SET SyncToken = ?1 WHERE Id = 1";
constexpr char ItemsSql[] = "SELECT ContactId, Href, Uid, ETag, Agreed, Fname, Lname, Phone, Fax, Address, Email "
                            "FROM SyncItems ORDER BY ContactId";
// REPLACE drops the contact's earlier item and any item at the same href.
constexpr char PutItemSql[] = "INSERT OR REPLACE INTO SyncItems (ContactId, Href, Uid, ETag, Agreed, "
                              "Fname, Lname, Phone, Fax, Address, Email) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr char RemoveItemSql[] = "DELETE FROM SyncItems WHERE ContactId = ?1";
constexpr char ContactExistsSql[] = "SELECT 1 FROM Data WHERE Id = ?1";

// Binds `text` to parameter `index`; the bytes must live until the step.
void bindText(sqlite3_stmt* statement, int index, const QByteArray& text)
{
    sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_STATIC);
}

} // namespace

SyncState::SyncState(sqlite3* db)
    : m_db(db)
{
}

SyncState::~SyncState() = default;

void SyncState::fail(int code) const
{
    throwSqliteFailure(m_db, code);
}

StatementHandle SyncState::prepare(const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql, -1, &raw, nullptr);
    StatementHandle statement(raw);
    if (rc != SQLITE_OK)
        fail(rc);
    return statement;
}

void SyncState::run(sqlite3_stmt* statement)
{
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE)
        fail(rc);
}

bool SyncState::exists()
{
    if (m_exists)
        return true;
    StatementHandle statement = prepare(ExistsSql);
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW)
        fail(rc);
    m_exists = sqlite3_column_int(statement.get(), 0) == 2;
    return m_exists;
}

void SyncState::createTables()
{
    if (exists())
        return;
    const int rc = sqlite3_exec(m_db, CreateSql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    m_exists = true;
}

std::optional<SyncAccount> SyncState::account()
{
    if (!exists())
        return std::nullopt;
    StatementHandle statement = prepare(AccountSql);
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        fail(rc);
    return SyncAccount{columnText(statement.get(), 0), columnText(statement.get(), 1), columnText(statement.get(), 2),
                       columnText(statement.get(), 3)};
}

void SyncState::setAccount(const SyncAccount& account)
{
    createTables();
    StatementHandle statement = prepare(SetAccountSql);
    const QByteArray texts[] = {account.server.toUtf8(), account.user.toUtf8(), account.collection.toUtf8(),
                                account.token.toUtf8()};
    for (int i = 0; i < 4; ++i)
        bindText(statement.get(), i + 1, texts[i]);
    run(statement.get());
}

void SyncState::setToken(const QString& token)
{
    StatementHandle statement = prepare(SetTokenSql);
    const QByteArray text = token.toUtf8();
    bindText(statement.get(), 1, text);
    run(statement.get());
}

std::vector<SyncItem> SyncState::items()
{
    std::vector<SyncItem> items;
    if (!exists())
        return items;
    StatementHandle statement = prepare(ItemsSql);
    sqlite3_stmt* s = statement.get();
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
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
    if (rc != SQLITE_DONE)
        fail(rc);
    return items;
}

void SyncState::putItem(const SyncItem& item)
{
    createTables();
    StatementHandle statement = prepare(PutItemSql);
    sqlite3_stmt* s = statement.get();
    const ContactRecord& r = item.agreed;
    const QByteArray texts[] = {item.href.toUtf8(), item.uid,           item.etag,
                                r.Fname.toUtf8(),   r.Lname.toUtf8(),   r.Phone.toUtf8(),
                                r.Fax.toUtf8(),     r.Address.toUtf8(), r.Email.toUtf8()};
    sqlite3_bind_int(s, 1, item.contactId);
    bindText(s, 2, texts[0]);
    bindText(s, 3, texts[1]);
    bindText(s, 4, texts[2]);
    sqlite3_bind_int(s, 5, item.isAgreed ? 1 : 0);
    for (int i = 3; i < 9; ++i)
        bindText(s, i + 3, texts[i]);
    run(s);
}

void SyncState::removeItem(std::int32_t contactId)
{
    if (!exists())
        return;
    StatementHandle statement = prepare(RemoveItemSql);
    sqlite3_bind_int(statement.get(), 1, contactId);
    run(statement.get());
}

bool SyncState::contactExists(std::int32_t id)
{
    StatementHandle statement = prepare(ContactExistsSql);
    sqlite3_bind_int(statement.get(), 1, id);
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(rc);
    return rc == SQLITE_ROW;
}

} // namespace ferncard
