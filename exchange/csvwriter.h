#pragma once

// Writing contacts as CSV that Outlook and Google both import: UTF-8 with a
// byte-order mark, CRLF, every value quoted, the header
// First Name,Last Name,Home Phone,Home Fax,E-mail Address,Notes.

#include "contacts/contactrecord.h"
#include "contacts/coreexport.h"
#include "language/languagesetting.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>

namespace ferncard::exchange {

// The byte-order mark and the header line.
FERNCARD_CORE_EXPORT QByteArray csvStart();

// One contact's row from its six texts as UTF-8 (Fname, Lname, Phone, Fax,
// Address, Email, the book's order), appended to `out` and ended by CRLF;
// line breaks inside Address & Notes are written as CRLF inside the quotes.
FERNCARD_CORE_EXPORT void appendCsvRow(QByteArray& out, const std::array<QByteArrayView, 6>& utf8);

// One contact's row, ended by CRLF; line breaks inside Address & Notes are
// written as CRLF inside the quotes.
FERNCARD_CORE_EXPORT QByteArray csvRow(const ContactRecord& contact);

// The texts a contact's row gets when it has a kept card (its bytes, and the
// language of its lines in Address & Notes): a name the field shows cut to
// fit gets its whole value, and Address & Notes loses the line that held it;
// a number or e-mail that an older import cut gets the card's whole value.
// Whatever the user changed is written as it is.
FERNCARD_CORE_EXPORT ContactRecord csvValues(const ContactRecord& contact, QByteArrayView keptCard,
                                             LanguageCode keptLanguage);

// Whether any of the six texts (UTF-8, the book's order) may be a value cut
// to its field, its whole value kept in a labelled line of Address & Notes
// in `keptLanguage`; csvValues changes nothing for other contacts.
FERNCARD_CORE_EXPORT bool mayHoldCutValues(const std::array<QByteArrayView, 6>& utf8, LanguageCode keptLanguage);

} // namespace ferncard::exchange
