#pragma once

// The mapping from a card's properties to the six fields, and a record of
// where each field and each line of Address & Notes came from, so that the
// writer can give back every property of a kept card that nothing changed.

#include "contacts/contactrecord.h"
#include "exchange/vcardparser.h"
#include "language/exchangetexts.h"
#include "language/languagesetting.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace ferncard::exchange {

// What a line of Address & Notes stands for.
enum class LineKind : std::uint8_t {
    Note,         // a line of the card's notes: the user's own text
    Address,      // a line of the address shown first: ADR components
    AddressLabel, // a line of an address given only as text (LABEL, or ADR's LABEL parameter)
    Labelled,     // "Label (kinds): value" for a property's whole value (TEL, EMAIL, TITLE, BDAY...)
    OtherAddress, // "Address (kinds): a, b": an ADR's lines joined by ", "
    Company,      // "Company: a, b": ORG's components joined by ", "
    NamePart,     // "Middle name: ...": a component of N (prefix, middle name, suffix)
    WholeName,    // "First name: ...": the whole value of a name cut to its field
};

struct BoxLine {
    QString text;
    LineKind kind = LineKind::Note;
    int property = -1; // index into the card's properties
    // Address: the ADR component (-1 for "postal-code locality"); NamePart:
    // N's component; WholeName: 0 the first name, 1 the last name.
    int component = -1;
    int part = 0; // Address: the line of the street; AddressLabel: the line of the text
    ExchangeText label = ExchangeText::LabelPhone; // labelled lines
};

// Where the first and last name came from.
enum class NameSource : std::uint8_t {
    None,
    N,             // N's given and family names
    FormattedName, // FN's first word and the rest (N has no names)
    Company,       // a company's card: the company as last name
};

struct CardMapping {
    ContactRecord record;
    QByteArray uid; // UTF-8; empty when the card has none
    int photos = 0;
    int otherBinaries = 0;

    // Indexes into the card's properties of what the fields came from; -1 none.
    int name = -1;          // N
    int formattedName = -1; // FN
    int organization = -1;  // ORG, when it gave the last name
    int kind = -1;          // KIND:org or X-ABShowAs:COMPANY, when it made the card a company's
    int phone = -1;
    int fax = -1;
    int email = -1;
    int uidProperty = -1;

    NameSource names = NameSource::None;
    // The names before they were cut to their fields.
    QString wholeFname;
    QString wholeLname;

    // Address & Notes line by line: the preferred address, the notes, then
    // the labelled lines; joined by line breaks they are record.Address.
    std::vector<BoxLine> lines;
    QString notes;                   // the notes' text, as the box shows it
    std::vector<int> noteProperties; // NOTE
};

// Maps `card` with the labels of `code`'s language:
// - first and last name from N's given and family names; the rest of N as
//   labelled lines. Without names in N they come from FN (its first word the
//   first name, the rest the last name). A company card (KIND:org, Apple's
//   X-ABShowAs:COMPANY, or FN equal to ORG while N has no names) gets an
//   empty first name and the company as last name. A name longer than its
//   field is cut at a whole character and kept whole as a labelled line;
// - phone: the preferred number that is not a fax, else the first that fits
//   the field whole (a tel: URI without its scheme); fax and e-mail alike.
//   A number or e-mail is never cut: when none fits, the field stays empty;
// - Address & Notes: the preferred (or first) address as lines, the notes,
//   then labelled lines for the other numbers, e-mails and addresses with
//   their kinds, company, job title, role, birthday, anniversary, web pages,
//   chat addresses and nicknames. Photos and other binary values are
//   counted; they stay in the card.
CardMapping mapCard(const ParsedCard& card, LanguageCode code);

// The lines' texts joined by line breaks: Address & Notes as the mapping
// gives it.
QString joinLines(const std::vector<BoxLine>& lines);

} // namespace ferncard::exchange
