#pragma once

// Merging contacts of the book that are one person, as File > Merge
// Duplicates... and `fernbook merge` do it: the cards merged (cardmerge.h),
// and the book changed in one transaction.

#include "contacts/contactrecord.h"
#include "contacts/coreexport.h"
#include "exchange/cardmerge.h"
#include "language/languagesetting.h"

#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ferncard {
class ContactStore;
}

namespace ferncard::exchange {

// Contacts as a merge reads them from the book: by ascending Id, each with
// its six values and its kept card.
struct FERNCARD_CORE_EXPORT MergeCandidates {
    std::vector<std::int32_t> ids;
    std::vector<MergeContact> contacts;

    std::vector<ContactRecord> records() const;
};

// Reads contacts `ids` (ascending, no Id twice) as they are now; nothing when
// one of them is gone. Throws StoreError when the book cannot be read.
FERNCARD_CORE_EXPORT std::optional<MergeCandidates> readForMerge(ContactStore& store,
                                                                 const std::vector<std::int32_t>& ids);

// Reads group after group as readForMerge does, from one view of the book
// (one read transaction, unless the caller holds one already) and with its
// statements prepared once: for listing many groups. Holds the book's read
// lock while it lives, so that the groups agree with each other.
class FERNCARD_CORE_EXPORT MergeReader
{
public:
    explicit MergeReader(ContactStore& store);
    ~MergeReader();

    MergeReader(const MergeReader&) = delete;
    MergeReader& operator=(const MergeReader&) = delete;

    std::optional<MergeCandidates> read(const std::vector<std::int32_t>& ids);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// What merging `candidates` with `choices` gives, without writing anything:
// the merged contact's six values, as a window shows them before the merge.
FERNCARD_CORE_EXPORT ContactRecord previewMerge(const MergeCandidates& candidates, const FieldChoices& choices,
                                                LanguageCode code);

struct MergeResult {
    enum class Outcome {
        Merged,
        Changed, // a contact is gone or changed since it was shown: nothing was written
    };
    Outcome outcome = Outcome::Changed;
    std::int32_t kept = 0; // the contact that remains
    ContactRecord record;  // its six values now
    QStringList added;     // the lines the merge added to its Address & Notes
};

// Merges contacts `ids` (ascending, at least two) into the first, the one
// with the lowest Id, keeping for each field the value of the contact
// `choices` names (where mayChoose refuses it, the value defaultChoices
// names), in one transaction:
// - the first contact gets the merged six values and the merged card, under
//   its own UID (or a new one);
// - the others are deleted with their kept cards; their UIDs and cards are
//   remembered ("MergedCards"), so that an import of one of their cards
//   finds the merged contact; the pairs the user told apart and the UIDs
//   merged before that named them now name the first;
// - when the book is synchronized, the merged contact is marked to be sent
//   over its card on the server (with that card's ETag), the others' cards
//   to be deleted, as the next sync does for any deletion ("MergeUnsent").
// `code` is the language of the labelled lines when no contact has a kept
// card. When `shown` is given and a contact's six values differ from it (or
// a contact is gone), nothing is written: Changed. Throws StoreError when
// the book refuses; nothing is written then either.
FERNCARD_CORE_EXPORT MergeResult mergeInBook(ContactStore& store, const std::vector<std::int32_t>& ids,
                                             const FieldChoices& choices, LanguageCode code,
                                             const std::vector<ContactRecord>* shown = nullptr);

// Remembers that contacts `ids` are not one person (each pair of them), in
// one transaction, so that they are never offered together again. Throws
// StoreError when the book refuses.
FERNCARD_CORE_EXPORT void keepNotSame(ContactStore& store, const std::vector<std::int32_t>& ids);

} // namespace ferncard::exchange
