#pragma once

// The lines an import adds to Address & Notes, shared by the mapping and the
// writer: labelled lines in the user's language, kinds of numbers and
// addresses, and addresses as lines. The writer reads the same forms back.

#include "language/exchangetexts.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace ferncard::exchange {

// "Label: value" or "Label (kinds): value", on one line.
QString labelledLine(ExchangeText label, const QString& kinds, const QString& value, LanguageCode code);

// A line read back as a labelled line of one language.
struct LabelledText {
    ExchangeText label = ExchangeText::LabelPhone;
    QString kinds; // what stood in brackets; empty without them
    QString value;
};

// Reads `line` as "Label: value" or "Label (kinds): value" with one of the
// labels of `code`'s language; false when it is not in that form.
bool readLabelledLine(const QString& line, LanguageCode code, LabelledText& out);

// The kinds of TypeFlag bits in words ("home, mobile"), or `label` when the
// exporter gave one of its own.
QString kindWords(std::uint32_t types, const QString& label, LanguageCode code);

// The TypeFlag bits of words as kindWords writes them; false when a word is
// not one of its kinds in `code`'s language.
bool kindFlags(const QString& words, LanguageCode code, std::uint32_t& flags);

// One line of an address and the components it shows: the ADR component
// (`component`), or -1 for the line "postal-code locality"; a street that
// spans lines gives one line each (`streetLine`).
struct AddressLine {
    QString text;
    int component = 2;
    int streetLine = 0;
};

// An address's parts in vCard order (post office box, extended address,
// street, locality, region, postal code, country) as lines: the street, the
// extended address and box, "postal-code locality", region, country.
std::vector<AddressLine> addressLineParts(const QStringList& parts);
QStringList addressLines(const QStringList& parts);

// The street's lines as addressLineParts numbers them (blank ones left out).
QStringList streetLines(const QString& street);

// One of several numbers, e-mails or addresses offered for a field.
struct Candidate {
    QString value;
    std::uint32_t types = 0;
    int pref = 0; // 1 the most preferred, 0 not preferred
    QString label;
    int index = -1; // where it came from, for the caller
};

// The preferred candidate (lowest pref), else the first; -1 for none.
int preferredCandidate(const std::vector<Candidate>& candidates);

// The preferred candidate if it is at most `limit` long, else the first
// other one that is; -1 when none fits whole.
int fittingCandidate(const std::vector<Candidate>& candidates, int limit);

// `text` cut to at most `limit` UTF-16 units, never inside a character
// (a surrogate pair or a letter with its combining marks).
QString cutToLimit(const QString& text, int limit);

} // namespace ferncard::exchange
