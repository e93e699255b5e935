#pragma once

#include "contacts/coreexport.h"

#include <QString>

#include <cstdint>

namespace ferncard {

// "FERN" in the database header marks a file as a Ferncard book.
inline constexpr std::int32_t BookApplicationId = 0x4645524e;

// Creates an empty book at `path` with the table "Data" and its three
// indexes. Refuses (throws StoreError) when anything already exists there,
// so an existing book is never touched.
FERNCARD_CORE_EXPORT void createBook(const QString& path);

// The statements that make the two name indexes, "Fname" and "Lname", as a
// new book gets them (for tools that rebuild them).
const char* nameIndexesSql();

// What is at a book's path, looked at before SQLite opens it: SQLite takes
// an empty file for an empty database, and a file of another kind must be
// refused without SQLite ever touching it.
struct BookFileLook {
    enum class Kind {
        Missing,    // nothing there
        NotAFile,   // a folder or the like
        Unreadable, // a file that cannot be opened for reading (`reason` says why)
        OldEngine,  // a database of the previous engine
        NotSqlite,  // a file that does not start as an SQLite database
        Sqlite,     // a file that starts with SQLite's header
    };
    Kind kind = Kind::Missing;
    QString reason;
};
BookFileLook lookAtBookFile(const QString& path);

} // namespace ferncard
