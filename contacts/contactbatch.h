#pragma once

#include "contacts/contactrecord.h"
#include "contacts/coreexport.h"
#include "contacts/keptcards.h"
#include "contacts/sqlitehandles.h"

#include <QByteArrayView>

#include <cstdint>

namespace ferncard {

class ContactStore;

// Many contacts written to the book in one transaction, with their kept cards:
// an import of a file, a sync with a server. Nothing is written unless commit()
// succeeds; destroying the batch before then (a cancel, a failure, an
// exception) rolls everything back, and a killed process leaves the book as it
// was too.
//
// Works on the store's own connection, so the window's open book and the
// fernbook command share this path. Every failure throws StoreError; a book
// that another program holds locked throws it with StoreFailure::Busy from
// the constructor, before anything is written.
class FERNCARD_CORE_EXPORT ContactBatch
{
public:
    explicit ContactBatch(ContactStore& store);
    ~ContactBatch();

    ContactBatch(const ContactBatch&) = delete;
    ContactBatch& operator=(const ContactBatch&) = delete;

    enum class Outcome { Added, Updated };

    // Stores a contact that came with a card: when `uid` is kept already, the
    // contact that holds it is rewritten (Updated); otherwise a new contact is
    // added (Added). Either way `card` is kept with it, under `uid`, or under a
    // new UID when `uid` is empty. `language` is the code whose labels the
    // record's Address & Notes lines use. Returns the contact's Id through `id`.
    Outcome put(const ContactRecord& record, QByteArrayView uid, QByteArrayView card, std::int16_t language,
                std::int32_t* id = nullptr);

    // Adds a contact without a card (a CSV row); returns its new Id.
    std::int32_t add(const ContactRecord& record);
    // Rewrites contact `id`; false when there is no such contact.
    bool update(std::int32_t id, const ContactRecord& record);
    // Removes contact `id` and its kept card; false when there is no such contact.
    bool remove(std::int32_t id);

    // The kept cards, for reads and writes inside this transaction.
    KeptCards& cards() { return m_cards; }

    void commit();

private:
    sqlite3* m_db;
    QString m_path;
    WriteTransaction m_transaction;
    Statement m_insert, m_update, m_remove;
    KeptCards m_cards;
};

} // namespace ferncard
