#pragma once

// Address & Notes read back line by line against the lines a kept card gave
// it (CardMapping::lines), so that whatever writes the card back changes only
// what the user changed in the box.

#include "exchange/cardmapping.h"
#include "language/languagesetting.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace ferncard::exchange {

struct LineEdit {
    enum class State : std::uint8_t { Kept, Changed, Removed };
    State state = State::Removed;
    QString text; // Changed: the line as it reads now
};

struct BoxReading {
    std::vector<LineEdit> lines; // one for each line the card gave, in its order
    QString notes;               // the user's own text: the card's notes from now on
};

// Reads `box` against `lines`, whose labels are in `code`'s language:
// - a line the card gave that is still in the box, wherever, is Kept;
// - a labelled line whose label is still there with another value (or other
//   kinds in brackets) is Changed to it; an address line is Changed to the
//   new line that took its place between the same kept lines;
// - any other line the card gave is Removed;
// - every other line of the box, in order, is the notes (empty when it is
//   only blanks). The card's own lines never become notes.
// Linear in the box's size but for the address lines, which are few.
BoxReading readBox(const std::vector<BoxLine>& lines, const QString& box, LanguageCode code);

} // namespace ferncard::exchange
