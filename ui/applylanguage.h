#pragma once

#include "language/languagesetting.h"
#include "ui/uiexport.h"

class QWidget;

namespace ferncard::ui {

// Sets every translatable caption of the main window and the About box to
// the texts of `code` (1 English, 2 Spanish; any other code changes nothing).
// Captions only: check marks, states, field contents and the list stay as
// they are, and the About box is not shown.
FERNCARD_UI_EXPORT void ApplyLanguage(LanguageCode code, QWidget* mainWindow, QWidget* aboutBox);

} // namespace ferncard::ui
