#pragma once

#include "contacts/coreexport.h"

#include <QString>

namespace ferncard {

inline constexpr char16_t BookFileName[] = u"fernbook.mdb";

// The book's path for a program folder: a folder that already ends in the
// separator (the root, "/") gets the file name appended directly, any other
// gets "/" and the file name.
FERNCARD_CORE_EXPORT QString DatabasePath(const QString& programFolder);

} // namespace ferncard
