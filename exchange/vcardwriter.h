#pragma once

// Writing one contact as a vCard: UTF-8, CRLF line ends, lines folded at 75
// octets (never inside a character), values escaped, version 4.0 or 3.0.

#include "contacts/contactrecord.h"
#include "contacts/coreexport.h"
#include "exchange/vcardversion.h"
#include "language/languagesetting.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

namespace ferncard::exchange {

// The card for `contact` under `uid` (UTF-8; no UID line when empty).
//
// Without a kept card: N, FN ("Fname Lname"; empty when both names are, never
// made up from the e-mail), the phone as a voice number, the fax as a fax
// number, EMAIL, Address & Notes as NOTE.
//
// With the contact's kept card (its original bytes, and the language its
// Address & Notes lines were made in) only what changed is written anew;
// every other property goes back as it came (converted only where the card's
// version differs from `version`):
// - a field that differs from what the card gives replaces only its own
//   property: the first name N's given name, the last name N's family name
//   (FN follows, from the whole values), the phone, fax or e-mail its TEL or
//   EMAIL. A field that still shows a value cut to fit stands for the whole
//   value, unchanged;
// - Address & Notes is read line by line against the lines the card gave it
//   (readBox): an unchanged line leaves its property alone, a changed line
//   changes its own property (an address line its ADR component, a labelled
//   line that property's value or kinds, a cut name's whole value), a removed
//   line removes its property or empties its component, and the rest of the
//   text is the NOTE. The card's own lines never go into the NOTE.
// A card without FN gets one, and a 3.0 card without N one, made from the
// whole names (N stays empty for a company's card and for one that names
// nothing but an e-mail).
FERNCARD_CORE_EXPORT QByteArray writeVCard(const ContactRecord& contact, QByteArrayView uid, VCardVersion version,
                                           QByteArrayView keptCard = {}, LanguageCode keptLanguage = English);

// The kept card written back for a contact whose six fields are still what
// the card gives (the caller knows it from the kept fingerprint,
// KeptCards::fieldsFingerprint): the same bytes writeVCard gives then, without
// mapping the card again. Empty when the card cannot be read.
FERNCARD_CORE_EXPORT QByteArray writeUnchangedVCard(QByteArrayView uid, VCardVersion version, QByteArrayView keptCard);
// The same appended to `out`; false, with `out` unchanged, where
// writeUnchangedVCard gives nothing.
FERNCARD_CORE_EXPORT bool appendUnchangedVCard(QByteArray& out, QByteArrayView uid, VCardVersion version,
                                               QByteArrayView keptCard);

// `text` escaped for a 3.0 or 4.0 text value: "\\", "\n", "\,", "\;".
FERNCARD_CORE_EXPORT QByteArray escapeText(const QString& text);

// `parts` escaped and joined by ";", as a structured value (N, ADR, ORG).
QByteArray escapeComponents(const QStringList& parts);

// Appends `line` to `out` folded at 75 octets, never inside a UTF-8
// character, each physical line ended by CRLF.
FERNCARD_CORE_EXPORT void appendFolded(QByteArray& out, QByteArrayView line);

} // namespace ferncard::exchange
