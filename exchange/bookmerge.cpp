/*
 * Reads contacts with their kept cards for a merge, previews a merge, performs it, and records
 * contacts to be kept apart. readWith runs one prepared SELECT per id and pairs each record with
 * its KeptCard; readForMerge reads once on the store's connection, while MergeReader holds a
 * statement and a read transaction open across reads. mergeInBook, inside one ContactBatch, reads
 * the contacts again and checks them against what was shown. It then replaces invalid choices with
 * defaults, writes the merged record and card to the first id, records the merge history and
 * removes the others.
 */
#include "exchange/bookmerge.h"

#include "contacts/contactbatch.h"
#include "contacts/contactstore.h"
#include "contacts/keptcards.h"
#include "contacts/mergehistory.h"
#include "contacts/sqlitehandles.h"

#include <sqlite3.h>

namespace ferncard::exchange {
namespace {

constexpr char ReadSql[] = "SELECT Fname, Lname, Phone, Fax, Address, Email FROM Data WHERE Id = ?1";

// The contacts and their kept cards, read with `statement` (ReadSql) and
// `cards`.
std::optional<MergeCandidates> readWith(Statement& statement, KeptCards& cards, const std::vector<std::int32_t>& ids,
                                        std::vector<std::optional<KeptCard>>* keptRows = nullptr)
{
    MergeCandidates candidates;
    for (const std::int32_t id : ids) {
        statement.bindInt(1, id);
        // Any missing id fails the whole read, and the result is nothing.
        if (!statement.step())
            return std::nullopt;
        sqlite3_stmt* row = statement.get();
        ContactRecord record{columnText(row, 0), columnText(row, 1), columnText(row, 2),
                             columnText(row, 3), columnText(row, 4), columnText(row, 5)};
        // Resetting before the next id lets the same prepared statement be bound again.
        statement.reset();
        std::optional<KeptCard> kept = cards.find(id);
        candidates.ids.push_back(id);
        candidates.contacts.push_back({std::move(record), kept ? kept->card : QByteArray(),
                                       kept && !kept->card.isEmpty() ? kept->language : std::int16_t(0)});
        if (keptRows)
            keptRows->push_back(std::move(kept));
    }
    return candidates;
}

// The contacts and their kept cards, read on `db` (inside the caller's
// transaction, when there is one).
std::optional<MergeCandidates> read(sqlite3* db, const QString& path, const std::vector<std::int32_t>& ids,
                                    std::vector<std::optional<KeptCard>>* keptRows = nullptr)
{
    Statement statement(db, ReadSql, path);
    KeptCards cards(db);
    return readWith(statement, cards, ids, keptRows);
}

} // namespace

struct MergeReader::Private {
    sqlite3* db;
    bool ownsTransaction;
    Statement statement;
    KeptCards cards;

    Private(sqlite3* connection, const QString& path)
        : db(connection)
        , ownsTransaction(sqlite3_get_autocommit(connection) != 0
                          && sqlite3_exec(connection, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK)
        , statement(connection, ReadSql, path)
        , cards(connection)
    {
    }
    ~Private()
    {
        if (ownsTransaction)
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); // nothing was written
    }
};

MergeReader::MergeReader(ContactStore& store)
    : d(std::make_unique<Private>(store.connection(), store.path()))
{
}

MergeReader::~MergeReader() = default;

std::optional<MergeCandidates> MergeReader::read(const std::vector<std::int32_t>& ids)
{
    return readWith(d->statement, d->cards, ids);
}

std::vector<ContactRecord> MergeCandidates::records() const
{
    std::vector<ContactRecord> records;
    for (const MergeContact& contact : contacts)
        records.push_back(contact.record);
    return records;
}

std::optional<MergeCandidates> readForMerge(ContactStore& store, const std::vector<std::int32_t>& ids)
{
    return read(store.connection(), store.path(), ids);
}

ContactRecord previewMerge(const MergeCandidates& candidates, const FieldChoices& choices, LanguageCode code)
{
    // The card is discarded, so any fixed UID serves.
    return mergeCards(candidates.contacts, choices, "urn:uuid:preview", code).record;
}

MergeResult mergeInBook(ContactStore& store, const std::vector<std::int32_t>& ids, const FieldChoices& choices,
                        LanguageCode code, const std::vector<ContactRecord>* shown)
{
    MergeResult result;
    // Fewer than two ids return the default result, with nothing written.
    if (ids.size() < 2)
        return result;
    ContactBatch batch(store); // the book's write lock from here to the commit
    sqlite3* db = store.connection();
    std::vector<std::optional<KeptCard>> kept;
    const std::optional<MergeCandidates> candidates = read(db, store.path(), ids, &kept);
    // A mismatch means the book changed since the merge was shown.
    if (!candidates || (shown && candidates->records() != *shown))
        return result; // nothing written: the batch rolls back
    const std::vector<ContactRecord> records = candidates->records();
    const FieldChoices preset = defaultChoices(records);
    FieldChoices chosen = choices;
    // Each choice that mayChoose refuses falls back to defaultChoices for that field.
    for (std::size_t field = 0; field < chosen.size(); ++field)
        if (!mayChoose(records, int(field), chosen[field]))
            chosen[field] = preset[field];

    const std::int32_t first = ids.front();
    const QByteArray uid = kept.front() ? kept.front()->uid : KeptCards::newUid();
    const MergedCard merged = mergeCards(candidates->contacts, chosen, uid, code);

    MergeHistory history(db);
    history.awaitSending(first, kept.front() ? kept.front()->card : QByteArray());
    batch.update(first, merged.record);
    batch.cards().store({first, uid, merged.card, merged.language, KeptCards::fieldsFingerprint(merged.record)});
    // Each card that went into the merged contact, its own first card among
    // them, is remembered under its UID; a contact merged before keeps the
    // card it had before its first merge, the one files still hold.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::optional<KeptCard>& card = kept[i];
        // The first contact's card is remembered only if an earlier merge has not already
        // remembered it under that UID.
        if (card && (i > 0 || !history.mergedCard(card->uid)))
            history.keepMergedCard(
                {card->uid, first, card->card, card->card.isEmpty() ? std::int16_t(0) : card->language});
        if (i == 0)
            continue;
        // History is moved to the kept contact before the row is removed.
        history.moveToMerged(ids[i], first);
        batch.remove(ids[i]);
    }
    batch.commit();

    result.outcome = MergeResult::Outcome::Merged;
    result.kept = first;
    result.record = merged.record;
    // chosen[4] is the index of the contact whose Address (column 4 of ReadSql) was taken; added
    // lines are measured against it.
    result.added = addedLines(records[std::size_t(chosen[4])].Address, merged.record.Address);
    return result;
}

void keepNotSame(ContactStore& store, const std::vector<std::int32_t>& ids)
{
    ContactBatch batch(store);
    MergeHistory history(store.connection());
    // Records every pair once: three ids give the pairs (0,1), (0,2) and (1,2).
    for (std::size_t i = 0; i < ids.size(); ++i)
        for (std::size_t j = i + 1; j < ids.size(); ++j)
            history.keepNotSame(ids[i], ids[j]);
    batch.commit();
}

} // namespace ferncard::exchange
