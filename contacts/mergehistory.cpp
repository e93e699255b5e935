#include "contacts/mergehistory.h"

#include "contacts/sqlitefailure.h"

#include <sqlite3.h>

namespace ferncard {
namespace {

constexpr char CreateSql[] = "CREATE TABLE IF NOT EXISTS NotSame (\n"
                             "    Id1 INTEGER NOT NULL,\n"
                             "    Id2 INTEGER NOT NULL,\n"
                             "    PRIMARY KEY (Id1, Id2)\n"
                             ") WITHOUT ROWID;\n"
                             "CREATE TABLE IF NOT EXISTS MergedCards (\n"
                             "    Uid TEXT PRIMARY KEY,\n"
                             "    Id INTEGER NOT NULL,\n"
                             "    Card BLOB,\n"
                             "    Language INTEGER\n"
                             ");\n"
                             "CREATE TABLE IF NOT EXISTS MergeUnsent (\n"
                             "    Id INTEGER PRIMARY KEY,\n"
                             "    ETag TEXT NOT NULL,\n"
                             "    Card BLOB\n"
                             ");";
constexpr char ExistsSql[] = "SELECT count(*) FROM sqlite_schema WHERE type = 'table' "
                             "AND name IN ('NotSame', 'MergedCards', 'MergeUnsent')";
constexpr char PairsSql[] = "SELECT Id1, Id2 FROM NotSame";
constexpr char KeepPairSql[] = "INSERT OR IGNORE INTO NotSame (Id1, Id2) VALUES (?1, ?2)";
constexpr char MergedSql[] = "SELECT Uid, Id, Card, Language FROM MergedCards WHERE Uid = ?1";
constexpr char MergedCardsSql[] = "SELECT Uid, Id, Card, Language FROM MergedCards";
constexpr char KeepMergedSql[] = "INSERT OR REPLACE INTO MergedCards (Uid, Id, Card, Language) VALUES (?1, ?2, ?3, ?4)";
// The pairs of `from` (?1) become pairs of `into` (?2), the lower Id first;
// a pair of `into` with itself is dropped.
constexpr char MovePairsSql[] = "INSERT OR IGNORE INTO NotSame (Id1, Id2) "
                                "SELECT min(Other, ?2), max(Other, ?2) FROM "
                                "(SELECT CASE WHEN Id1 = ?1 THEN Id2 ELSE Id1 END AS Other "
                                "FROM NotSame WHERE Id1 = ?1 OR Id2 = ?1) WHERE Other <> ?2";
constexpr char DropPairsSql[] = "DELETE FROM NotSame WHERE Id1 = ?1 OR Id2 = ?1";
constexpr char MoveMergedSql[] = "UPDATE MergedCards SET Id = ?2 WHERE Id = ?1";
constexpr char PendingSql[] = "SELECT ETag, Card FROM MergeUnsent WHERE Id = ?1";
constexpr char NotePendingSql[] = "INSERT OR IGNORE INTO MergeUnsent (Id, ETag, Card) VALUES (?1, ?2, ?3)";
// The sync state's pairings (contacts/syncstate.h): whether the book is
// synchronized, a contact's card's ETag, and the mark that the two sides do
// not agree on the contact (its card goes up with the next sync).
constexpr char SyncedSql[] = "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'SyncItems'";
constexpr char SentMergesSql[] =
    "DELETE FROM MergeUnsent WHERE Id IN (SELECT ContactId FROM SyncItems WHERE Agreed <> 0)";
constexpr char PairingSql[] = "SELECT ETag FROM SyncItems WHERE ContactId = ?1";
constexpr char DisagreeSql[] = "UPDATE SyncItems SET Agreed = 0 WHERE ContactId = ?1";
constexpr char PendingEtagSql[] = "UPDATE MergeUnsent SET ETag = ?2 WHERE Id = ?1";
constexpr char ForgetPendingSql[] = "DELETE FROM MergeUnsent WHERE Id = ?1";

MergedUid mergedFrom(sqlite3_stmt* row)
{
    MergedUid merged;
    merged.uid = columnBytes(row, 0).toByteArray();
    merged.into = sqlite3_column_int(row, 1);
    merged.card = columnBytes(row, 2).toByteArray();
    merged.language = std::int16_t(sqlite3_column_int(row, 3));
    return merged;
}

} // namespace

struct MergeHistory::Statements {
    Statement pairs, keepPair, merged, mergedCards, keepMerged, movePairs, dropPairs, moveMerged, pending, pendingEtag,
        forgetPending;
};

MergeHistory::MergeHistory(sqlite3* db)
    : m_db(db)
    , m_statements(std::make_unique<Statements>())
{
}

MergeHistory::~MergeHistory() = default;

bool MergeHistory::exists()
{
    if (m_exists)
        return true;
    Statement statement(m_db, ExistsSql);
    m_exists = statement.step() && sqlite3_column_int(statement.get(), 0) == 3;
    statement.reset();
    return m_exists;
}

void MergeHistory::createTables()
{
    if (exists())
        return;
    const int rc = sqlite3_exec(m_db, CreateSql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throwSqliteFailure(m_db, rc);
    m_exists = true;
}

// Prepared on first use: the tables may be made only by an earlier call.
Statement& MergeHistory::prepared(Statement& statement, const char* sql)
{
    if (!statement)
        statement = Statement(m_db, sql);
    return statement;
}

std::vector<std::pair<std::int32_t, std::int32_t>> MergeHistory::notSamePairs()
{
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    if (!exists())
        return pairs;
    Statement& statement = prepared(m_statements->pairs, PairsSql);
    while (statement.step())
        pairs.emplace_back(sqlite3_column_int(statement.get(), 0), sqlite3_column_int(statement.get(), 1));
    return pairs;
}

void MergeHistory::keepNotSame(std::int32_t a, std::int32_t b)
{
    if (a == b)
        return;
    createTables();
    Statement& statement = prepared(m_statements->keepPair, KeepPairSql);
    statement.bindInt(1, std::min(a, b));
    statement.bindInt(2, std::max(a, b));
    statement.exec();
}

std::optional<MergedUid> MergeHistory::mergedCard(QByteArrayView uid)
{
    if (!exists() || uid.isEmpty())
        return std::nullopt;
    Statement& statement = prepared(m_statements->merged, MergedSql);
    statement.bindText(1, uid);
    if (!statement.step())
        return std::nullopt;
    MergedUid merged = mergedFrom(statement.get());
    statement.reset();
    return merged;
}

std::vector<MergedUid> MergeHistory::mergedCards()
{
    std::vector<MergedUid> cards;
    if (!exists())
        return cards;
    Statement& statement = prepared(m_statements->mergedCards, MergedCardsSql);
    while (statement.step())
        cards.push_back(mergedFrom(statement.get()));
    return cards;
}

void MergeHistory::keepMergedCard(const MergedUid& merged)
{
    createTables();
    Statement& statement = prepared(m_statements->keepMerged, KeepMergedSql);
    statement.bindText(1, merged.uid);
    statement.bindInt(2, merged.into);
    if (merged.card.isEmpty()) {
        statement.bindNull(3);
        statement.bindNull(4);
    } else {
        statement.bindBlob(3, merged.card);
        statement.bindInt(4, merged.language);
    }
    statement.exec();
}

void MergeHistory::moveToMerged(std::int32_t from, std::int32_t into)
{
    if (!exists())
        return;
    Statement& move = prepared(m_statements->movePairs, MovePairsSql);
    move.bindInt(1, from);
    move.bindInt(2, into);
    move.exec();
    Statement& drop = prepared(m_statements->dropPairs, DropPairsSql);
    drop.bindInt(1, from);
    drop.exec();
    Statement& merged = prepared(m_statements->moveMerged, MoveMergedSql);
    merged.bindInt(1, from);
    merged.bindInt(2, into);
    merged.exec();
}

std::optional<PendingMerge> MergeHistory::pendingMerge(std::int32_t id)
{
    if (!exists())
        return std::nullopt;
    Statement& statement = prepared(m_statements->pending, PendingSql);
    statement.bindInt(1, id);
    if (!statement.step())
        return std::nullopt;
    PendingMerge pending{id, columnBytes(statement.get(), 0).toByteArray(),
                         columnBytes(statement.get(), 1).toByteArray()};
    statement.reset();
    return pending;
}

void MergeHistory::awaitSending(std::int32_t id, QByteArrayView cardBefore)
{
    if (!Statement(m_db, SyncedSql).step())
        return;
    if (exists())
        Statement(m_db, SentMergesSql).exec();
    Statement pairing(m_db, PairingSql);
    pairing.bindInt(1, id);
    if (!pairing.step())
        return;
    const QByteArray etag = columnBytes(pairing.get(), 0).toByteArray();
    pairing.reset();
    createTables();
    Statement note(m_db, NotePendingSql);
    note.bindInt(1, id);
    note.bindText(2, etag);
    note.bindBlob(3, cardBefore);
    note.exec();
    Statement disagree(m_db, DisagreeSql);
    disagree.bindInt(1, id);
    disagree.exec();
}

void MergeHistory::setPendingEtag(std::int32_t id, QByteArrayView etag)
{
    if (!exists())
        return;
    Statement& statement = prepared(m_statements->pendingEtag, PendingEtagSql);
    statement.bindInt(1, id);
    statement.bindText(2, etag);
    statement.exec();
}

void MergeHistory::forgetPendingMerge(std::int32_t id)
{
    if (!exists())
        return;
    Statement& statement = prepared(m_statements->forgetPending, ForgetPendingSql);
    statement.bindInt(1, id);
    statement.exec();
}

} // namespace ferncard
