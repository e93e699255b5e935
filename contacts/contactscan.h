#pragma once

#include "contacts/contactrecord.h"
#include "contacts/coreexport.h"
#include "contacts/sqlitehandles.h"

#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <optional>

namespace ferncard {

class ContactStore;

// Every contact of the book with its kept card and UID, in the order the
// contacts were added (by Id): what an export or an upload reads. Works on the
// store's connection; the rows stream from the file, one at a time. Every
// failure throws StoreError.
class FERNCARD_CORE_EXPORT ContactScan
{
public:
    explicit ContactScan(ContactStore& store);
    ~ContactScan();

    ContactScan(const ContactScan&) = delete;
    ContactScan& operator=(const ContactScan&) = delete;

    // The number of contacts, for progress.
    int count();

    // Moves to the next contact (the first on the first call); false after
    // the last one.
    bool next();

    std::int32_t id() const;
    ContactRecord record() const;
    // The kept UID and card (empty without them) and the card's language.
    // Valid until the next move.
    QByteArrayView uid() const;
    // Whether the row has a kept card's row (a UID, maybe a card) at all.
    bool hasKeptRow() const;
    QByteArrayView card() const;
    std::int16_t language() const;
    // The kept fingerprint of the fields the card gave (KeptCards::
    // fieldsFingerprint), if any.
    std::optional<std::int64_t> keptFields() const;
    // The six texts as UTF-8 (Fname, Lname, Phone, Fax, Address, Email),
    // valid until the next move.
    std::array<QByteArrayView, 6> utf8() const;

private:
    sqlite3* m_db;
    StatementHandle m_rows;
    bool m_withCards = false;
};

} // namespace ferncard
