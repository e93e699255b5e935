#pragma once

// Reading contacts from CSV files as Google (current and older layouts),
// Outlook (English and Spanish headers, desktop and Outlook.com) and
// Thunderbird write them, and from spreadsheets: the delimiter found (comma,
// semicolon or tab), quoted values with line breaks, UTF-8 or UTF-16 with a
// byte-order mark, windows-1252 when the bytes are not UTF-8.

#include "contacts/coreexport.h"
#include "exchange/readresult.h"
#include "language/languagesetting.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace ferncard::exchange {

// Every row after the header as a vCard 4.0 card made from its columns, each
// in its own property (names with prefix, middle name and suffix in N, every
// number in a TEL of its kinds, every e-mail, addresses in ADR, company and
// department in ORG, job title, birthday, anniversary, web pages; Google's
// own labels as X-ABLabel; Google's " ::: " joins several values in one
// cell), the notes and every other non-empty column as "Header: value" in
// its NOTE. The row's fields are what that card gives (mapCard, with the
// labels of `code`'s language), and the card is kept with them
// (MappedContact::card). A row whose quote never closes is skipped. A file
// whose header names no column of a contact gives nothing.
FERNCARD_CORE_EXPORT ReadResult readCsv(QByteArrayView bytes, LanguageCode code);

// A CSV file's header, for mapping its rows one at a time as readCsv does
// (an import reads a file a row at a time).
class CsvColumns
{
public:
    explicit CsvColumns(const QStringList& header);
    ~CsvColumns();

    // Whether the header names any column of a contact: a file whose header
    // names none (a photo, a letter) is no contact list, whatever it holds.
    bool namesAContact() const { return m_namesAContact; }
    // A row mapped with the labels of `code`'s language; its line is not set.
    MappedContact map(const QStringList& cells, LanguageCode code) const;

private:
    struct Columns;
    std::unique_ptr<Columns> m_columns;
    bool m_namesAContact = false;
};

// The file's text: UTF-8 or UTF-16 after a byte-order mark, UTF-8 when the
// bytes are valid UTF-8, else windows-1252.
QString csvText(QByteArrayView bytes);

// The rows of `text` split into cells; `lines` gets the line each row starts
// on. The last row is flagged in `unclosed` when its quote never closes.
std::vector<QStringList> csvRows(const QString& text, std::vector<int>* lines = nullptr, bool* unclosed = nullptr);

} // namespace ferncard::exchange
