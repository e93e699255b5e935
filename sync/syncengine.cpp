#include "sync/syncengine.h"

#include "contacts/contactbatch.h"
#include "contacts/contactscan.h"
#include "contacts/contactstore.h"
#include "contacts/keptcards.h"
#include "exchange/bookexchange.h"
#include "exchange/vcardreader.h"
#include "exchange/vcardwriter.h"
#include "language/synctexts.h"
#include "sync/mergedsending.h"
#include "sync/mergerules.h"
#include "sync/serveraddress.h"

#include <QCollator>
#include <QCryptographicHash>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <map>
#include <utility>

namespace ferncard::sync {

// A contact of the book with its kept UID. The kept card itself is read only
// for the contacts that are sent (cardOf), so that a big book's cards are
// never all in memory at once.
struct LocalContact {
    std::int32_t id = 0;
    ContactRecord record;
    QByteArray uid; // kept UID, empty without one
    std::int16_t language = 0;
};

// A contact of the book with the item that pairs it with a card.
struct PlanEntry {
    LocalContact contact;
    SyncItem item;
};

// What the book changed since the last sync, as one round of requests.
struct Plan {
    std::vector<PlanEntry> removals; // contact gone here: delete its card
    std::vector<PlanEntry> uploads;  // changed here, or sent but not confirmed
    std::vector<LocalContact> additions;

