#pragma once

// Two-way synchronization of a contact book with one CardDAV address book.
//
// A sync runs in three steps. First it asks the server what changed since the
// last sync (WebDAV sync with the stored token, or every ETag when the token
// is refused) and reads the changed cards. Then it applies them to the book in
// one transaction, together with the sync state that records them: new and
// changed cards become contacts, removed ones are deleted, and a card that
// matches a contact never paired before (same UID, or the same six values)
// is paired with it instead of added. Last, it sends the book's own changes,
// found by comparing "Data" with the values last agreed: new contacts, edits
// and deletions, each conditional on the card being as last seen, each
// recorded in a transaction of its own as soon as the server has it.
//
// Conflicts (the rules are in mergerules.h): a contact changed on both sides
// keeps both versions on both sides (the server's version becomes a second
// contact, which goes back to the server as a card of its own); changed on
// one side and deleted on the other, the change wins. A refused precondition (412) is such a conflict,
// never an overwrite. A card whose ETag changed but whose six values did not
// is no conflict: the book's change goes on top of it.
//
// Interrupted at any moment (the network, the server, a Cancel, a killed
// process), the book holds either the state before a step or after it, and
// the next sync finishes the work.

#include "contacts/syncstate.h"
#include "language/languagesetting.h"
#include "sync/carddavclient.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ferncard {
class ContactStore;
}

namespace ferncard::sync {

struct PlanEntry;
struct Plan;

// A card the server took, not yet recorded as agreed.
struct SentCard {
    const PlanEntry* entry = nullptr;
    QByteArray text;
    LanguageCode language = English;
    QByteArray etag;
};

struct SyncOptions {
    // The server address and user name as given; empty to use those the book
    // is bound to. A book bound to another address book or user refuses them.
    QString server;
    QString user;
    QString password;
    // Of several address books found at `server`, the one with this name or
    // address (empty: the observer chooses). A bound book refuses another.
    QString addressBook;
    // The language of the labelled lines a new card's extra properties get in
    // Address & Notes.
    LanguageCode language = English;
    // The language of the progress texts and of the reasons in the summary.
    LanguageCode textLanguage = English;
    int timeoutMs = CardDavClient::DefaultTimeoutMs;
};

// What a sync did, for the summary.
struct SyncSummary {
    QString server; // as messages name it
    int addedHere = 0, changedHere = 0, deletedHere = 0;
    int addedThere = 0, changedThere = 0, deletedThere = 0;
    QStringList conflicts;   // changed on both sides: both versions kept
    QStringList editWon;     // deleted on one side, changed on the other: kept
    QStringList skipped;     // server cards that could not be taken, with why
    QStringList refused;     // contacts the server would not take, with why
    bool unfinished = false; // work left for the next sync
    int requests = 0;
    int challenges = 0;

    bool bookChanged() const { return addedHere + changedHere + deletedHere > 0; }
    // Both sides hold the same contacts now.
    bool agreed() const { return skipped.isEmpty() && refused.isEmpty() && !unfinished; }
    // The summary in `code`'s language, one fact per line, listing at most
    // `maxNames` contacts under each heading (all with 0).
    QString text(LanguageCode code, int maxNames = 20) const;
};

class SyncObserver
{
public:
    virtual ~SyncObserver() = default;
    // What is being done and how far along it is (`total` 0: not known).
    virtual void progress(const QString& step, int done, int total);
    // Picks one of several address books found on the server (sorted by
    // name, see sortAddressBooks): its index, or -1 to stop (a Cancel). The
    // default chooses none: the sync fails with SeveralAddressBooks, which
    // lists them.
    virtual int chooseAddressBook(const QList<AddressBookInfo>& books);
};

// Sorts address books as a person looks for one: by name in `code`'s
// language, ignoring case (those without a name by address).
void sortAddressBooks(QList<AddressBookInfo>& books, LanguageCode code);
// An address book as lists name it: "name (address)", or the address alone.
QString addressBookLabel(const AddressBookInfo& book);

class SyncEngine
{
public:
    SyncEngine(ContactStore& store, SyncOptions options, SyncObserver* observer = nullptr);
    ~SyncEngine();

    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    // Runs the sync. Throws SyncError when it cannot go on (the server, the
    // network, the binding, a Cancel) and StoreError when the book refuses a
    // write; what was done until then is kept and consistent.
    SyncSummary run();

    // Stops the request under way; run() then throws Cancelled.
    void cancel();

    // What run() did so far: after a failure, what was applied before it.
    const SyncSummary& summary() const { return m_summary; }

    // Called before every request with its number; tests stop the server.
    void setRequestHook(std::function<void(int)> hook) { m_requestHook = std::move(hook); }

    // The address book `store` is bound to, if any.
    static std::optional<SyncAccount> boundAccount(ContactStore& store);
    // Forgets the binding of `store` and what both sides last agreed on, in
    // one transaction; the next sync is a first one, which pairs the contacts
    // and cards that match. No contact is deleted on either side. Returns the
    // binding forgotten, if there was one. Throws StoreError.
    static std::optional<SyncAccount> forgetAccount(ContactStore& store);

private:
    class Pass;

    QUrl bind(SyncState& state);
    void applyServerChanges(const QUrl& collection);
    Plan makePlan();
    bool sendLocalChanges(const QUrl& collection);
    void upload(const QUrl& collection, const std::vector<const PlanEntry*>& entries,
                const std::function<void(const PlanEntry&, const WriteResult&)>& answered);
    void recordSent();
    bool settleRefusal(const QUrl& collection, const PlanEntry& entry, const WriteResult& result);
    bool removeOnServer(const QUrl& collection, const SyncItem& item);
    void resolvePrecondition(const QUrl& collection, const QString& path);
    void forgetPairing(std::int32_t contactId);
    void noteRefused(const ContactRecord& record, int status);
    void progress(const QString& step, int done, int total);

    ContactStore& m_store;
    SyncOptions m_options;
    SyncObserver* m_observer;
    std::unique_ptr<CardDavClient> m_client;
    std::function<void(int)> m_requestHook;
    SyncSummary m_summary;
    bool m_cancelled = false;
    QSet<std::int32_t> m_refused; // contacts the server would not take this time
    std::vector<SentCard> m_sent; // taken by the server, to record
};

} // namespace ferncard::sync
