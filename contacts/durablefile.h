#pragma once

// Replacing and making a user's files so that a power cut leaves either what
// was there before or the whole new file, and, once the program has said the
// file is written, the new file: its data is flushed to the disk before it
// takes its name, and its folder after, because a file's name lives in its
// folder and reaches the disk only when the folder is flushed.

#include "contacts/coreexport.h"
#include <QString>

class QSaveFile;

namespace ferncard {

// Flushes the folder that holds `path` to the disk, so that a file made,
// renamed or removed there stays so after a power cut. A file system that
// cannot flush folders (it refuses to) counts as done: nothing more can be
// done there. Returns false, with the reason in `error`, when the disk fails.
FERNCARD_CORE_EXPORT bool syncFolderOf(const QString& path, QString* error = nullptr);

// Flushes the data of the file `path` to the disk. Returns false, with the
// reason in `error`, when it cannot be opened or the disk fails.
FERNCARD_CORE_EXPORT bool syncFile(const QString& path, QString* error = nullptr);

// Commits `file` (QSaveFile flushes the new data and renames it over the old
// file) and then flushes the folder. Only after true is the new file the one
// a power cut leaves. Returns false with the reason in `error` otherwise.
FERNCARD_CORE_EXPORT bool commitDurably(QSaveFile& file, QString* error = nullptr);

struct Publication {
    bool done = false;  // the file has its new name, on the disk
    bool named = false; // it has its new name (its folder may not be flushed)
    bool taken = false; // the new name was in use: both files are as they were
    QString error;      // why it is not done
};

// Gives the finished file `from` the name `to` in the same folder, never
// replacing a file there: flushes its data first and the folder after.
FERNCARD_CORE_EXPORT Publication publishFile(const QString& from, const QString& to);

} // namespace ferncard
