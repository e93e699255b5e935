#pragma once

// Reading contacts from CSV files as Google (current and older layouts),
// Outlook (English and Spanish headers) and Thunderbird write them, and from
// spreadsheets: the delimiter found (comma, semicolon or tab), quoted values
// with line breaks, UTF-8 or UTF-16 with a byte-order mark, windows-1252 when
// the bytes are not UTF-8.

#include "contacts/coreexport.h"
#include "exchange/readresult.h"
#include "language/languagesetting.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <vector>

namespace ferncard::exchange {

// Every row after the header, mapped with the labels of `code`'s language:
// the name, phone, fax, e-mail and notes columns to their fields (the
// preferred or first number that is not a fax, the preferred or first fax and
// e-mail; Google's " ::: " joins several values in one cell), the address
// columns as lines, and every other non-empty column to Address & Notes as
// "Header: value". A row whose quote never closes is skipped. A file whose
// header names no column of a contact gives nothing.
FERNCARD_CORE_EXPORT ReadResult readCsv(QByteArrayView bytes, LanguageCode code);

// The file's text: UTF-8 or UTF-16 after a byte-order mark, UTF-8 when the
// bytes are valid UTF-8, else windows-1252.
QString csvText(QByteArrayView bytes);

// The rows of `text` split into cells; `lines` gets the line each row starts
// on. The last row is flagged in `unclosed` when its quote never closes.
std::vector<QStringList> csvRows(const QString& text, std::vector<int>* lines = nullptr, bool* unclosed = nullptr);

} // namespace ferncard::exchange
