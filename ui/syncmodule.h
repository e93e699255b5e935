#pragma once

// File > Synchronize... lives in a module beside the program,
// ferncard_sync.so: its dialogs and the CardDAV client, with Qt Network and
// the keyring's library. It is loaded the first time the user asks for it,
// so that the program starts without those libraries. The module links the
// program's own shared libraries (libferncard_core.so, libferncard_ui.so),
// so the language in force, the message-box hook and the open book it is
// handed are the program's, not copies.

#include "language/languagesetting.h"

class QWidget;

namespace ferncard {

class ContactStore;

namespace ui {

// The module's entry point, by name.
inline constexpr char SyncEntryName[] = "ferncard_synchronize";
using SyncEntry = bool (*)(QWidget* parent, ContactStore* store, LanguageCode code);

// Runs the module's synchronize() (see syncdialog.h): true when the book
// changed. A module that cannot be loaded is told in a message box, and
// nothing is changed.
bool synchronizeThroughModule(QWidget* parent, ContactStore& store, LanguageCode code);

} // namespace ui
} // namespace ferncard
