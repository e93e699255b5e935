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
    Statement exists, idForUid, find, store, remove, newUid;
};

KeptCards::KeptCards(sqlite3* db)
    : m_db(db)
    , m_statements(std::make_unique<Statements>())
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
    // Asked again until the table is there (another program may make it),
    // with the statement prepared once: a book without the table asks at
    // every look for a card.
    Statement& statement = m_statements->exists;
    if (!statement)
        statement = Statement(m_db, ExistsSql);
    m_exists = statement.step();
    if (m_exists)
        statement.reset();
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

// Each statement is prepared on its first use, so that removing a card needs
// no more of the table than its Id (another tool's "Cards" may have no more).
Statement& KeptCards::prepared(Statement& statement, const char* sql)
{
    if (!statement)
        statement = Statement(m_db, sql);
    return statement;
}

std::optional<std::int32_t> KeptCards::idForUid(QByteArrayView uid)
{
    if (!exists())
        return std::nullopt;
    Statement& statement = prepared(m_statements->idForUid, IdForUidSql);
    statement.bindText(1, uid);
    std::optional<std::int32_t> id;
    if (statement.step()) {
        id = sqlite3_column_int(statement.get(), 0);
        statement.reset();
    }
    return id;
}

std::optional<KeptCard> KeptCards::find(std::int32_t id)
{
    if (!exists())
        return std::nullopt;
    // A table made before the fingerprints were kept reads none (a write adds
    // their column first).
    Statement& statement = m_statements->find;
    if (!statement)
        statement = Statement(m_db, hasFieldsColumn(m_db) ? FindSql : FindWithoutFieldsSql);
    statement.bindInt(1, id);
    if (!statement.step())
        return std::nullopt;
    sqlite3_stmt* row = statement.get();
    KeptCard card;
    card.id = id;
    card.uid = columnBytes(row, 0).toByteArray();
    card.card = columnBytes(row, 1).toByteArray();
    card.language = std::int16_t(sqlite3_column_int(row, 2));
    if (sqlite3_column_type(row, 3) != SQLITE_NULL)
        card.fields = sqlite3_column_int64(row, 3);
    statement.reset();
    return card;
}

void KeptCards::store(const KeptCard& card)
{
    createTable();
    Statement& statement = prepared(m_statements->store, StoreSql);
    statement.bindInt(1, card.id);
    statement.bindText(2, card.uid);
    if (card.card.isEmpty()) {
        statement.bindNull(3);
        statement.bindNull(4);
    } else {
        statement.bindBlob(3, card.card);
        statement.bindInt(4, card.language);
    }
    if (card.fields)
        statement.bindInt(5, *card.fields);
    else
        statement.bindNull(5);
    statement.exec();
}

void KeptCards::remove(std::int32_t id)
{
    if (!exists())
        return;
    Statement& statement = prepared(m_statements->remove, RemoveSql);
    statement.bindInt(1, id);
    statement.exec();
}

void KeptCards::keepNewUid(std::int32_t id, QByteArrayView uid)
{
    createTable();
    Statement& statement = prepared(m_statements->newUid, NewUidSql);
    statement.bindInt(1, id);
    statement.bindText(2, uid);
    statement.exec();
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
