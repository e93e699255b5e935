#pragma once

#include "contacts/contactrecord.h"
#include "contacts/contactstore.h"
#include "contacts/coreexport.h"

#include <QStringList>

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferncard {

// The entries of the name list, compactly: each entry's text as UTF-8 in
// blocks that never move, with the Id of the row it shows (IdMap). Text for
// the screen is made only for the entries a view asks about, so a list of
// 200,000 names holds no 200,000 separate strings, and a list that grows is
// never copied to a larger place.
class FERNCARD_CORE_EXPORT NameList
{
public:
    // An entry joins its two names with `separator` (" " in first-name order,
    // ", " in last-name order).
    explicit NameList(std::string_view separator = {});

    int size() const { return int(m_ids.size()); }
    bool isEmpty() const { return m_ids.empty(); }

    // The entry at `position` as the list shows it, as text or as UTF-8.
    QString text(int position) const;
    std::string_view utf8(int position) const;
    // The two names that make the entry, in the order's sequence: the first
    // name and the last name in first-name order, the other way round in
    // last-name order.
    std::string_view major(int position) const;
    std::string_view minor(int position) const;
    // List position -> "Id" of the row shown there.
    const std::vector<std::int32_t>& ids() const { return m_ids; }

    // Makes room for `entries` entries without moving any.
    void reserve(int entries);
    // Adds an entry for the row `id` at the end, or at `position`.
    void append(std::int32_t id, std::string_view major, std::string_view minor);
    void insert(int position, std::int32_t id, std::string_view major, std::string_view minor);
    void remove(int position);
    // Empties the list, which joins names with `separator` from now on.
    void clear(std::string_view separator);

private:
    struct Entry {
        std::uint32_t start = 0; // block << BlockBits | offset in the block
        std::uint32_t majorLength = 0;
        std::uint32_t length = 0;
    };
    static constexpr int BlockBits = 16;
    static constexpr std::uint32_t BlockSize = 1u << BlockBits;

    Entry store(std::string_view major, std::string_view minor);
    const char* at(std::uint32_t start) const;

    std::string m_separator;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::uint32_t m_used = BlockSize; // bytes used in the last block
    std::vector<Entry> m_entries;
    std::vector<std::int32_t> m_ids;
};

// The name list over the book, and the contacts behind it by list position.
//
// The list is what the user sees: "Fname Lname" in first-name order, "Lname,
// Fname" in last-name order, texts exactly as stored, in the order of the
// name index; IdMap remembers which row each position shows. The other three
// operations name a contact by a position of that list.
//
// The list can be read in two steps, its first entries at once and the rest
// later (finishFill), so that a window shows the top of a long list before
// the whole book is read; every operation by position finishes the fill
// first. After this directory's own write or delete, the list is brought up
// to date by moving the one entry to its sorted place, found with the name
// indexes' own collation, when that gives exactly the list a new read would;
// whenever anything else may have changed the book (another program, or
// another writer on the same connection), it is read anew.
class FERNCARD_CORE_EXPORT ContactDirectory
{
public:
    static constexpr int AllRows = INT_MAX;

    explicit ContactDirectory(ContactStore& store);
    ~ContactDirectory();

    ContactDirectory(const ContactDirectory&) = delete;
    ContactDirectory& operator=(const ContactDirectory&) = delete;

    // Reads the list of `order` anew, whole, and returns its entry texts.
    // Rebuilds IdMap. An empty book gives an empty list. Throws StoreError
    // when the book cannot be read whole (a damaged index, say); the list is
    // then empty, never a shorter one.
    QStringList FillNameList(SortOrder order);

    // Makes the list the one FillNameList(order) would give. When the list
    // in this order is complete and only this directory's own last write or
    // delete changed the book since it was read, that change is made in
    // place; otherwise the list is read anew, its first `rows` entries now
    // and the rest by finishFill(). Throws StoreError as FillNameList does.
    void updateNameList(SortOrder order, int rows = AllRows);
    // Reads the rest of a list that updateNameList started. Throws
    // StoreError as FillNameList does (the list is then empty).
    void finishFill();
    bool isFilling() const { return m_filling; }

    const NameList& entries() const { return m_list; }
    // List position -> "Id" of the row shown there.
    const std::vector<std::int32_t>& IdMap() const { return m_list.ids(); }

    // The contact shown at `position`. Throws StoreError (RecordGone when
    // another program removed it meanwhile).
    ContactRecord ShowRecord(int position);

    // Adds `record` as a new row, or rewrites the row shown at `EditPosition`,
    // with the texts exactly as typed. Throws StoreError when the store
    // refuses; the write is one transaction, so nothing is half-written then.
    // Positions keep naming the list as it was until it is updated.
    void WriteRecord(const ContactRecord& record, bool IsNewRecord, int EditPosition);

    // Removes the row shown at `position`. Throws StoreError when the store
    // refuses; the row is then still there.
    void DeleteRecord(int position);

private:
    // What this directory knows of the book since the list was read: the
    // book's data version (changed by other programs' commits) and the
    // connection's count of changed rows (changed by any writer on it).
    struct Seen {
        std::int64_t dataVersion = -1;
        std::int64_t changes = -1;
    };
    // This directory's own change, not yet made in the list.
    struct Change {
        int removed = -1; // the position whose entry goes
        bool adds = false;
        std::int32_t id = 0;
        QByteArray first, last;
    };

    void startFill(SortOrder order);
    void readRows(int rows);
    void seekPosition(int position);
    bool listMatchesBook();
    void noteChange(bool matchedBefore, Change&& change);
    void applyChange();
    int sortedPosition(std::string_view major, std::string_view minor, std::int32_t id) const;

    ContactStore& m_store;
    NameList m_list;
    SortOrder m_order = SortOrder::FirstName;
    bool m_filling = false;
    bool m_complete = false; // a whole list was read and is kept up to date
    bool m_allText = true;   // every name of the list is stored as text
    Seen m_seen;
    std::optional<Change> m_pending;
    void* m_collator = nullptr; // the name indexes' collation, for places in the list
};

// The first of `entries` at or after position `start` (wrapping round to the
// top) that begins with `typed`, compared the way the list is sorted: case and
// accents are lesser differences ("i" finds "Íñigo"), while "ñ" stays a letter
// of its own. -1 when none does.
FERNCARD_CORE_EXPORT int findListEntry(const NameList& entries, const QString& typed, int start);

} // namespace ferncard