    std::size_t size() const { return removals.size() + uploads.size() + additions.size(); }
};

namespace {

// Rounds of sending: a refused precondition is resolved and the contact sent
// again in the next round; what is still left after the last is reported.
constexpr int SendRounds = 3;
// Rounds of sending and listing again in one sync.
constexpr int SyncRounds = 3;
// Cards the server took, recorded in one transaction: each transaction costs
// the disk several flushes, and a crash before one loses nothing (see
// SyncEngine::upload).
constexpr std::size_t SentPerTransaction = 100;

using Book = std::map<std::int32_t, LocalContact>;

Book readBook(ContactStore& store)
{
    Book book;
    ContactScan scan(store);
    while (scan.next()) {
        LocalContact contact;
        contact.id = scan.id();
        contact.record = scan.record();
        contact.uid = scan.uid().toByteArray();
        contact.language = scan.language();
        book.emplace(contact.id, std::move(contact));
    }
    return book;
}

QString recordKey(const ContactRecord& r)
{
    const QChar separator(0x1f);
    return r.Fname + separator + r.Lname + separator + r.Phone + separator + r.Fax + separator + r.Address + separator
           + r.Email;
}

QString fileNameOf(const QString& path)
{
    return path.section(QLatin1Char('/'), -1);
}

// Cards go back in the version they came in when that was 4.0; 3.0, which
// every CardDAV server and phone takes, otherwise.
exchange::VCardVersion versionFor(const QByteArray& keptCard)
{
    return keptCard.toUpper().contains("\nVERSION:4.0") ? exchange::VCardVersion::V40 : exchange::VCardVersion::V30;
}

// The name of a new card on the server: its UID when that is a plain name,
// else a digest of it, so that no UID can make a path of its own.
QString cardFileName(const QByteArray& uid)
{
    QByteArray name = uid.startsWith("urn:uuid:") ? uid.mid(9) : uid;
    bool plain = !name.isEmpty() && name.size() <= 100 && !name.startsWith('.');
    for (const char c : name)
        plain &= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
                 || c == '.';
    if (!plain)
        name = QCryptographicHash::hash(uid, QCryptographicHash::Sha1).toHex();
    return QString::fromLatin1(name) + QStringLiteral(".vcf");
}

// A contact's kept card, with the fingerprint of the six values the card
// gives (`given`, or read from the card when not known), so that an export
// can tell an unchanged contact without reading the card again.
KeptCard keptCard(std::int32_t id, const QByteArray& uid, const QByteArray& card, int language,
                  const std::optional<ContactRecord>& given = std::nullopt)
{
    KeptCard kept;
    kept.id = id;
    kept.uid = uid;
    kept.card = card;
    kept.language = std::int16_t(card.isEmpty() ? 0 : language);
    if (given) {
        kept.fields = KeptCards::fieldsFingerprint(*given);
    } else if (!card.isEmpty()) {
        if (const std::optional<exchange::MappedContact> mapped = exchange::readVCard(card, LanguageCode(language)))
            kept.fields = KeptCards::fieldsFingerprint(mapped->record);
    }
    return kept;
}

} // namespace

void SyncObserver::progress(const QString&, int, int)
{
}

int SyncObserver::chooseAddressBook(const QList<AddressBookInfo>&)
{
    return -2;
}

void sortAddressBooks(QList<AddressBookInfo>& books, LanguageCode code)
{
    QCollator collator(code == Spanish ? QLocale(QLocale::Spanish, QLocale::Spain) : QLocale(QLocale::English));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(books.begin(), books.end(), [&](const AddressBookInfo& a, const AddressBookInfo& b) {
        const QString left = a.name.isEmpty() ? a.url.toString() : a.name;
        const QString right = b.name.isEmpty() ? b.url.toString() : b.name;
        const int order = collator.compare(left, right);
        return order != 0 ? order < 0 : a.url.toString() < b.url.toString();
    });
}

QString addressBookLabel(const AddressBookInfo& book)
{
    return book.name.isEmpty() ? book.url.toString() : QStringLiteral("%1 (%2)").arg(book.name, book.url.toString());
}

QString SyncSummary::text(LanguageCode code, int maxNames) const
{
    QStringList lines;
    lines << SyncTextFor(SyncText::Synchronized, code).arg(server);
    const bool nothing = addedHere + changedHere + deletedHere + addedThere + changedThere + deletedThere == 0
                         && conflicts.isEmpty() && editWon.isEmpty();
    if (nothing) {
        if (agreed())
            lines << SyncTextFor(SyncText::NothingChanged, code);
    } else {
        lines << SyncTextFor(SyncText::ChangedHere, code).arg(addedHere).arg(changedHere).arg(deletedHere);
        lines << SyncTextFor(SyncText::ChangedThere, code).arg(addedThere).arg(changedThere).arg(deletedThere);
    }
    const auto list = [&](SyncText heading, const QStringList& names) {
        if (names.isEmpty())
            return;
        lines << QString() << SyncTextFor(heading, code);
        const qsizetype shown = maxNames > 0 ? qMin(names.size(), qsizetype(maxNames)) : names.size();
        for (qsizetype i = 0; i < shown; ++i)
            lines << QStringLiteral("  ") + names.at(i);
        if (names.size() > shown)
            lines << QStringLiteral("  ... (%1)").arg(names.size() - shown);
    };
    list(SyncText::Conflicts, conflicts);
    list(SyncText::EditWon, editWon);
    list(SyncText::SkippedCards, skipped);
    list(SyncText::RefusedCards, refused);
    if (unfinished)
        lines << QString() << SyncTextFor(SyncText::Unfinished, code);
    return lines.join(QLatin1Char('\n'));
}

// One transaction of server changes applied to the book: the book, its kept
// cards and the sync state as they are inside the transaction. A card from
// the server finds the contact it belongs to here; the merge rules
// (mergerules.h) decide what becomes of them, and this carries it out.
class SyncEngine::Pass
{
public:
    Pass(SyncEngine& engine)
        : m_engine(engine)
        , m_summary(engine.m_summary)
        , m_batch(engine.m_store)
        , m_state(engine.m_store.connection())
    {
        m_state.createTables();
        m_book = readBook(engine.m_store);
        for (SyncItem& item : m_state.items())
            m_items.emplace(item.href, std::move(item));
        QSet<std::int32_t> bound;
        for (const auto& [href, item] : m_items)
            bound.insert(item.contactId);
        for (const auto& [id, contact] : m_book) {
            if (bound.contains(id))
                continue;
            if (!contact.uid.isEmpty())
                m_unboundByUid.insert(contact.uid, id);
            m_unboundByRecord.insert(recordKey(contact.record), id);
        }
    }

    SyncState& state() { return m_state; }
    bool skippedAny() const { return m_skippedAny; }

    // The paired cards a whole listing of the collection no longer names.
    QStringList missingFrom(const QList<RemoteMember>& members) const
    {
        QSet<QString> listed;
        for (const RemoteMember& member : members)
            listed.insert(member.path);
        QStringList missing;
        for (const auto& [href, item] : m_items)
            if (!listed.contains(href))
                missing << href;
        return missing;
    }

    void applyCard(const RemoteCard& card)
    {
        const auto found = m_items.find(card.path);
        SyncItem* item = found == m_items.end() ? nullptr : &found->second;
        LocalContact* contact = item ? contactOf(item->contactId) : nullptr;
        // A card is mapped in the language its contact's lines were made in,
        // so the same card always gives the same six values.
        const LanguageCode language =
            contact && contact->language != 0 ? contact->language : m_engine.m_options.language;
        exchange::Skipped why;
        const std::optional<exchange::MappedContact> mapped = exchange::readVCard(card.text, language, &why);
        if (!mapped) {
            skip(card.path, exchange::skipReasonText(why.reason, m_engine.m_options.textLanguage));
            return;
        }
        if (item)
            meet(*item, true, contact, card, *mapped, language);
        else
            applyNew(card, *mapped, language);
    }

