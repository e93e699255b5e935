#pragma once

// A file of contacts whatever its kind: vCard or CSV, told from the content,
// never from the file's name.

#include "contacts/coreexport.h"
#include "exchange/readresult.h"
#include "language/languagesetting.h"

#include <QByteArrayView>

namespace ferncard::exchange {

enum class FileFormat { VCard, Csv };

// vCard when the first line that is not blank (after any byte-order mark,
// UTF-8 or UTF-16) is BEGIN:VCARD; CSV otherwise, so a CSV file whose notes
// hold a card is still CSV.
FERNCARD_CORE_EXPORT FileFormat detectFormat(QByteArrayView bytes);

// The file's contacts, read as its format requires (vCard in UTF-16 is read
// after converting it to UTF-8).
FERNCARD_CORE_EXPORT ReadResult readContactFile(QByteArrayView bytes, LanguageCode code);

} // namespace ferncard::exchange
