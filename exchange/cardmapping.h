#pragma once

// The mapping from a card's properties to the six fields, and a record of
// which properties each field came from, so that the writer can give back
// every property of a kept card that the fields do not stand for.

#include "contacts/contactrecord.h"
#include "exchange/vcardparser.h"
#include "language/languagesetting.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace ferncard::exchange {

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

    // Address & Notes is these three blocks joined by line breaks, each left
    // out when empty: the address, the notes, and the labelled lines.
    QString addressBlock;
    QString noteBlock;
    QString labelBlock;
    std::vector<int> addressProperties; // ADR and LABEL
    std::vector<int> noteProperties;    // NOTE
    std::vector<int> labelProperties;   // everything shown as a labelled line
};

// Maps `card` with the labels of `code`'s language:
// - first and last name from N's given and family names; the rest of N as
//   labelled lines. Without names in N they come from FN (its first word the
//   first name, the rest the last name). A company card (KIND:org, Apple's
//   X-ABShowAs:COMPANY, or FN equal to ORG while N has no names) gets an
//   empty first name and the company as last name;
// - phone: the preferred number that is not a fax, else the first (a tel: URI
//   without its scheme); fax: the preferred fax, else the first number typed
//   or labelled fax; e-mail: the preferred address, else the first;
// - Address & Notes: the preferred (or first) address as lines, the notes,
//   then labelled lines for the other numbers, e-mails and addresses with
//   their kinds, company, job title, role, birthday, anniversary, web pages,
//   chat addresses and nicknames;
// - a value longer than its field is cut at a whole character and kept whole
//   as a labelled line. Photos and other binary values are counted, not kept.
CardMapping mapCard(const ParsedCard& card, LanguageCode code);

// Joins Address & Notes' blocks as the mapping does.
QString joinBlocks(const QString& address, const QString& notes, const QString& labels);

} // namespace ferncard::exchange
