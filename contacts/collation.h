#pragma once

#include "contacts/coreexport.h"

#include <cstdint>

struct sqlite3;

namespace ferncard {

// The name indexes sort the way a reader of an English and Spanish address
// book expects: case and accents are lesser differences, and "ñ" is a letter
// of its own after "n" (ICU's Spanish collation).
inline constexpr char NameCollation[] = "ferncard_es";

// Registers NameCollation on `db`. Every connection to a book must do this
// before it touches "Data": the name indexes are declared with it.
// Returns an SQLite result code.
FERNCARD_CORE_EXPORT int registerNameCollation(sqlite3* db);

// A number that changes whenever the library's collation could order names
// differently; stored in the book so that its indexes are rebuilt then.
FERNCARD_CORE_EXPORT std::int32_t nameCollationVersion();

// The comparison behind NameCollation, in the shape SQLite's
// sqlite3_create_collation_v2 takes. The program and the loadable extension
// that lets SQLite's own tools open a book (ferncard_collation) both register
// exactly these, so the two order names identically.
//
// openNameCollator returns a new collator (an ICU UCollator*) for one
// connection, or nullptr when ICU lacks Spanish collation data; each
// connection owns its own, so hosts that use connections on several threads
// never share one. closeNameCollator releases it (SQLite's xDestroy).
// compareNames orders the UTF-8 texts `a` and `b` with `collator`.
void* openNameCollator();
void closeNameCollator(void* collator);
int compareNames(void* collator, int lengthA, const void* a, int lengthB, const void* b);

} // namespace ferncard
