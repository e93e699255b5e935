#pragma once

// The File menu's Import... and Export...: a file dialog with vCard and CSV
// filters, a progress dialog with Cancel for work longer than a moment, and a
// summary in the user's language. The main window calls them and rebuilds its
// list after an import that changed the book. Tests replace the file dialog
// and the progress dialog's Cancel through the hooks below; message boxes go
// through the toolkit's ask(), so its hook answers them.

#include "language/languagesetting.h"
#include "ui/uiexport.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace ferncard {

class ContactStore;

namespace ui {

// Asks for vCard or CSV files and imports them into `store` in one
// transaction. Returns true when the book changed, so the caller rebuilds its
// list. A file that can't be read, a busy book or a Cancel leaves the book
// exactly as it was, and the user is told.
FERNCARD_UI_EXPORT bool importContacts(QWidget* parent, ContactStore& store, LanguageCode code);

// Asks for a file and a format (vCard 4.0, vCard 3.0 or CSV) and writes every
// contact to it; the file is replaced only when the export is complete.
FERNCARD_UI_EXPORT void exportContacts(QWidget* parent, ContactStore& store, LanguageCode code);

enum class FileChoice { Open, Save };
struct ChosenFiles {
    QStringList paths; // empty when the user cancelled
    int filter = 0;    // the index of the chosen filter
};
using FileDialogHook =
    std::function<ChosenFiles(QWidget* parent, FileChoice choice, const QString& title, const QStringList& filters)>;
// Replaces the file dialogs; an empty hook restores the real ones.
FERNCARD_UI_EXPORT void setFileDialogHook(FileDialogHook hook);

// Called at each step of an import or export as the Cancel button would be
// read; returning false cancels. An empty hook restores the real dialog's.
using ProgressHook = std::function<bool(qint64 done, qint64 total)>;
FERNCARD_UI_EXPORT void setProgressHook(ProgressHook hook);

} // namespace ui
} // namespace ferncard
