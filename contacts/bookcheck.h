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
    Missing,        // no file at the path
    NotABook,       // not an SQLite database, or one without Ferncard's "Data"
    Unreadable,     // the file cannot be read: permissions, or locked by another program
    Unfinished,     // a save was cut off (a crash): the next writer rolls it back
    TableDamaged,   // damage beyond the name indexes: restore a backup
    IndexesDamaged, // every contact reads back; the name indexes are damaged or missing
    StaleOrder,     // the name indexes were built with another version of the collation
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
               || condition == BookCondition::Unfinished;
    }
};

// Checks the book at `path` without changing it: opens it read-only, runs
// SQLite's integrity check and compares the collation versions. When the
// check finds damage, a scratch copy in a temporary folder shows whether it is
// confined to the name indexes. Never throws.
FERNCARD_CORE_EXPORT BookCheck checkBook(const QString& path);

struct BookRepair {
    BookCheck before;     // what the first check found
    BookCheck after;      // the check after the repair (== before when nothing was done)
    bool changed = false; // whether the book was written
    QString keptCopy;     // where the book as it was before the repair is kept ("" if not)
};

// Repairs what checkBook found, when it is repairable, and checks again:
// - a save cut off by a crash is rolled back (as any writer would);
// - stale name indexes are rebuilt in place (REINDEX) in one transaction;
// - damaged or missing name indexes are rebuilt from the contacts on a
//   scratch copy, which replaces the book's pages in one transaction under
//   an exclusive lock; the book as it was is first kept beside it, in a new
//   file ending ".before-repair".
// A sound book is not written at all; a book that is not repairable is left
// exactly as it was. Never deletes anything. Throws StoreError when a repair
// step fails; the book is then as it was.
FERNCARD_CORE_EXPORT BookRepair repairBook(const QString& path);

} // namespace ferncard
