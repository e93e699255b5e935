#pragma once

// A safe copy of a book, for `fernbook backup`: taken through SQLite's online
// backup, so that a save under way in Ferncard never leaves it torn.

#include "contacts/coreexport.h"

#include <QString>

namespace ferncard {

struct BookBackup {
    QString destination; // the copy's full path
    qint64 contacts = 0; // contacts in the copy (the same as in the book then)
    qint64 bytes = 0;    // the copy's size
};

// Copies the book at `book` into a new file at `destination` (or, when that
// is a folder, into a new file in it named after the book and the time, as
// "fernbook-2024-05-31-174502.mdb"). The copy is one consistent snapshot:
// it is taken under a read lock that a save in progress elsewhere finishes
// before and a later save waits for. It is made under a temporary name in the
// same folder and must pass SQLite's integrity check with all the book's
// contacts in it; then it is flushed to the disk, named, and the folder
// flushed, so that a file under a copy's name is never empty or partial, has
// no journal beside it, and is on the disk when this returns. Never replaces
// anything: refuses when a file is already there. Throws StoreError on any
// failure, after removing the unfinished copy (only ever the file it made).
FERNCARD_CORE_EXPORT BookBackup backupBook(const QString& book, const QString& destination);

} // namespace ferncard
