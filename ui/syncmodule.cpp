#include "ui/syncmodule.h"

#include "language/synctexts.h"
#include "ui/toolkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace ferncard::ui {

bool synchronizeThroughModule(QWidget* parent, ContactStore& store, LanguageCode code)
{
    // Loaded once and kept for the rest of the run.
    static SyncEntry entry = nullptr;
    if (!entry) {
        QLibrary module(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ferncard_sync.so")));
        entry = reinterpret_cast<SyncEntry>(module.resolve(SyncEntryName));
        if (!entry) {
            ask(SyncTextFor(SyncText::Unavailable, code).arg(QDir::toNativeSeparators(module.fileName())),
                MessageStyle::Warning, QStringLiteral("Ferncard"), module.errorString());
            return false;
        }
    }
    return entry(parent, &store, code);
}

} // namespace ferncard::ui