    void applyRemoval(const QString& path)
    {
        const auto found = m_items.find(path);
        if (found == m_items.end())
            return;
        const SyncItem item = found->second;
        m_items.erase(found);
        m_state.removeItem(item.contactId); // the pairing is dropped whatever the plan
        const LocalContact* contact = contactOf(item.contactId);
        const MergePlan plan = planMerge({true, agreedOf(item), recordOf(contact), std::nullopt});
        Q_ASSERT(plan.pairing == MergePlan::Pairing::Drop && !plan.keepServerCopy);
        report(plan, contact, {});
        if (plan.book == MergePlan::Book::Remove) {
            m_batch.remove(item.contactId);
            m_book.erase(item.contactId);
            ++m_summary.deletedHere;
        }
    }

    void skip(const QString& path, const QString& why)
    {
        m_summary.skipped << QStringLiteral("%1: %2").arg(fileNameOf(path), why);
        m_skippedAny = true;
    }

    void commit() { m_batch.commit(); }

private:
    LocalContact* contactOf(std::int32_t id)
    {
        const auto found = m_book.find(id);
        return found == m_book.end() ? nullptr : &found->second;
    }

    void putItem(const SyncItem& item)
    {
        m_state.putItem(item);
        m_items[item.href] = item;
    }

    // Keeps `text` as contact `id`'s card under `uid`, unless another contact
    // of the book holds that UID (the server has two cards with one UID).
    bool keepCard(std::int32_t id, const QByteArray& uid, const QByteArray& text, LanguageCode language,
                  const ContactRecord& given)
    {
        KeptCards& cards = m_batch.cards();
        const std::optional<std::int32_t> holder = cards.idForUid(uid);
        if (holder && *holder != id && m_book.count(*holder))
            return false;
        cards.store(keptCard(id, uid, text, language, given));
        LocalContact* contact = contactOf(id);
        if (contact) {
            contact->uid = uid;
            contact->language = std::int16_t(language);
        }
        return true;
    }

    static std::optional<ContactRecord> agreedOf(const SyncItem& item)
    {
        return item.isAgreed ? std::optional<ContactRecord>(item.agreed) : std::nullopt;
    }

    static std::optional<ContactRecord> recordOf(const LocalContact* contact)
    {
        return contact ? std::optional<ContactRecord>(contact->record) : std::nullopt;
    }

    // What the summary says of a plan; `contact` is the book's contact as it
    // was met, `remote` the server's version.
    void report(const MergePlan& plan, const LocalContact* contact, const ContactRecord& remote)
    {
        switch (plan.report) {
        case MergePlan::Report::None:
            break;
        case MergePlan::Report::Conflict:
            m_summary.conflicts << exchange::displayName(contact->record);
            break;
        case MergePlan::Report::ChangeWon:
            m_summary.editWon << exchange::displayName(contact ? contact->record : remote);
            break;
        }
    }

    // The server's version of a contact changed on both sides becomes a
    // contact of its own here, paired with nothing, so that it goes back to
    // the server as a card of its own with the next step.
    void fork(const ContactRecord& remote, const QByteArray& text, LanguageCode language)
    {
        const std::int32_t id = m_batch.add(remote);
        const QByteArray uid = KeptCards::newUid();
        m_batch.cards().store(keptCard(id, uid, text, language, remote));
        m_book.emplace(id, LocalContact{id, remote, uid, std::int16_t(language)});
        ++m_summary.addedHere;
    }

