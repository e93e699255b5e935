#pragma once

#include "contacts/storeerror.h"
#include "language/languagesetting.h"

#include <QString>

#include <span>

namespace ferncard {

// One translatable caption: the control's name and its two texts. "&" before
// a letter marks the access key; "&&" shows one "&".
struct Caption {
    const char* control;
    const char* english;
    const char* spanish;

    // The text for `code`; English for any code but 2.
    QString text(LanguageCode code) const;
};

// The main window's captions in the order they are applied, and the About
// box's ("Form3" stands for its title).
std::span<const Caption> MainWindowCaptions();
std::span<const Caption> AboutBoxCaptions();

// A caption as shown where the access-key rule is not applied by the
// control itself: "&&" becomes "&" and a lone "&" is dropped.
QString plainCaption(const QString& caption);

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
    ButtonYes,
    ButtonNo,
    ButtonOk,
};

// The text of `message` in `code`'s language (English for codes other than 2,
// so no message box is ever empty).
QString MessageText(Message message, LanguageCode code);

// What went wrong with the book, in the user's language: what happened, the
// book's full path, and the engine's own words.
QString StoreErrorText(const StoreError& error, LanguageCode code);

} // namespace ferncard
