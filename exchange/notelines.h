#pragma once

// The lines an import adds to Address & Notes, shared by the vCard and the
// CSV mapping: labelled lines in the user's language, kinds of numbers and
// addresses, addresses as lines, and values too long for their fields.

#include "contacts/contactrecord.h"
#include "language/exchangetexts.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace ferncard::exchange {

// "Label: value" or "Label (kinds): value", on one line.
QString labelledLine(ExchangeText label, const QString& kinds, const QString& value, LanguageCode code);

// The kinds of TypeFlag bits in words ("home, mobile"), or `label` when the
// exporter gave one of its own.
QString kindWords(std::uint32_t types, const QString& label, LanguageCode code);

// An address's parts in vCard order (post office box, extended address,
// street, locality, region, postal code, country) as lines: the street, the
// extended address and box, "postal-code locality", region, country.
QStringList addressLines(const QStringList& parts);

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

// `text` cut to at most `limit` UTF-16 units, never inside a character
// (a surrogate pair or a letter with its combining marks).
QString cutToLimit(const QString& text, int limit);

// Cuts the five limited fields of `record` to their limits, each at a whole
// character, appending the whole value of each cut one to `labels`.
void keepWholeValues(ContactRecord& record, QStringList& labels, LanguageCode code);

} // namespace ferncard::exchange