    // Meets the server's `card` with `item`, the pairing it has (`paired`)
    // or would get, and the book's `contact` (none when deleted here or when
    // the card is new to the book), and carries out the merge rules' plan.
    void meet(SyncItem item, bool paired, LocalContact* contact, const RemoteCard& card,
              const exchange::MappedContact& mapped, LanguageCode language)
    {
        const ContactRecord& remote = mapped.record;
        const QByteArray uid = mapped.uid.isEmpty() ? item.uid : mapped.uid;
        // A contact merged here whose merge the server has not had keeps its
        // merged card (mergedsending.h).
        const std::optional<MergePlan> merged =
            paired && contact
                ? planForMergedContact(m_engine.m_store.connection(), item, contact->id, card.text, card.etag)
                : std::nullopt;
        const MergePlan plan = merged ? *merged : planMerge({paired, agreedOf(item), recordOf(contact), remote});
        report(plan, contact, remote);
        if (plan.keepServerCopy)
            fork(remote, card.text, language);
        switch (plan.book) {
        case MergePlan::Book::Keep:
            break;
        case MergePlan::Book::Write:
            m_batch.update(contact->id, plan.record);
            contact->record = plan.record;
            ++m_summary.changedHere;
            break;
        case MergePlan::Book::Add: {
            if (paired)
                m_state.removeItem(item.contactId);
            const std::int32_t id = m_batch.add(plan.record);
            m_book.emplace(id, LocalContact{id, plan.record, {}, 0});
            item.contactId = id;
            ++m_summary.addedHere;
            break;
        }
        case MergePlan::Book::Remove:
            Q_ASSERT_X(false, "meet", "a card on the server never removes its contact");
            break;
        }
        switch (plan.pairing) {
        case MergePlan::Pairing::Agree:
            if (!merged)
                keepCard(item.contactId, uid, card.text, language, remote);
            item.uid = uid;
            item.etag = card.etag;
            item.isAgreed = true;
            item.agreed = remote;
            putItem(item);
            break;
        case MergePlan::Pairing::AwaitDeletion:
            item.etag = card.etag;
            putItem(item);
            break;
        case MergePlan::Pairing::Drop:
            Q_ASSERT_X(false, "meet", "a card on the server stays paired");
            break;
        }
    }

    // A card the book has not paired yet meets a contact never paired
    // before: by UID (a card imported earlier, or one sent whose answer was
    // lost), else by the same six values (the first sync of a book and a
    // collection that both hold the contact). Without one it is new here.
    void applyNew(const RemoteCard& card, const exchange::MappedContact& mapped, LanguageCode language)
    {
        const ContactRecord& remote = mapped.record;
        std::optional<std::int32_t> match;
        if (!mapped.uid.isEmpty()) {
            if (const auto it = m_unboundByUid.constFind(mapped.uid); it != m_unboundByUid.cend()) {
                match = it.value();
            } else if (const std::optional<std::int32_t> holder = m_batch.cards().idForUid(mapped.uid);
                       holder && m_book.count(*holder)) {
                skip(card.path, SyncTextFor(SyncText::DuplicateUid, m_engine.m_options.textLanguage));
                return;
            }
        }
        if (!match) {
            const auto it = m_unboundByRecord.constFind(recordKey(remote));
            if (it != m_unboundByRecord.cend())
                match = it.value();
        }
        LocalContact* contact = match ? contactOf(*match) : nullptr;
        if (contact) {
            m_unboundByRecord.remove(recordKey(contact->record), contact->id);
            if (!contact->uid.isEmpty())
                m_unboundByUid.remove(contact->uid);
        }
        // The card's UID, else the contact's, else a new one.
        const QByteArray uid = !mapped.uid.isEmpty()                ? mapped.uid
                               : contact && !contact->uid.isEmpty() ? contact->uid
                                                                    : KeptCards::newUid();
        meet(SyncItem{contact ? contact->id : 0, card.path, uid, {}, false, {}}, false, contact, card, mapped,
             language);
    }

