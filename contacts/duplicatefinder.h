#pragma once

// Finding the contacts of a book that look like one person, so that they can
// be merged: in one pass over the book, each contact filed under keys (its
// name, its numbers, its e-mail), never compared with every other.

#include "contacts/coreexport.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ferncard {

class ContactStore;

// Why a contact was found with the others of its group (bits).
enum MatchReason : std::uint8_t {
    SameName = 1,   // the same name (see DuplicateFinder)
    SameNumber = 2, // the same phone or fax number (samePhoneNumber: the last nine digits)
    SameEmail = 4,  // the same e-mail address, ignoring case
};

// Contacts that look like one person: at least two, by ascending Id (the
// first is the one a merge keeps), each with the reasons that put it in the
// group.
struct DuplicateGroup {
    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> reasons; // beside ids: MatchReason bits
};

// The rules, one contact at a time. A contact is added with its fields as
// UTF-8 (Address & Notes is asked for only when a rule needs it), and filed
// under its keys:
// - its name: both names present and equal ignoring case and accents
//   (sameIgnoringCaseAndAccents), in either order ("José Muñoz" and a contact
//   whose first name is "MUÑOZ" and last name "Jose"). A contact with one name
//   empty goes with one with the same single name only when nothing else in
//   them disagrees: no phone, fax, e-mail or Address & Notes that both have
//   and that differ;
// - its phone and its fax number (samePhoneNumber: the last nine digits, or
//   all of a shorter number), a phone and a fax alike;
// - its e-mail address, ignoring case and blanks at either end.
// The contacts filed under one key are a group; groups of the same contacts
// are one, and a group that another holds whole is left out. So a contact is
// in as many groups as it has keys that others share (its name's, its
// number's), and a shared number never ties a whole book together through
// chains of contacts. Two contacts the user said are not one person
// (notSame) are never in one group. One pass over the contacts and one sort
// of their keys; contacts that share a single name are compared with each
// other, with at most 256 groups of one name each.
class FERNCARD_CORE_EXPORT DuplicateFinder
{
public:
    DuplicateFinder();
    ~DuplicateFinder();

    DuplicateFinder(const DuplicateFinder&) = delete;
    DuplicateFinder& operator=(const DuplicateFinder&) = delete;

    // Pairs the user said are not one person, before the contacts are added.
    void setNotSame(const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs);
    // Makes room for about `contacts` contacts.
    void reserve(int contacts);
    // Adds a contact, by ascending Id.
    void add(std::int32_t id, QByteArrayView fname, QByteArrayView lname, QByteArrayView phone, QByteArrayView fax,
             QByteArrayView email);
    // The groups, by their first Id; `address` gives the Address & Notes of a
    // contact when a single name needs it.
    std::vector<DuplicateGroup> groups(const std::function<QString(std::int32_t id)>& address);

private:
    struct State;
    std::unique_ptr<State> d;
};

// Every group of the book (in one read of it, and of the "NotSame" pairs).
// Throws StoreError when the book cannot be read.
FERNCARD_CORE_EXPORT std::vector<DuplicateGroup> findDuplicates(ContactStore& store);

// Whether two e-mail addresses are one, as the finder and the merge see it:
// equal ignoring case and blanks at either end, and not empty.
FERNCARD_CORE_EXPORT bool sameEmailAddress(QStringView a, QStringView b);

} // namespace ferncard
