#pragma once

// Merging contacts that are one person into one contact and one card,
// losing no value: the card holds every property of theirs, and the six
// fields and Address & Notes are what that card gives, so that whatever
// writes the contact back later (an export, a sync, an edit) reads the box
// line by line against the card and finds every line it wrote there.

#include "contacts/contactrecord.h"
#include "contacts/coreexport.h"
#include "language/languagesetting.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace ferncard::exchange {

// One contact of a merge: its six values and its kept card.
struct MergeContact {
    ContactRecord record;
    QByteArray card;           // the kept card; empty without one
    std::int16_t language = 0; // whose labels the card's lines in Address & Notes use
};

// For each of the six fields, in the order of ContactRecord (first name,
// last name, phone, fax, Address & Notes, e-mail), the contact whose value the
// merged contact keeps: an index into the contacts of the merge.
using FieldChoices = std::array<int, 6>;

// The value of field `field` (0 to 5, as FieldChoices numbers them).
FERNCARD_CORE_EXPORT const QString& fieldValue(const ContactRecord& record, int field);

// What a merge keeps unless told otherwise: for each field the value that is
// not empty; of several, the longest; of equally long ones, the first.
FERNCARD_CORE_EXPORT FieldChoices defaultChoices(const std::vector<ContactRecord>& records);

// Whether the merged contact may keep contact `index`'s value of `field`:
// it has one, or no contact has. An empty value never takes the place of
// one, which would then be no field's.
FERNCARD_CORE_EXPORT bool mayChoose(const std::vector<ContactRecord>& records, int field, int index);

struct MergedCard {
    ContactRecord record;            // the merged contact: exactly what `card` gives
    QByteArray card;                 // under the UID given
    LanguageCode language = English; // whose labels record.Address's lines use
    int added = 0;                   // properties the first contact's card lacked (the others', nicknames, parts of N)
};

// Merges `contacts` (the first is the one that remains) into one card and
// the contact it gives:
// - each contact's card as the contact is now (its kept card with the
//   contact's edits applied, or one made from its six values) joins the
//   first one's: every property (TEL, EMAIL, ADR, PHOTO, NOTE, X-...), one
//   with the same name and value as one already there only once, Apple's
//   groups renamed where two would clash. The others' N, FN, UID, KIND,
//   REV and PRODID give way to the first one's; their middle names,
//   prefixes and suffixes join its N;
// - the chosen phone, fax, e-mail and address come first among their kind
//   (preferred over the rest), and the chosen Address & Notes' notes first
//   among the notes; the chosen first and last names become N's given and
//   family names (FN follows);
// - a contact's whole name with a word the merged name lacks (other
//   capitals and accents aside) becomes a NICKNAME.
// So every value not chosen is a property of the card and a labelled line of
// Address & Notes ("Phone (mobile): ...", "E-mail: ...", "Nickname: ..."),
// and the rest of each Address & Notes is there too (an address as an
// "Address: ..." line, notes as notes). The lines are in the language of the
// first contact with a kept card, else `fallback`; the card is 4.0 when that
// card is, else 3.0. `uid` becomes the card's UID.
FERNCARD_CORE_EXPORT MergedCard mergeCards(const std::vector<MergeContact>& contacts, const FieldChoices& choices,
                                           QByteArrayView uid, LanguageCode fallback);

// The lines of `merged` Address & Notes that `kept` (the Address & Notes
// chosen) lacks, in order: what a merge added to the notes.
FERNCARD_CORE_EXPORT QStringList addedLines(const QString& kept, const QString& merged);

} // namespace ferncard::exchange
