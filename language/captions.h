#pragma once

#include "contacts/coreexport.h"
#include "contacts/storeerror.h"
#include "language/languagesetting.h"

#include <QString>

#include <span>

namespace ferncard {

// One translatable caption: the control's name and its two texts. "&" before
// a letter marks the access key; "&&" shows one "&".
struct FERNCARD_CORE_EXPORT Caption {
    const char* control;
    const char* english;
    const char* spanish;

    // The text for `code`; English for any code but 2.
    QString text(LanguageCode code) const;
};

// The main window's captions in the order they are applied, and the About
// box's ("Form3" stands for its title).
FERNCARD_CORE_EXPORT std::span<const Caption> MainWindowCaptions();
FERNCARD_CORE_EXPORT std::span<const Caption> AboutBoxCaptions();
// The names a screen reader reads for the controls that show no caption of
// their own (the list of contacts, the About box's text), by window.
FERNCARD_CORE_EXPORT std::span<const Caption> MainWindowAccessibleNames();
FERNCARD_CORE_EXPORT std::span<const Caption> AboutBoxAccessibleNames();

// The texts of the program's message boxes.
enum class Message {
    DeleteQuestion,
    CancelQuestion,
    EmptyRecord,
    NoNameQuestion,
    LanguageNotStored,
    SaveFailed,
    SaveAsNew,
    DeleteFailed,
    DamagedBook, // %1 the book's path, %2 the command that repairs it
    ButtonYes,
    ButtonNo,
    ButtonOk,
    ShowDetails,
    HideDetails,
    DiscardQuestion, // leaving the program with typed changes
    ReplaceQuestion, // %1 a file's name
};

// The text of `message` in `code`'s language (English for codes other than 2,
// so no message box is ever empty).
FERNCARD_CORE_EXPORT QString MessageText(Message message, LanguageCode code);

// What went wrong with the book, in a few words of the user's language: one
// text for each kind of refusal the store tells apart.
FERNCARD_CORE_EXPORT QString StoreErrorText(const StoreError& error, LanguageCode code);
// The particulars behind it, for a person who opens them: the book's full
// path and the engine's own words (in English, as the engine gives them).
FERNCARD_CORE_EXPORT QString StoreErrorDetail(const StoreError& error);

} // namespace ferncard