    SyncEngine& m_engine;
    SyncSummary& m_summary;
    ContactBatch m_batch;
    SyncState m_state;
    Book m_book;
    std::map<QString, SyncItem> m_items; // by href
    QHash<QByteArray, std::int32_t> m_unboundByUid;
    QMultiHash<QString, std::int32_t> m_unboundByRecord;
    bool m_skippedAny = false;
};

SyncEngine::SyncEngine(ContactStore& store, SyncOptions options, SyncObserver* observer)
    : m_store(store)
    , m_options(std::move(options))
    , m_observer(observer)
{
}

SyncEngine::~SyncEngine() = default;

void SyncEngine::cancel()
{
    m_cancelled = true;
    if (m_client)
        m_client->cancel();
}

void SyncEngine::progress(const QString& step, int done, int total)
{
    if (m_observer)
        m_observer->progress(step, done, total);
}

std::optional<SyncAccount> SyncEngine::boundAccount(ContactStore& store)
{
    return SyncState(store.connection()).account();
}

std::optional<SyncAccount> SyncEngine::forgetAccount(ContactStore& store)
{
    ContactBatch batch(store);
    SyncState state(store.connection());
    std::optional<SyncAccount> account = state.account();
    state.forget();
    batch.commit();
    return account;
}

namespace {

// Of `books`, the one that `wanted` names: by its address (whole, or its
// path on `server`), else by its name (exactly, else ignoring case). -1 for
// none, -2 for several of that name.
qsizetype findAddressBook(const QList<AddressBookInfo>& books, const QString& wanted, const QUrl& server)
{
    const auto find = [&](const std::function<bool(const AddressBookInfo&)>& matches) {
        qsizetype found = -1;
        for (qsizetype i = 0; i < books.size(); ++i)
            if (matches(books.at(i)))
                found = found == -1 ? i : -2;
        return found;
    };
    const QUrl address = server.resolved(QUrl(wanted.trimmed(), QUrl::TolerantMode));
    const auto path = [](const QUrl& url) {
        QString decoded = normalizedPath(url);
        if (!decoded.endsWith(QLatin1Char('/')))
            decoded += QLatin1Char('/');
        return decoded;
    };
    if (wanted.contains(QLatin1String("://")) || wanted.startsWith(QLatin1Char('/')))
        return find([&](const AddressBookInfo& book) {
            return sameOrigin(book.url, address) && path(book.url) == path(address);
        });
    const qsizetype named = find([&](const AddressBookInfo& book) { return book.name == wanted; });
    if (named != -1)
        return named;
    return find([&](const AddressBookInfo& book) { return book.name.compare(wanted, Qt::CaseInsensitive) == 0; });
}

QStringList labels(const QList<AddressBookInfo>& books)
{
    QStringList labels;
    for (const AddressBookInfo& book : books)
        labels << addressBookLabel(book);
    return labels;
}

} // namespace

SyncSummary SyncEngine::run()
{
    m_summary = SyncSummary();
    SyncState state(m_store.connection());
    const QUrl collection = bind(state);
    m_summary.server = serverName(collection);
    applyServerChanges(collection);
    // What the book sends moves the server on past the token just stored, so
    // a last listing follows: it shows our own cards (known by their ETags,
    // not read again) and whatever another client did meanwhile, and leaves
    // a token that stands for the collection as both sides now have it.
    for (int round = 0; round < SyncRounds && sendLocalChanges(collection); ++round)
        applyServerChanges(collection);
    m_summary.unfinished = makePlan().size() > 0;
    m_summary.requests = m_client->requestCount();
    m_summary.challenges = m_client->challengeCount();
    return m_summary;
}

// The address book to synchronize with: the one the book is bound to, or, on
// the first sync, the one found at the address given, which the book is then
// bound to.
QUrl SyncEngine::bind(SyncState& state)
{
    const auto makeClient = [this](const QUrl& url, const QString& user) {
        m_client = std::make_unique<CardDavClient>(url, user, m_options.password);
        m_client->setTimeout(m_options.timeoutMs);
        m_client->setRequestHook(m_requestHook);
        if (m_cancelled)
            m_client->cancel();
    };
    if (const std::optional<SyncAccount> account = state.account()) {
        const QUrl collection(account->collection);
        const auto describe = [](const QString& address, const QString& user) {
            return user.isEmpty() ? address : QStringLiteral("%1 (%2)").arg(address, user);
        };
        // The address book named by --address-book (or the like), if any.
        const bool named =
            !m_options.addressBook.isEmpty()
            && findAddressBook({AddressBookInfo{collection, account->name}}, m_options.addressBook, collection) >= 0;
        bool sameBook = true;
        QString other = account->collection; // as the refusal names what was asked for
        if (!m_options.server.trimmed().isEmpty()) {
            const QUrl given = checkedServerUrl(m_options.server);
            sameBook = given.toString() == account->server || (named && sameOrigin(given, collection))
                       || (sameOrigin(given, collection) && normalizedPath(given) == normalizedPath(collection));
            other = given.toString();
        }
        if (!m_options.addressBook.isEmpty() && !named) {
            sameBook = false;
            other = m_options.addressBook;
        }
        if (!m_options.user.isEmpty() && m_options.user != account->user)
            sameBook = false;
        if (!sameBook)
            throw SyncError(SyncFailure::OtherCollection, DavOperation::Connect,
                            describe(account->collection, account->user), 0,
                            describe(other, m_options.user.isEmpty() ? account->user : m_options.user));
        makeClient(collection, account->user);
        return collection;
    }

    if (m_options.server.trimmed().isEmpty())
        throw SyncError(SyncFailure::NotBound, DavOperation::Connect, QString());
    const QUrl server = checkedServerUrl(m_options.server);
    makeClient(server, m_options.user);
    progress(SyncTextFor(SyncText::Connecting, m_options.textLanguage).arg(serverName(server)), 0, 0);
    QList<AddressBookInfo> books = m_client->discover();
    sortAddressBooks(books, m_options.textLanguage);
    qsizetype chosen = 0;
    if (!m_options.addressBook.isEmpty()) {
        chosen = findAddressBook(books, m_options.addressBook, server);
        if (chosen < 0)
            throw SyncError(chosen == -1 ? SyncFailure::NoSuchAddressBook : SyncFailure::SameNamedAddressBooks,
                            DavOperation::Discover, serverName(server), 0, m_options.addressBook, labels(books));
    } else if (books.size() > 1) {
        chosen = m_observer ? m_observer->chooseAddressBook(books) : -2;
        if (chosen == -2 || chosen >= books.size())
            throw SyncError(SyncFailure::SeveralAddressBooks, DavOperation::Discover, serverName(server), 0, {},
                            labels(books));
        if (chosen < 0)
            throw SyncError(SyncFailure::Cancelled, DavOperation::Discover, serverName(server));
    }
    const AddressBookInfo& book = books.at(chosen);

    ContactBatch batch(m_store);
    SyncState bound(m_store.connection());
    bound.setAccount(SyncAccount{server.toString(), m_options.user, book.url.toString(), QString(), book.name, {}});
    batch.commit();
    return book.url;
}

void SyncEngine::applyServerChanges(const QUrl& collection)
{
    SyncState state(m_store.connection());
    const std::optional<SyncAccount> account = state.account();
    progress(SyncTextFor(SyncText::LookingForChanges, m_options.textLanguage), 0, 0);
    std::optional<Listing> listing = m_client->changesSince(collection, account ? account->token : QString());
    if (!listing)
        listing = m_client->allMembers(collection);

    QHash<QString, QByteArray> known;
    for (const SyncItem& item : state.items())
        known.insert(item.href, item.etag);
    QStringList wanted;
    for (const RemoteMember& member : listing->members) {
        const auto it = known.constFind(member.path);
        if (it == known.cend() || member.etag.isEmpty() || it.value() != member.etag)
            wanted << member.path;
    }
    FetchResult fetched;
    if (!wanted.isEmpty()) {
        progress(SyncTextFor(SyncText::Reading, m_options.textLanguage).arg(wanted.size()), 0, int(wanted.size()));
        fetched = m_client->fetch(collection, wanted);
    }

    Pass pass(*this);
    QStringList removed = listing->complete ? pass.missingFrom(listing->members) : listing->removed;
    removed << fetched.missing;
    // Removals first: a card another client moved (deleted, then written
    // again elsewhere under its UID) then meets its contact as a new card.
    for (const QString& path : removed)
        pass.applyRemoval(path);
    for (const RemoteCard& card : fetched.cards)
        pass.applyCard(card);
    for (const auto& [path, why] : fetched.refused)
        pass.skip(path, SyncTextFor(SyncText::TooBigCard, m_options.textLanguage));
    // The token moves on only when every change it stands for was taken, so
    // that a card skipped now is looked at again by the next sync.
    if (!pass.skippedAny())
        pass.state().setToken(listing->token);
    // The book has the server's changes as of now: the time a sync is said
    // to have last run, written with them.
    pass.state().setLastSync(QDateTime::currentDateTimeUtc());
    pass.commit();
}

// The book's changes since the last sync, as one round of requests.
Plan SyncEngine::makePlan()
{
    Plan plan;
    const Book book = readBook(m_store);
    SyncState state(m_store.connection());
    QSet<std::int32_t> bound;
    for (SyncItem& item : state.items()) {
        bound.insert(item.contactId);
        if (m_refused.contains(item.contactId))
            continue;
        const auto found = book.find(item.contactId);
        if (found == book.end())
            plan.removals.push_back({LocalContact{item.contactId, {}, {}, 0}, std::move(item)});
        else if (!item.isAgreed || found->second.record != item.agreed)
            plan.uploads.push_back({found->second, std::move(item)});
    }
    for (const auto& [id, contact] : book)
        if (!bound.contains(id) && !m_refused.contains(id))
            plan.additions.push_back(contact);
    return plan;
}

// Sends the book's changes, in rounds: a refused precondition is resolved and
// the contact sent again in the next round. Returns whether any request was
// made.
bool SyncEngine::sendLocalChanges(const QUrl& collection)
{
    const int before = m_client->requestCount();
    for (int round = 0; round < SendRounds; ++round) {
        Plan plan = makePlan();
        if (plan.size() == 0)
            break;

        // New contacts are first recorded as sent but not confirmed, under the
        // path they will have, so that a card that reaches the server but
        // whose answer is lost is recognized by the next sync.
        if (!plan.additions.empty()) {
            ContactBatch batch(m_store);
            SyncState state(m_store.connection());
            QSet<QString> hrefs;
            QSet<QByteArray> uids;
            for (const SyncItem& item : state.items()) {
                hrefs.insert(item.href);
                uids.insert(item.uid);
            }
            QString base = normalizedPath(collection);
            if (!base.endsWith(QLatin1Char('/')))
                base += QLatin1Char('/');
            for (const LocalContact& contact : plan.additions) {
                QByteArray uid = contact.uid;
                QString href = base + cardFileName(uid);
                if (uid.isEmpty() || uids.contains(uid) || hrefs.contains(href)) {
                    uid = KeptCards::newUid();
                    href = base + cardFileName(uid);
                }
                if (uid != contact.uid) {
                    const std::optional<KeptCard> kept = batch.cards().find(contact.id);
                    batch.cards().store(keptCard(contact.id, uid, kept ? kept->card : QByteArray(), contact.language));
                }
                uids.insert(uid);
                hrefs.insert(href);
                SyncItem item{contact.id, href, uid, {}, false, contact.record};
                state.putItem(item);
                LocalContact sent = contact;
                sent.uid = uid;
                plan.uploads.push_back({sent, item});
            }
            batch.commit();
        }

        const int total = int(plan.removals.size() + plan.uploads.size());
        int done = 0;
        const auto sending = [this](int step, int steps) {
            progress(SyncTextFor(SyncText::Sending, m_options.textLanguage).arg(step).arg(steps), step, steps);
        };
        for (const PlanEntry& entry : plan.removals) {
            sending(++done, total);
            if (!removeOnServer(collection, entry.item))
                m_refused.insert(entry.item.contactId);
        }
        std::vector<const PlanEntry*> uploads;
        for (const PlanEntry& entry : plan.uploads) {
            if (entry.item.isAgreed && entry.item.etag.isEmpty()) {
                // Without the card's ETag nothing can be sent safely: learn it
                // first; the next round sends what is still to send.
                sending(++done, total);
                resolvePrecondition(collection, entry.item.href);
            } else {
                uploads.push_back(&entry);
            }
        }
        std::vector<std::pair<const PlanEntry*, WriteResult>> unsent;
        try {
            upload(collection, uploads, [&](const PlanEntry& entry, const WriteResult& result) {
                sending(++done, total);
                if (result.outcome != WriteOutcome::Done)
                    unsent.emplace_back(&entry, result);
            });
        } catch (const SyncError&) {
            recordSent(); // what the server has is not asked for again
            throw;
        }
        recordSent();
        for (const auto& [entry, result] : unsent)
            if (!settleRefusal(collection, *entry, result))
                m_refused.insert(entry->contact.id);
    }
    return m_client->requestCount() > before;
}

// Sends the cards of `entries`, a few at a time, and takes each answer with
// `answered`. A card the server took is recorded as agreed with the next
// batch of them (recordSent), in one transaction: a card whose record was
// lost to a crash is still recorded as sent, and the next sync finds it on
// the server and pairs it without sending it again.
void SyncEngine::upload(const QUrl& collection, const std::vector<const PlanEntry*>& entries,
                        const std::function<void(const PlanEntry&, const WriteResult&)>& answered)
{
    std::map<int, SentCard> underway;
    m_client->putEach(
        collection, int(entries.size()),
        [&](int index) {
            const PlanEntry& entry = *entries[std::size_t(index)];
            const LocalContact& contact = entry.contact;
            const std::optional<KeptCard> kept = KeptCards(m_store.connection()).find(contact.id);
            const QByteArray card = kept ? kept->card : QByteArray();
            SentCard sent;
            sent.entry = &entry;
            sent.language =
                card.isEmpty() || contact.language == 0 ? m_options.language : LanguageCode(contact.language);
            sent.text = exchange::writeVCard(contact.record, entry.item.uid, versionFor(card), card, sent.language);
            const bool isNew = !entry.item.isAgreed && entry.item.etag.isEmpty();
            CardWrite write{entry.item.href, sent.text, isNew ? QByteArray() : entry.item.etag};
            underway.emplace(index, std::move(sent));
            return write;
        },
        [&](int index, const WriteResult& result) {
            const auto found = underway.find(index);
            SentCard sent = std::move(found->second);
            underway.erase(found);
            if (result.outcome == WriteOutcome::Done) {
                const bool isNew = !sent.entry->item.isAgreed && sent.entry->item.etag.isEmpty();
                ++(isNew ? m_summary.addedThere : m_summary.changedThere);
                sent.etag = result.etag;
                m_sent.push_back(std::move(sent));
                if (m_sent.size() >= SentPerTransaction)
                    recordSent();
            }
            answered(*entries[std::size_t(index)], result);
        });
}

// Records the cards the server took since the last call as agreed, in one
// transaction: each card as sent is its contact's card from then on, and its
// UID stays with the contact for exports too.
void SyncEngine::recordSent()
{
    if (m_sent.empty())
        return;
    const std::vector<SentCard> sentCards = std::exchange(m_sent, {}); // not tried twice when the book refuses
    ContactBatch batch(m_store);
    SyncState state(m_store.connection());
    for (const SentCard& sent : sentCards) {
        const LocalContact& contact = sent.entry->contact;
        SyncItem item = sent.entry->item;
        item.etag = sent.etag;
        item.isAgreed = true;
        item.agreed = contact.record; // what was sent; a later change here is found next time
        state.putItem(item);
        if (state.contactExists(contact.id)) {
            const std::optional<std::int32_t> holder = batch.cards().idForUid(item.uid);
            if (!holder || *holder == contact.id || !state.contactExists(*holder))
                batch.cards().store(keptCard(contact.id, item.uid, sent.text, sent.language));
        }
    }
    batch.commit();
}

// What becomes of a card the server did not take (`result`); false when it
// refused it outright.
bool SyncEngine::settleRefusal(const QUrl& collection, const PlanEntry& entry, const WriteResult& result)
{
    switch (result.outcome) {
    case WriteOutcome::Done:
        return true;
    case WriteOutcome::PreconditionFailed:
        // Changed on the server since we saw it, or a new card's place is
        // taken: never overwritten. The card is read and met with ours; the
        // next round sends what is still to send.
        resolvePrecondition(collection, entry.item.href);
        return true;
    case WriteOutcome::Gone:
        // Deleted on the server meanwhile: the change made here wins and goes
        // back as a new card in the next round.
        forgetPairing(entry.contact.id);
        if (entry.item.isAgreed)
            m_summary.editWon << exchange::displayName(entry.contact.record);
        return true;
    case WriteOutcome::Refused:
        break;
    }
    noteRefused(entry.contact.record, result.status);
    return false;
}

// Deletes the card of a contact deleted here; false when the server refused.
bool SyncEngine::removeOnServer(const QUrl& collection, const SyncItem& item)
{
    if (item.etag.isEmpty()) {
        // A card sent but never confirmed, or one whose ETag is unknown: look
        // at it before deleting anything.
        resolvePrecondition(collection, item.href);
        return true;
    }
    const WriteResult result = m_client->remove(collection, item.href, item.etag);
    switch (result.outcome) {
    case WriteOutcome::Done:
    case WriteOutcome::Gone:
        forgetPairing(item.contactId);
        if (result.outcome == WriteOutcome::Done)
            ++m_summary.deletedThere;
        return true;
    case WriteOutcome::PreconditionFailed:
        // Changed on the server since: if its six values changed, that
        // change wins and the contact comes back; if not, the next round
        // deletes it with its new ETag.
        resolvePrecondition(collection, item.href);
        return true;
    case WriteOutcome::Refused:
        break;
    }
    noteRefused(item.agreed, result.status);
    return false;
}

// Forgets the pairing of contact `contactId` with its card, in a transaction
// of its own.
void SyncEngine::forgetPairing(std::int32_t contactId)
{
    ContactBatch batch(m_store);
    SyncState(m_store.connection()).removeItem(contactId);
    batch.commit();
}

// A contact the server would not take, for the summary, with the status the
// server refused it with.
void SyncEngine::noteRefused(const ContactRecord& record, int status)
{
    m_summary.refused << QStringLiteral("%1: %2").arg(
        exchange::displayName(record), SyncTextFor(SyncText::RefusedStatus, m_options.textLanguage).arg(status));
}

// Reads the card at `path` as it is now and meets it with the book, in a
// transaction of its own.
void SyncEngine::resolvePrecondition(const QUrl& collection, const QString& path)
{
    const FetchResult fetched = m_client->fetch(collection, {path});
    Pass pass(*this);
    for (const QString& missing : fetched.missing)
        pass.applyRemoval(missing);
    for (const RemoteCard& card : fetched.cards)
        pass.applyCard(card);
    for (const auto& [refusedPath, why] : fetched.refused)
        pass.skip(refusedPath, SyncTextFor(SyncText::TooBigCard, m_options.textLanguage));
    pass.commit();
}

} // namespace ferncard::sync
