#include "contacts/collation.h"

#include <sqlite3.h>

namespace ferncard {

int registerNameCollation(sqlite3* db)
{
    void* collator = openNameCollator();
    if (!collator)
        return SQLITE_ERROR;
    const int rc =
        sqlite3_create_collation_v2(db, NameCollation, SQLITE_UTF8, collator, compareNames, closeNameCollator);
    // SQLite calls the destructor only once the collation is registered.
    if (rc != SQLITE_OK)
        closeNameCollator(collator);
    return rc;
}

} // namespace ferncard
