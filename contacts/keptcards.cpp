#include "contacts/keptcards.h"

#include "contacts/sqlitefailure.h"
#include "contacts/sqlitehandles.h"

#include <QUuid>

#include <sqlite3.h>

#include <cstring>
#include <vector>

namespace ferncard {
namespace {

constexpr char CreateSql[] = "CREATE TABLE IF NOT EXISTS Cards (\n"
                             "    Id INTEGER PRIMARY KEY,\n"
                             "    Uid TEXT NOT NULL UNIQUE,\n"
                             "    Card BLOB,\n"
                             "    Language INTEGER,\n"
                             "    Fields INTEGER\n"
                             ")";
constexpr char ExistsSql[] = "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'Cards'";
constexpr char IdForUidSql[] = "SELECT Id FROM Cards WHERE Uid = ?1";
constexpr char FindSql[] = "SELECT Uid, Card, Language, Fields FROM Cards WHERE Id = ?1";
constexpr char FindWithoutFieldsSql[] = "SELECT Uid, Card, Language, NULL FROM Cards WHERE Id = ?1";
// REPLACE drops both the contact's earlier row and another row holding the
// same UID (left behind when another tool removed that contact).
constexpr char StoreSql[] =
    "INSERT OR REPLACE INTO Cards (Id, Uid, Card, Language, Fields) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr char RemoveSql[] = "DELETE FROM Cards WHERE Id = ?1";
constexpr char NewUidSql[] = "INSERT OR IGNORE INTO Cards (Id, Uid) VALUES (?1, ?2)";

} // namespace

struct KeptCards::Statements {
    StatementHandle idForUid, find, store, remove, newUid;
};

KeptCards::KeptCards(sqlite3* db)
    : m_db(db)
{
}

KeptCards::~KeptCards() = default;

void KeptCards::fail(int code) const
{
    throwSqliteFailure(m_db, code);
}

bool KeptCards::exists()
{
    if (m_exists)
        return true;
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(m_db, ExistsSql, -1, &raw, nullptr);
    StatementHandle statement(raw);
    if (rc != SQLITE_OK)
        fail(rc);
    rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(rc);
    m_exists = rc == SQLITE_ROW;
    return m_exists;
}

void KeptCards::createTable()
{
    if (m_ready)
        return;
    if (!exists()) {
        const int rc = sqlite3_exec(m_db, CreateSql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
        m_exists = true;
    } else if (!hasFieldsColumn(m_db)) {
        // A table made before the fingerprints were kept gets their column.
        const int rc = sqlite3_exec(m_db, "ALTER TABLE Cards ADD COLUMN Fields INTEGER", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
    }
    m_ready = true;
}

bool KeptCards::hasFieldsColumn(sqlite3* db)
{
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_table_info('Cards') WHERE name = 'Fields'", -1, &raw, nullptr);
    StatementHandle statement(raw);
    return raw && sqlite3_step(raw) == SQLITE_ROW;
}

void KeptCards::prepareStatements()
{
    if (m_statements)
        return;
    auto statements = std::make_unique<Statements>();
    // A table made before the fingerprints were kept reads none; the first
    // write adds their column (createTable), and the statement that writes
    // them is made after that.
    const bool fields = hasFieldsColumn(m_db);
    const std::pair<StatementHandle*, const char*> all[] = {
        {&statements->idForUid, IdForUidSql},
        {&statements->find, fields ? FindSql : FindWithoutFieldsSql},
        {&statements->remove, RemoveSql},
    };
    for (const auto& [handle, sql] : all)
        prepareOne(*handle, sql);
    m_statements = std::move(statements);
}

void KeptCards::prepareOne(StatementHandle& handle, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    handle.reset(raw);
    if (rc != SQLITE_OK)
        fail(rc);
}

std::optional<std::int32_t> KeptCards::idForUid(QByteArrayView uid)
{
    if (!exists())
        return std::nullopt;
    prepareStatements();
    sqlite3_stmt* statement = m_statements->idForUid.get();
    sqlite3_bind_text(statement, 1, uid.data(), int(uid.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(statement);
    std::optional<std::int32_t> id;
    if (rc == SQLITE_ROW)
        id = sqlite3_column_int(statement, 0);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(rc);
    return id;
}

std::optional<KeptCard> KeptCards::find(std::int32_t id)
{
    if (!exists())
        return std::nullopt;
    prepareStatements();
    sqlite3_stmt* statement = m_statements->find.get();
    sqlite3_bind_int(statement, 1, id);
    const int rc = sqlite3_step(statement);
    std::optional<KeptCard> found;
    if (rc == SQLITE_ROW) {
        KeptCard card;
        card.id = id;
        card.uid = columnBytes(statement, 0).toByteArray();
        card.card = columnBytes(statement, 1).toByteArray();
        card.language = std::int16_t(sqlite3_column_int(statement, 2));
        if (sqlite3_column_type(statement, 3) != SQLITE_NULL)
            card.fields = sqlite3_column_int64(statement, 3);
        found = std::move(card);
    }
    sqlite3_reset(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(rc);
    return found;
}

void KeptCards::store(const KeptCard& card)
{
    createTable();
    prepareStatements();
    if (!m_statements->store)
        prepareOne(m_statements->store, StoreSql);
    sqlite3_stmt* statement = m_statements->store.get();
    sqlite3_bind_int(statement, 1, card.id);
    sqlite3_bind_text(statement, 2, card.uid.constData(), int(card.uid.size()), SQLITE_STATIC);
    if (card.card.isEmpty()) {
        sqlite3_bind_null(statement, 3);
        sqlite3_bind_null(statement, 4);
    } else {
        sqlite3_bind_blob(statement, 3, card.card.constData(), int(card.card.size()), SQLITE_STATIC);
        sqlite3_bind_int(statement, 4, card.language);
    }
    if (card.fields)
        sqlite3_bind_int64(statement, 5, *card.fields);
    else
        sqlite3_bind_null(statement, 5);
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (rc != SQLITE_DONE)
        fail(rc);
}

void KeptCards::remove(std::int32_t id)
{
    if (!exists())
        return;
    prepareStatements();
    sqlite3_stmt* statement = m_statements->remove.get();
    sqlite3_bind_int(statement, 1, id);
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE)
        fail(rc);
}

void KeptCards::keepNewUid(std::int32_t id, QByteArrayView uid)
{
    createTable();
    prepareStatements();
    if (!m_statements->newUid)
        prepareOne(m_statements->newUid, NewUidSql);
    sqlite3_stmt* statement = m_statements->newUid.get();
    sqlite3_bind_int(statement, 1, id);
    sqlite3_bind_text(statement, 2, uid.data(), int(uid.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (rc != SQLITE_DONE)
        fail(rc);
}

QByteArray KeptCards::newUid()
{
    return QByteArrayLiteral("urn:uuid:") + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
}

// MurmurHash64A's steps over the texts, eight bytes at a time, each text
// led by its length, so that moving text between fields changes the result.
// An export takes it of every contact; a byte-at-a-time hash cost more than
// the whole rest of the check. Only a card's own fingerprint is ever compared
// with it: a book from a build that hashed otherwise just has its kept cards
// read again.
std::int64_t KeptCards::fieldsFingerprint(const std::array<QByteArrayView, 6>& utf8)
{
    constexpr std::uint64_t M = 0xc6a4a7935bd1e995ULL;
    constexpr int R = 47;
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    auto mix = [&](std::uint64_t k) {
        k *= M;
        k ^= k >> R;
        k *= M;
        hash ^= k;
        hash *= M;
    };
    for (const QByteArrayView text : utf8) {
        mix(std::uint64_t(text.size()));
        const char* bytes = text.data();
        qsizetype left = text.size();
        for (; left >= 8; left -= 8, bytes += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes, 8);
            mix(word);
        }
        if (left > 0) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes, std::size_t(left));
            mix(word);
        }
    }
    hash ^= hash >> R;
    hash *= M;
    hash ^= hash >> R;
    return std::int64_t(hash);
}

std::int64_t KeptCards::fieldsFingerprint(const ContactRecord& record)
{
    const QByteArray texts[] = {record.Fname.toUtf8(), record.Lname.toUtf8(),   record.Phone.toUtf8(),
                                record.Fax.toUtf8(),   record.Address.toUtf8(), record.Email.toUtf8()};
    return fieldsFingerprint(std::array<QByteArrayView, 6>{texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]});
}

} // namespace ferncard
