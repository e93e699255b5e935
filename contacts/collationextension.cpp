// ferncard_collation: a loadable SQLite extension that registers the book's
// name collation, so that SQLite's own shell, Python's sqlite3 and other tools
// can check, query and change a book:
//
//     sqlite3 -cmd '.load ~/.local/opt/ferncard/ferncard_collation' fernbook.mdb
//
// A loaded extension reaches SQLite only through the routines its host hands
// to the entry point (the host's SQLite may not be visible to the linker), so
// this file includes sqlite3ext.h; the comparison itself is the program's own.

#include "contacts/collation.h"

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

// SQLite derives this name from the file's name "ferncard_collation", so
// `.load` needs no entry point argument.
extern "C" __attribute__((visibility("default"))) int sqlite3_ferncardcollation_init(sqlite3* db, char** errorMessage,
                                                                                     const sqlite3_api_routines* api)
{
    SQLITE_EXTENSION_INIT2(api);
    void* collator = ferncard::openNameCollator();
    if (!collator) {
        *errorMessage = sqlite3_mprintf("ferncard_collation: ICU has no Spanish collation data");
        return SQLITE_ERROR;
    }
    const int rc = sqlite3_create_collation_v2(db, ferncard::NameCollation, SQLITE_UTF8, collator,
                                               ferncard::compareNames, ferncard::closeNameCollator);
    if (rc != SQLITE_OK)
        ferncard::closeNameCollator(collator);
    return rc;
}
