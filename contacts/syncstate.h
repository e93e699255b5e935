#pragma once

#include "contacts/contactrecord.h"
#include "contacts/coreexport.h"
#include "contacts/sqlitehandles.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct sqlite3;

namespace ferncard {

// The address book a contact book is synchronized with.
struct SyncAccount {
    QString server;     // the address the user gave, made whole (no credentials in it)
    QString user;       // the user name on that server
    QString collection; // the address book's own address, found from `server`
    QString token;      // the server's sync token as of the last sync; empty before the first
    QString name;       // the address book's name on the server, when it has one
    QDateTime lastSync; // when a sync last ended with both sides agreed (UTC); invalid before
};

// One contact paired with one card on the server.
struct SyncItem {
    std::int32_t contactId = 0; // "Id" in "Data"; when no such row is left, a deletion not yet sent
    QString href;               // the card's path on the server, decoded
    QByteArray uid;             // the card's UID
    QByteArray etag;            // the card's ETag as last seen; empty while unknown
    // True when `agreed` holds the six values both sides last agreed on;
    // false for a card sent to the server but not yet confirmed there.
    bool isAgreed = false;
    ContactRecord agreed;
};

// The sync state's two tables beside "Data": "SyncAccount" (one row: the
// server, the user, the address book with its name and sync token, and when
// the last sync ended with both sides agreed) and "SyncItems"
// (per synchronized contact: its card's path, UID and ETag, and the six
// values as last agreed). A local change is a difference between "Data" and
// those values, so changes and deletions made by any program are found.
//
// Works on an open book's connection, sharing its transactions: reads need
// none, writes belong inside the caller's transaction (a ContactBatch), so the
// state changes together with the contacts it describes. Books that never
// synchronized lack the tables; createTables makes them. Each statement is
// prepared on its first use and kept for the object's life. Every failure
// throws StoreError.
class FERNCARD_CORE_EXPORT SyncState
{
public:
    explicit SyncState(sqlite3* db);
    ~SyncState();

    SyncState(const SyncState&) = delete;
    SyncState& operator=(const SyncState&) = delete;

    // Whether the book has the tables yet (it never makes them).
    bool exists();
    // Makes the tables when the book lacks them; nothing otherwise.
    void createTables();

    // The bound address book, if any (nothing before the first sync).
    std::optional<SyncAccount> account();
    // Binds the book to `account`, replacing any earlier binding.
    void setAccount(const SyncAccount& account);
    void setToken(const QString& token);
    // Notes `when` as the end of the last sync that left both sides agreed.
    void setLastSync(const QDateTime& when);
    // Forgets the binding and every pairing: the next sync is a first one.
    // Contacts and their kept cards (and UIDs) stay.
    void forget();

    // Every item, in contact order.
    std::vector<SyncItem> items();
    // Writes the item of `item.contactId`, replacing that contact's earlier
    // item and any item at the same href.
    void putItem(const SyncItem& item);
    void removeItem(std::int32_t contactId);

    // Whether "Data" still has contact `id` (another program may have removed
    // it while a card was on its way to the server).
    bool contactExists(std::int32_t id);

private:
    Statement& prepared(Statement& statement, const char* sql);
    // Whether "SyncAccount" has the columns added after its first version
    // (the address book's name, the last sync); upgrade() adds them.
    bool isCurrent();
    void upgrade();

    sqlite3* m_db;
    bool m_exists = false;
    bool m_current = false;
    Statement m_account, m_setAccount, m_setToken, m_setLastSync, m_items, m_putItem, m_removeItem, m_contactExists;
};

} // namespace ferncard
