#pragma once

// Writing one contact as a vCard: UTF-8, CRLF line ends, lines folded at 75
// octets (never inside a character), values escaped, version 4.0 or 3.0.

#include "contacts/contactrecord.h"
#include "contacts/coreexport.h"
#include "exchange/vcardversion.h"
#include "language/languagesetting.h"

#include <QByteArray>
#include <QByteArrayView>

namespace ferncard::exchange {

// The card for `contact` under `uid` (UTF-8; no UID line when empty).
//
// Without a kept card: N, FN ("Fname Lname"; empty when both names are, never
// made up from the e-mail), the phone as a voice number, the fax as a fax
// number, EMAIL, Address & Notes as NOTE.
//
// With the contact's kept card (its original bytes, and the language its
// Address & Notes lines were made in): every property the six fields do not
// stand for is written back as it came (converted only where the card's
// version differs from `version`), and a property is replaced only when the
// field it became differs from what the kept card gives, however the field
// was changed. Address & Notes, when changed, keeps the card's addresses if
// the text still starts with them and the card's labelled lines if it still
// ends with them; what lies between becomes the NOTE.
FERNCARD_CORE_EXPORT QByteArray writeVCard(const ContactRecord& contact, QByteArrayView uid, VCardVersion version,
                                           QByteArrayView keptCard = {}, LanguageCode keptLanguage = English);

// The kept card written back for a contact whose six fields are still what
// the card gives (the caller knows it from the kept fingerprint,
// KeptCards::fieldsFingerprint): the same bytes writeVCard gives then, without
// mapping the card again. Empty when the card lacks N or FN, or cannot be
// read: writeVCard, which makes them from the fields, is needed then.
QByteArray writeUnchangedVCard(QByteArrayView uid, VCardVersion version, QByteArrayView keptCard);
// The same appended to `out`; false, with `out` unchanged, where
// writeUnchangedVCard gives nothing.
bool appendUnchangedVCard(QByteArray& out, QByteArrayView uid, VCardVersion version, QByteArrayView keptCard);

// `text` escaped for a 3.0 or 4.0 text value: "\\", "\n", "\,", "\;".
QByteArray escapeText(const QString& text);

// Appends `line` to `out` folded at 75 octets, never inside a UTF-8
// character, each physical line ended by CRLF.
void appendFolded(QByteArray& out, QByteArrayView line);

} // namespace ferncard::exchange
