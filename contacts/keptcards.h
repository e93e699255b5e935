#pragma once

#include "contacts/contactrecord.h"
#include "contacts/coreexport.h"
#include "contacts/sqlitehandles.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

struct sqlite3;

namespace ferncard {

// A contact's card as it came from outside (an imported file, a CardDAV
// server), kept so that an export or an upload gives back every property the
// six fields do not stand for, and its UID, so that the same contact is found
// again when the card comes back.
struct KeptCard {
    std::int32_t id = 0; // the contact's "Id" in "Data"
    QByteArray uid;      // UTF-8, never empty
    QByteArray card;     // the card's original bytes; empty when the contact only got a UID at an export
    // The language code (1 English, 2 Spanish) whose labels the card's lines
    // in Address & Notes were written in; 0 without a card.
    std::int16_t language = 0;
    // fieldsFingerprint() of the six fields as the card gave them, so that an
    // export can tell an unchanged contact without reading its card again.
    std::optional<std::int64_t> fields;
};

// The table "Cards" beside "Data": one row per contact that has a kept card
// or a UID, keyed by the contact's Id. Books without the table work as
// before: it is made by the first write that needs it (createTable), inside
// the caller's write transaction, so it appears together with the contacts it
// describes. ContactStore::deleteCurrent removes a contact's row with it.
//
// Works on an open book's connection (ContactStore::connection()), sharing
// its transactions; reads need none, writes belong inside the caller's
// WriteTransaction. Every failure throws StoreError.
class FERNCARD_CORE_EXPORT KeptCards
{
public:
    explicit KeptCards(sqlite3* db);
    ~KeptCards();

    KeptCards(const KeptCards&) = delete;
    KeptCards& operator=(const KeptCards&) = delete;

    // Whether the book has the table yet.
    bool exists();
    // Makes the table when the book lacks it (CREATE TABLE IF NOT EXISTS),
    // or adds the Fields column to a table made without it.
    void createTable();
    // Whether the book's table has the Fields column.
    static bool hasFieldsColumn(sqlite3* db);

    // The contact whose kept UID is `uid`, if any. Note that the contact
    // itself may have been removed by another tool meanwhile.
    std::optional<std::int32_t> idForUid(QByteArrayView uid);
    // The kept card of contact `id`, if any.
    std::optional<KeptCard> find(std::int32_t id);
    // Keeps `card` for its contact, replacing the contact's earlier row and
    // any row that held the same UID. Makes the table when needed.
    void store(const KeptCard& card);
    // Forgets contact `id`'s card and UID.
    void remove(std::int32_t id);
    // Keeps `uid` for contact `id`, which had no row here when it was given
    // (an export gives it as it goes); a row that came meanwhile is left be.
    void keepNewUid(std::int32_t id, QByteArrayView uid);

    // A new UID: "urn:uuid:" and a random UUID.
    static QByteArray newUid();

    // A fingerprint of the six texts (Fname, Lname, Phone, Fax, Address,
    // Email), from their UTF-8 bytes or from the record.
    static std::int64_t fieldsFingerprint(const std::array<QByteArrayView, 6>& utf8);
    static std::int64_t fieldsFingerprint(const ContactRecord& record);

private:
    struct Statements;
    Statement& prepared(Statement& statement, const char* sql);
    [[noreturn]] void fail(int code) const;

    sqlite3* m_db;
    bool m_exists = false;
    bool m_ready = false;
    std::unique_ptr<Statements> m_statements;
};

} // namespace ferncard
