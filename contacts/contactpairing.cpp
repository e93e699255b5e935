#include "contacts/contactpairing.h"

#include "contacts/contactstore.h"
#include "contacts/keptcards.h"
#include "contacts/sqlitefailure.h"

#include <QHash>

#include <sqlite3.h>

namespace ferncard {
namespace {

constexpr char ReadSql[] = "SELECT Fname, Lname, Phone, Fax, Address, Email FROM Data WHERE Id = ?1";
constexpr char ReadCardSql[] = "SELECT Card FROM Cards WHERE Id = ?1";
constexpr char AllRecordsSql[] = "SELECT Id, Fname, Lname, Phone, Fax, Address, Email FROM Data";
constexpr char AllCardsSql[] = "SELECT Id, Card FROM Cards WHERE Card IS NOT NULL";

std::size_t cardHash(QByteArrayView card)
{
    return qHash(card, 0);
}

} // namespace

ContactPairing::ContactPairing(ContactStore& store)
    : m_db(store.connection())
    , m_history(store.connection())
{
}

ContactPairing::~ContactPairing() = default;

void ContactPairing::fail(int code) const
{
    throwSqliteFailure(m_db, code);
}

void ContactPairing::prepare(StatementHandle& handle, const char* sql)
{
    if (handle)
        return;
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    handle.reset(raw);
    if (rc != SQLITE_OK)
        fail(rc);
}

std::optional<ContactRecord> ContactPairing::record(std::int32_t id)
{
    prepare(m_read, ReadSql);
    sqlite3_stmt* statement = m_read.get();
    sqlite3_bind_int(statement, 1, id);
    const int rc = sqlite3_step(statement);
    std::optional<ContactRecord> found;
    if (rc == SQLITE_ROW)
        found = ContactRecord{columnText(statement, 0), columnText(statement, 1), columnText(statement, 2),
                              columnText(statement, 3), columnText(statement, 4), columnText(statement, 5)};
    sqlite3_reset(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(rc);
    return found;
}

void ContactPairing::indexRecords()
{
    m_recordsIndexed = true;
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(m_db, AllRecordsSql, -1, &raw, nullptr);
    StatementHandle all(raw);
    if (rc != SQLITE_OK)
        fail(rc);
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        m_records.insert(KeptCards::fieldsFingerprint({columnBytes(raw, 1), columnBytes(raw, 2), columnBytes(raw, 3),
                                                       columnBytes(raw, 4), columnBytes(raw, 5), columnBytes(raw, 6)}),
                         sqlite3_column_int(raw, 0));
    if (rc != SQLITE_DONE)
        fail(rc);
}

std::optional<std::int32_t> ContactPairing::findRecord(const ContactRecord& wanted, std::int64_t fingerprint)
{
    if (!m_recordsIndexed)
        indexRecords();
    for (auto it = m_records.constFind(fingerprint); it != m_records.cend() && it.key() == fingerprint; ++it)
        if (record(it.value()) == wanted)
            return it.value();
    return std::nullopt;
}

void ContactPairing::noteRecord(std::int32_t id, std::int64_t fingerprint)
{
    if (m_recordsIndexed) // else the first question reads it from the book
        m_records.insert(fingerprint, id);
}

void ContactPairing::indexCards()
{
    m_cardsIndexed = true;
    if (!KeptCards(m_db).exists())
        return;
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(m_db, AllCardsSql, -1, &raw, nullptr);
    StatementHandle all(raw);
    if (rc != SQLITE_OK)
        fail(rc);
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        m_cards.insert(cardHash(columnBytes(raw, 1)), sqlite3_column_int(raw, 0));
    if (rc != SQLITE_DONE)
        fail(rc);
}

std::optional<std::int32_t> ContactPairing::findCard(QByteArrayView card)
{
    if (!m_cardsIndexed)
        indexCards();
    const std::size_t hash = cardHash(card);
    for (auto it = m_cards.constFind(hash); it != m_cards.cend() && it.key() == hash; ++it) {
        prepare(m_readCard, ReadCardSql);
        sqlite3_stmt* statement = m_readCard.get();
        sqlite3_bind_int(statement, 1, it.value());
        const int rc = sqlite3_step(statement);
        const bool same = rc == SQLITE_ROW && columnBytes(statement, 0) == card;
        sqlite3_reset(statement);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail(rc);
        if (same && record(it.value()))
            return it.value();
    }
    return std::nullopt;
}

void ContactPairing::noteCard(std::int32_t id, QByteArrayView card)
{
    if (m_cardsIndexed && !card.isEmpty())
        m_cards.insert(cardHash(card), id);
}

// The merged cards are few: their UIDs and a hash of their bytes are read
// once, so that the cards of an import that are none of them cost no read.
std::optional<MergedUid> ContactPairing::findMergedCard(QByteArrayView uid, QByteArrayView card)
{
    if (!m_mergedIndexed) {
        m_mergedIndexed = true;
        for (const MergedUid& merged : m_history.mergedCards()) {
            m_mergedUids.insert(merged.uid);
            if (!merged.card.isEmpty())
                m_mergedCards.insert(cardHash(merged.card), merged.uid);
        }
    }
    if (!uid.isEmpty())
        return m_mergedUids.contains(uid.toByteArray()) ? m_history.mergedCard(uid) : std::nullopt;
    if (card.isEmpty())
        return std::nullopt;
    const std::size_t hash = cardHash(card);
    for (auto it = m_mergedCards.constFind(hash); it != m_mergedCards.cend() && it.key() == hash; ++it)
        if (std::optional<MergedUid> merged = m_history.mergedCard(it.value()); merged && merged->card == card)
            return merged;
    return std::nullopt;
}

void ContactPairing::noteMergedCard(const MergedUid& merged)
{
    m_history.keepMergedCard(merged);
    if (m_mergedIndexed && !merged.card.isEmpty())
        m_mergedCards.insert(cardHash(merged.card), merged.uid);
    if (m_mergedIndexed)
        m_mergedUids.insert(merged.uid);
}

} // namespace ferncard
