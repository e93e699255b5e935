#pragma once

// Writing contacts as CSV that Outlook and Google both import: UTF-8 with a
// byte-order mark, CRLF, every value quoted, the header
// First Name,Last Name,Home Phone,Home Fax,E-mail Address,Notes.

#include "contacts/contactrecord.h"

#include <QByteArray>

namespace ferncard::exchange {

// The byte-order mark and the header line.
QByteArray csvStart();

// One contact's row, ended by CRLF; line breaks inside Address & Notes are
// written as CRLF inside the quotes.
QByteArray csvRow(const ContactRecord& contact);

} // namespace ferncard::exchange
