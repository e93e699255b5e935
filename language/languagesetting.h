#pragma once

#include "contacts/coreexport.h"

#include <QtGlobal>

#include <optional>

namespace ferncard {

// 1 English, 2 Spanish.
using LanguageCode = qint16;
inline constexpr LanguageCode English = 1;
inline constexpr LanguageCode Spanish = 2;

// The language in force, one for the whole process: the window, its sync
// module and Qt's own words in message boxes read it. 0 until the start-up or
// the first-run dialog sets it.
extern FERNCARD_CORE_EXPORT LanguageCode CurrentLanguage;

// The language stored in the user's settings ("Ferncard" / "Config" /
// "Language"), or nothing on a first run. Only the texts "1" and "2" count
// as a stored language: anything else ("-1", other numbers, words, blanks, an
// unreadable file) means none is stored, so the user is asked again.
FERNCARD_CORE_EXPORT std::optional<LanguageCode> ReadStoredLanguage();

// Stores `code` as its decimal text. Returns false when the settings file
// could not be written, so the caller can tell the user the choice won't be
// remembered.
FERNCARD_CORE_EXPORT bool StoreLanguage(LanguageCode code);

} // namespace ferncard
