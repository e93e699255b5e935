#pragma once

#include "contacts/contactrecord.h"
#include "contacts/mergehistory.h"
#include "contacts/sqlitehandles.h"

#include <QByteArrayView>
#include <QMultiHash>
#include <QSet>

#include <cstdint>
#include <optional>

namespace ferncard {

class ContactStore;

// Which contact of the book a card or a row from a file is, when its UID
// does not tell: the contact with the very same six values, or the one whose
// kept card has the very same bytes (a card without a UID imported before,
// whose contact may have been edited since). An import asks inside its
// transaction and tells of the contacts it adds or changes as it goes, so a
// file that holds a contact twice finds the first one too.
//
// Works on the store's connection; the book is read once, at the first
// question of each kind, and only fingerprints are held. Every failure
// throws StoreError.
class ContactPairing
{
public:
    explicit ContactPairing(ContactStore& store);
    ~ContactPairing();

    ContactPairing(const ContactPairing&) = delete;
    ContactPairing& operator=(const ContactPairing&) = delete;

    // Contact `id`'s six values as they are now; nothing when it is gone.
    std::optional<ContactRecord> record(std::int32_t id);

    // A contact whose six values are exactly `record`'s;
    // `fingerprint` is KeptCards::fieldsFingerprint(record).
    std::optional<std::int32_t> findRecord(const ContactRecord& record, std::int64_t fingerprint);
    // A contact whose kept card is exactly `card`.
    std::optional<std::int32_t> findCard(QByteArrayView card);

    // Contact `id` now has these six values, or keeps this card.
    void noteRecord(std::int32_t id, std::int64_t fingerprint);
    void noteCard(std::int32_t id, QByteArrayView card);

    // The merged contact a card went into (mergehistory.h): by the card's
    // UID, else (a card without one) by the very card it was when it was
    // merged. Whether a contact that keeps the UID is another (one that came
    // back since) is the caller's to tell.
    std::optional<MergedUid> findMergedCard(QByteArrayView uid, QByteArrayView card);
    // Remembers that `merged` now stands for this card (its new bytes).
    void noteMergedCard(const MergedUid& merged);

private:
    void indexRecords();
    void indexCards();
    void prepare(StatementHandle& handle, const char* sql);
    [[noreturn]] void fail(int code) const;

    sqlite3* m_db;
    StatementHandle m_read;
    StatementHandle m_readCard;
    bool m_recordsIndexed = false;
    bool m_cardsIndexed = false;
    QMultiHash<std::int64_t, std::int32_t> m_records; // by fingerprint of the six values
    QMultiHash<std::size_t, std::int32_t> m_cards;    // by a hash of the card's bytes
    MergeHistory m_history;
    bool m_mergedIndexed = false;
    QSet<QByteArray> m_mergedUids;
    QMultiHash<std::size_t, QByteArray> m_mergedCards; // merged cards' UIDs, by a hash of the cards
};

} // namespace ferncard
