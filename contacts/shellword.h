#pragma once

#include "contacts/coreexport.h"

#include <QString>

namespace ferncard {

// `text` as one word of a POSIX shell, for the commands the program and
// fernbook suggest (`fernbook check --repair BOOK`): as it is when it holds
// only characters a shell takes literally, else in single quotes.
FERNCARD_CORE_EXPORT QString shellWord(const QString& text);

} // namespace ferncard
