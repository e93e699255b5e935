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

} // namespace ferncard
