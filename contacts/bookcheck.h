#pragma once

// The check and the repair of a book, for `fernbook check`: what SQLite's
// integrity check finds, whether the name indexes follow this system's
// collation, and whether damage is confined to the name indexes (which can be
// rebuilt from the contacts) or reaches the contacts themselves (which only
// a backup brings back).

#include "contacts/coreexport.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace ferncard {

// What a check found, from the worst to the best.
enum class BookCondition {
    Missing,         // no file at the path
    NotABook,        // not an SQLite database, or one without Ferncard's "Data"
    Unreadable,      // the file cannot be read: permissions, or locked by another program
    UnfinishedCopy,  // the file's making (a copy, a new book) was cut off before it was whole
    Unfinished,      // a save was cut off (a crash): the next writer rolls it back
    LeftoverJournal, // a whole book, beside a journal from its making that would empty it
    TableDamaged,    // damage beyond the name indexes: restore a backup
    IndexesDamaged,  // every contact reads back; the name indexes are damaged or missing
    StaleOrder,      // the name indexes were built with another version of the collation
    Sound,
};

struct BookCheck {
    BookCondition condition = BookCondition::Sound;
    QString path;                   // the book's full path
    qint64 contacts = -1;           // rows in "Data", when they could be read
    std::int32_t bookVersion = 0;   // the collation version the book records
    std::int32_t systemVersion = 0; // this system's (nameCollationVersion())
    QStringList problems;           // SQLite's own words: integrity check lines, or why it could not open

    // Whether repairBook can bring the book back to Sound.
    bool repairable() const
    {
        return condition == BookCondition::StaleOrder || condition == BookCondition::IndexesDamaged
               || condition == BookCondition::Unfinished || condition == BookCondition::LeftoverJournal;
    }
};

// Checks the book at `path` without changing it: opens it read-only, runs
// SQLite's integrity check and compares the collation versions. When the
// check finds damage, a scratch copy in a temporary folder shows whether it is
// confined to the name indexes. A journal beside the book that records an
// empty file (one left from the file's making, as a copy cut off after its
// last write but before its journal's removal reached the disk) would empty
// the book when rolled back: then the file alone is checked, and the book is
// a LeftoverJournal when it is whole, an UnfinishedCopy when it is not.
// Never throws.
FERNCARD_CORE_EXPORT BookCheck checkBook(const QString& path);

struct BookRepair {
    BookCheck before;     // what the first check found
    BookCheck after;      // the check after the repair (== before when nothing was done)
    bool changed = false; // whether the book or a file beside it was changed
    QString keptCopy;     // where the book as it was before the repair is kept ("" if not)
    QString keptJournal;  // where a journal left from the file's making was set aside ("" if not)
};

// Repairs what checkBook found, when it is repairable, and checks again:
// - a journal left from the file's making is set aside (renamed, with
//   ".before-repair"), after the book's pages are flushed to the disk, and
//   what else the check then finds is repaired as below;
// - a save cut off by a crash is rolled back (as any writer would);
// - stale name indexes are rebuilt in place (REINDEX) in one transaction;
// - damaged or missing name indexes are rebuilt from the contacts on a
//   scratch copy, which replaces the book's pages in one transaction under
//   an exclusive lock; the book as it was is first kept beside it, in a new
//   file ending ".before-repair", whole and on the disk before the book is
//   written.
// A sound book is not written at all; a book that is not repairable is left
// exactly as it was. Never deletes anything. Throws StoreError when a repair
// step fails; the book is then as it was.
FERNCARD_CORE_EXPORT BookRepair repairBook(const QString& path);

} // namespace ferncard
