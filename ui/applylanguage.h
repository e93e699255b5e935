#pragma once

#include "language/languagesetting.h"
#include "ui/uiexport.h"

class QWidget;

namespace ferncard::ui {

// Sets every translatable caption of the main window and the About box to
// the texts of `code` (1 English, 2 Spanish; any other code changes nothing),
// with the names a screen reader reads for controls that show none, and
// Qt's own words (its file dialogs, the standard buttons of its message
// boxes) in the same language. Captions only: check marks, states, field
// contents and the list stay as they are, and the About box is not shown.
FERNCARD_UI_EXPORT void ApplyLanguage(LanguageCode code, QWidget* mainWindow, QWidget* aboutBox);

// Qt's own words in `code`'s language: in Spanish, Qt's Spanish catalogue
// (qtbase_es.qm from Qt's translations folder), read the first time it is
// needed, with the program's own words for the message boxes' detail button,
// and Spanish as the default locale (the kinds of file in the file dialogs);
// in English no translation at all, Qt's words being English, and the
// system's locale. Without the catalogue installed, Qt's dialogs stay in
// English and nothing else changes.
FERNCARD_UI_EXPORT void useQtLanguage(LanguageCode code);

} // namespace ferncard::ui
