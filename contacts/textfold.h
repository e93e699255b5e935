#pragma once

// Text and phone numbers compared the way a person reads them: letters
// without case or accents, numbers by their digits. Find uses these to match
// what is typed against every field; anything else that must tell "the same
// name" or "the same number" (merging duplicates, say) uses the same rules,
// so that the program never answers the question two ways.

#include "contacts/coreexport.h"
#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

namespace ferncard {

// Folding: case and accents ignored, in both directions.
//
// Each character is case-folded in full ("ß" becomes "ss"), decomposed with
// Unicode's compatibility mappings ("ﬁ" becomes "fi", "º" becomes "o"), and
// stripped of its accents and other combining marks ("Á", "á" and "a" are
// the same, and so are "ñ" and "n", "ü" and "u"); a few letters that carry
// their stroke inside (ø, đ, ł, ħ, ŧ, ı, æ, œ) become their plain letters. A
// line break stays a line break; every other control character becomes a
// space, so a folded text never holds '\0' or any byte below ' ' but '\n'.
// Text that is not valid UTF-8 folds its bad bytes to U+FFFD. Folding is
// idempotent, and two texts that a reader would call the same word with
// other accents or capitals fold to the same bytes.

// Appends the folded form of the UTF-8 `text` to `out` (UTF-8).
FERNCARD_CORE_EXPORT void appendFolded(std::string_view text, std::string& out);
// The folded form of `text`, as UTF-8 or as text.
FERNCARD_CORE_EXPORT std::string foldedUtf8(std::string_view text);
FERNCARD_CORE_EXPORT std::string foldedUtf8(QStringView text);
FERNCARD_CORE_EXPORT QString foldedText(QStringView text);

// Whether `a` and `b` are the same text once folded, ignoring blanks at
// either end: "José Núñez" and " jose nunez" are.
FERNCARD_CORE_EXPORT bool sameIgnoringCaseAndAccents(QStringView a, QStringView b);

// Phone numbers: the digits, and where the number starts.
//
// A number is known by its digits alone, whatever punctuation it was written
// with. It may start with a country code, written "+34" or "0034", or with a
// trunk "0" (a national number, "020 7946 0018"); `national` is what follows
// either, so the same number written both ways has the same national digits.
// Country codes are told apart by their first digits, as ITU-T E.164 assigns
// them (no code is the start of another).
struct PhoneKey {
    std::string digits;   // every digit in order (any script's digits as 0-9)
    std::string national; // the digits after the country code or trunk 0
    std::string country;  // the country code, when the number has one
    bool trunk = false;   // the number starts with a trunk 0 (and no country code)

    // The number is written from its start: with a country code or a trunk 0.
    bool anchored() const { return !country.empty() || trunk; }
};

// The key of a phone number or a part of one typed as a query.
FERNCARD_CORE_EXPORT PhoneKey phoneKey(std::string_view text);
FERNCARD_CORE_EXPORT PhoneKey phoneKey(QStringView text);

// Whether `word` is written like (a part of) a phone number: one digit at
// least, and nothing but digits, blanks and + - ( ) . /
FERNCARD_CORE_EXPORT bool isPhoneLike(QStringView word);
FERNCARD_CORE_EXPORT bool isPhoneLike(std::string_view word);

// Whether the typed (part of a) number `typed` finds the stored number
// `stored` by its digits. Its digits anywhere in the stored digits do; and
// a typed number written from its start (with a country code or a trunk 0)
// also finds a stored one written the other way, when its national digits
// start the stored national digits: "+34 600 111" finds "600 111 222",
// "020 7946" finds "+44 20 7946 0018". Two different country codes never
// match that way. A key without digits finds nothing.
FERNCARD_CORE_EXPORT bool phoneMatches(const PhoneKey& stored, const PhoneKey& typed);

// phoneMatches(phoneKey(stored), typed), for a stored field in UTF-8,
// without building its key: what a search asks of every contact's phone.
FERNCARD_CORE_EXPORT bool phoneMatches(std::string_view stored, const PhoneKey& typed);

// The last `count` digits of a number ("+34 600 111 222" -> "600111222"),
// or all of them when it has fewer.
FERNCARD_CORE_EXPORT std::string lastDigits(std::string_view number, int count = 9);
// Whether `a` and `b` are the same number: the same last nine digits, or,
// for shorter numbers, the same national digits. Numbers without digits are
// never the same.
FERNCARD_CORE_EXPORT bool samePhoneNumber(QStringView a, QStringView b);

} // namespace ferncard
