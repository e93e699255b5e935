#pragma once

// Reading vCard 2.1, 3.0 and 4.0 as real exporters write them (phones, Google,
// Apple, Outlook, Thunderbird, Evolution): any line ending, folds joined on
// bytes, quoted-printable with soft line breaks, CHARSET parameters, bare 2.1
// types, grouped properties with their X-ABLabel, escapes by version, any
// number of cards in a file. Works on bytes; text is made only for the values
// the six fields and the lines of Address & Notes keep.

#include "contacts/coreexport.h"
#include "exchange/readresult.h"
#include "language/languagesetting.h"

#include <QByteArrayView>

#include <optional>

namespace ferncard::exchange {

struct ParsedCard;

// Every card of a file, mapped with the labels of `code`'s language. A card
// that cannot be read, or is beyond the limits (readresult.h), is skipped
// with its line and reason; the rest are read.
FERNCARD_CORE_EXPORT ReadResult readVCards(QByteArrayView bytes, LanguageCode code);

// One card's bytes (BEGIN:VCARD to END:VCARD; anything around is ignored,
// and only the first card counts). Nothing when it cannot be read, holds
// nothing for the six fields or is beyond the limits; `skipped` then says why.
FERNCARD_CORE_EXPORT std::optional<MappedContact> readVCard(QByteArrayView card, LanguageCode code,
                                                            Skipped* skipped = nullptr);

// A card the parser read, mapped; nothing when it holds nothing for the six
// fields or its Address & Notes would pass NoteLimit, with `skipped` saying
// why.
std::optional<MappedContact> mapParsedCard(const ParsedCard& card, LanguageCode code, Skipped& skipped);

} // namespace ferncard::exchange
