#pragma once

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
int registerNameCollation(sqlite3* db);

// A number that changes whenever the library's collation could order names
// differently; stored in the book so that its indexes are rebuilt then.
std::int32_t nameCollationVersion();

} // namespace ferncard
