#pragma once

// The rules by which a sync meets one contact: its six values as the book
// and the server last agreed on them, as the book holds them now and as the
// server holds them now. They decide what becomes of the contact here, of
// its pairing with the server's card, and what the summary names; the sync
// engine carries the decision out in its transaction (the book, the kept
// cards, the sync state). What the book sends afterwards follows from the
// pairing: a paired contact whose values differ from the agreed ones goes up
// over the server's card, an unpaired one as a new card.
//
// In short: a side that changed wins over one that did not; changed on both
// sides, both versions are kept (the server's as a second contact, and the
// book's as the server's with the book's own changes on top: see
// mergeChanges); changed on one side and deleted on the other, the change
// wins; only values the six fields do not show changed on the server, the
// book's change goes on top.

#include "contacts/contactrecord.h"

#include <optional>

namespace ferncard::sync {

// One contact as a sync meets it. A missing version is deleted on that side;
// a missing `agreed` means the sides never agreed on one (a card sent but not
// yet confirmed, or a contact and a card met for the first time).
struct ContactVersions {
    bool paired = false; // the contact and the card were paired before this meeting
    std::optional<ContactRecord> agreed;
    std::optional<ContactRecord> local;  // in the book now
    std::optional<ContactRecord> server; // on the server now
};

// What to do with one contact.
struct MergePlan {
    enum class Book {
        Keep,   // the contact stays as it is (or stays deleted)
        Write,  // the contact's six values become `record`
        Add,    // a contact with `record` is added, the server's card its own
        Remove, // the contact is deleted here
    };
    enum class Pairing {
        Agree,         // paired, with the server's version as agreed and its card kept as the contact's
        AwaitDeletion, // paired as before, with the card's new ETag: the deletion made here goes up
        Drop,          // not paired: a contact left here goes up as a new card
    };
    enum class Report {
        None,
        Conflict,  // changed on both sides, both versions kept; named by the book's version
        ChangeWon, // changed on one side and deleted on the other; named by the version kept
    };

    Book book = Book::Keep;
    ContactRecord record; // for Write and Add
    // The server's version also becomes a contact of its own, paired with
    // nothing, so that it goes back to the server as a card of its own.
    bool keepServerCopy = false;
    Pairing pairing = Pairing::Agree;
    Report report = Report::None;

    bool operator==(const MergePlan&) const = default;
};

// The plan for one contact. `agreed` counts only for a contact and a card
// that were paired. A card new to the book (not paired, no local version) is
// added; a contact and a card met for the first time are judged as versions
// never agreed on.
MergePlan planMerge(const ContactVersions& versions);

// The book's version of a contact changed on both sides: the server's, with
// what the book changed since `agreed` on top, as an upload over the
// server's card would carry it.
// - A field the book did not change takes the server's value; one it changed
//   keeps the book's.
// - Address & Notes is merged line by line (as diff3 does): the book's line
//   edits since the agreed text are made in the server's text. Where both
//   sides changed the same lines, the book's lines stand (the server's are
//   in the second contact); where both only added lines at the same place,
//   the server's come first, then the book's.
ContactRecord mergeChanges(const ContactRecord& agreed, const ContactRecord& local, const ContactRecord& server);

} // namespace ferncard::sync
