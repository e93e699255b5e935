#pragma once

#include "contacts/coreexport.h"
#include "contacts/sqlitehandles.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;

namespace ferncard {

// A card of a contact that a merge made into another (or into the merged
// contact itself), as the book remembers it: its UID, the contact it is part
// of now, and the card as the book kept it then, so that an import of that
// card finds the merged contact instead of bringing the old one back.
struct MergedUid {
    QByteArray uid;            // never empty
    std::int32_t into = 0;     // the merged contact
    QByteArray card;           // the card when it was merged; empty when the contact had none
    std::int16_t language = 0; // the language of that card's lines
};

// A contact merged here that the server has not been sent yet: its card's
// ETag and its kept card (the server's card as last seen) when it was merged.
struct PendingMerge {
    std::int32_t id = 0;
    QByteArray etag;
    QByteArray card;
};

// What the book remembers of tidying it, in three tables beside "Data":
// "NotSame" (pairs of contacts the user said are not one person, by Id, the
// lower first), "MergedCards" (the UIDs and cards of the contacts that went
// into a merged contact, the UIDs merged away among them) and "MergeUnsent"
// (merged contacts the server has not had yet). Books without
// them work as before; a write that needs them makes them, inside the
// caller's transaction, so they appear together with the contacts they
// describe. Nothing here ever changes "Data".
//
// Works on an open book's connection (ContactStore::connection()), sharing
// its transactions: reads need none, writes belong inside the caller's
// WriteTransaction (a ContactBatch). Every failure throws StoreError.
class FERNCARD_CORE_EXPORT MergeHistory
{
public:
    explicit MergeHistory(sqlite3* db);
    ~MergeHistory();

    MergeHistory(const MergeHistory&) = delete;
    MergeHistory& operator=(const MergeHistory&) = delete;

    // Makes the tables when the book lacks them; nothing otherwise.
    void createTables();

    // Every pair the user said is not one person, each with its lower Id first.
    std::vector<std::pair<std::int32_t, std::int32_t>> notSamePairs();
    // Remembers that contacts `a` and `b` are not one person.
    void keepNotSame(std::int32_t a, std::int32_t b);

    // The merged contact the card with the UID `uid` went into, if it did;
    // whether a contact that keeps the UID again (a contact came back) is
    // another is the caller's to tell.
    std::optional<MergedUid> mergedCard(QByteArrayView uid);
    // Every merged card (they are few), for finding a card without a UID by
    // its bytes.
    std::vector<MergedUid> mergedCards();
    // Remembers `merged`, replacing an earlier row of the same UID.
    void keepMergedCard(const MergedUid& merged);

    // After contact `from` was merged into `into`: the pairs and the merged
    // cards that named `from` name `into` (a pair of `into` with itself goes).
    void moveToMerged(std::int32_t from, std::int32_t into);

    // After contact `id` was merged: when it is paired with a card on the
    // server ("SyncItems"), notes the merge as not sent yet, with that card's
    // ETag and `cardBefore` (its kept card before the merge: the server's as
    // last seen), and marks the pairing not agreed, so that the next sync
    // sends the merged card over the server's however little of the six
    // values changed (sync/mergedsending.h). An earlier merge not sent yet
    // stays noted as it was, since it holds the server's card; the notes of
    // merges sent since (their pairing agreed again) go.
    void awaitSending(std::int32_t id, QByteArrayView cardBefore);

    // The merge of contact `id` that the server has not had yet, if any.
    std::optional<PendingMerge> pendingMerge(std::int32_t id);
    void setPendingEtag(std::int32_t id, QByteArrayView etag);
    void forgetPendingMerge(std::int32_t id);

private:
    bool exists();
    Statement& prepared(Statement& statement, const char* sql);

    sqlite3* m_db;
    bool m_exists = false;
    struct Statements;
    std::unique_ptr<Statements> m_statements;
};

} // namespace ferncard
