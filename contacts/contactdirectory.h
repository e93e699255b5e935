#pragma once

#include "contacts/contactrecord.h"
#include "contacts/contactstore.h"

#include <QStringList>

#include <cstdint>
#include <vector>

namespace ferncard {

// The name list over the book, and the contacts behind it by list position.
//
// FillNameList turns "Data" into the list the user sees and remembers, in
// IdMap, which row each position shows; the other three operations name a
// contact by a position of that list. The window rebuilds the list after every
// write or delete, so positions never go stale while the user can act on them.
class ContactDirectory
{
public:
    explicit ContactDirectory(ContactStore& store);

    // The entry texts in list order: "Fname Lname" in first-name order,
    // "Lname, Fname" in last-name order, texts exactly as stored. Rebuilds
    // IdMap. A store failure ends the list with the entries gathered so far;
    // an empty book gives an empty list. Never throws StoreError.
    QStringList FillNameList(SortOrder order);

    // The contact shown at `position`. Throws StoreError (RecordGone when
    // another program removed it meanwhile).
    ContactRecord ShowRecord(int position);

    // Adds `record` as a new row, or rewrites the row shown at `EditPosition`,
    // with the texts exactly as typed. Throws StoreError when the store
    // refuses; the write is one transaction, so nothing is half-written then.
    void WriteRecord(const ContactRecord& record, bool IsNewRecord, int EditPosition);

    // Removes the row shown at `position`. Throws StoreError when the store
    // refuses; the row is then still there.
    void DeleteRecord(int position);

    // List position -> "Id" of the row shown there.
    const std::vector<std::int32_t>& IdMap() const { return m_idMap; }

private:
    void seekPosition(int position);

    ContactStore& m_store;
    std::vector<std::int32_t> m_idMap;
};

// The first of `entries` at or after position `start` (wrapping round to the
// top) that begins with `typed`, compared the way the list is sorted: case and
// accents are lesser differences ("i" finds "Íñigo"), while "ñ" stays a letter
// of its own. -1 when none does.
int findListEntry(const QStringList& entries, const QString& typed, int start);

} // namespace ferncard
