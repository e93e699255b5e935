#pragma once

#include "contacts/coreexport.h"

#include <QString>

#include <stdexcept>

namespace ferncard {

// What went wrong with the book, as a kind the windows can word in the
// user's language. The engine's own text and the file's path travel along.
enum class StoreFailure {
    Missing,         // no file at the book's path
    NotABook,        // not a database at all (empty, text, damaged header)
    OldEngine,       // a book of the previous database engine
    WrongShape,      // a database without a "Data" table of the expected shape
    Damaged,         // a database whose pages are truncated or corrupt
    ReadOnly,        // the file or its folder refuses writing
    Busy,            // another program holds the book locked
    DiskFull,        // the disk is full, or the file has reached its size limit
    DiskError,       // the disk failed to read or write
    NoCurrentRecord, // a read, edit or delete with no current row
    RecordGone,      // the contact was removed by another copy of the program
    Other,
};

class FERNCARD_CORE_EXPORT StoreError : public std::runtime_error
{
public:
    StoreError(StoreFailure kind, const QString& detail, const QString& path);

    StoreFailure kind() const { return m_kind; }
    // The engine's own message (or ours, where the engine said nothing).
    const QString& detail() const { return m_detail; }
    // The book's full path.
    const QString& path() const { return m_path; }

private:
    StoreFailure m_kind;
    QString m_detail;
    QString m_path;
};

} // namespace ferncard
