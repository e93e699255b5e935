#pragma once

#include "contacts/coreexport.h"
#include "language/languagesetting.h"

#include <QString>

namespace ferncard {

// The texts of Find: its menu item, its window, and how a result tells where
// it matched. "%1" is filled in by the caller.
enum class FindText {
    MenuItem,      // File menu, above Import...
    Title,         // the window's title
    LookFor,       // the label of the text box
    Results,       // the label of the list of results
    Hint,          // shown while nothing is typed
    NoneFound,     // nothing matches
    OneFound,      // one contact matches
    SomeFound,     // %1 the number (written as the language writes numbers)
    ChoiceRefused, // while the main window adds or edits a contact
    InPhone,       // %1 the phone as stored
    InFax,         // %1 the fax
    InEmail,       // %1 the e-mail address
    InAddress,     // %1 the line of Address & Notes that matched
    ClearText,     // the name a screen reader reads for the text box's clear button
};

// The text of `text` in `code`'s language (English for codes other than 2).
FERNCARD_CORE_EXPORT QString findText(FindText text, LanguageCode code);

// How many contacts were found, as the window says it: "No contacts found",
// "1 contact found", "2,500 contacts found".
FERNCARD_CORE_EXPORT QString foundCountText(int count, LanguageCode code);

} // namespace ferncard
