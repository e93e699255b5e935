#pragma once

// Writing contacts as CSV that Outlook and Google both import: UTF-8 with a
// byte-order mark, CRLF, every value quoted, the header
// First Name,Last Name,Home Phone,Home Fax,E-mail Address,Notes.

#include "contacts/coreexport.h"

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

} // namespace ferncard::exchange
