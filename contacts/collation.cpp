#include "contacts/collation.h"

#include <sqlite3.h>
#include <unicode/ucol.h>

#include <cstring>

namespace ferncard {
namespace {

// One collator for the process: the program has a single thread, and SQLite
// calls the comparison on the thread that runs the statement.
UCollator* spanishCollator()
{
    static UCollator* const collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* c = ucol_open("es", &status);
        if (U_FAILURE(status))
            return static_cast<UCollator*>(nullptr);
        return c;
    }();
    return collator;
}

int compareNames(void* context, int lengthA, const void* a, int lengthB, const void* b)
{
    auto* collator = static_cast<UCollator*>(context);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        ucol_strcollUTF8(collator, static_cast<const char*>(a), lengthA, static_cast<const char*>(b), lengthB, &status);
    if (U_FAILURE(status)) {
        // Not valid UTF-8 from some other tool: fall back to byte order, which
        // is still a total order, so the index stays consistent.
        const int common = std::memcmp(a, b, static_cast<size_t>(lengthA < lengthB ? lengthA : lengthB));
        return common != 0 ? common : lengthA - lengthB;
    }
    return static_cast<int>(result);
}

} // namespace

int registerNameCollation(sqlite3* db)
{
    UCollator* collator = spanishCollator();
    if (!collator)
        return SQLITE_ERROR;
    return sqlite3_create_collation_v2(db, NameCollation, SQLITE_UTF8, collator, compareNames, nullptr);
}

std::int32_t nameCollationVersion()
{
    UCollator* collator = spanishCollator();
    if (!collator)
        return 0;
    UVersionInfo version;
    ucol_getVersion(collator, version);
    // Four bytes packed into the 32-bit header field; never 0, which marks a
    // book whose indexes were built without recording a version.
    const std::uint32_t packed = (std::uint32_t(version[0]) << 24) | (std::uint32_t(version[1]) << 16)
                                 | (std::uint32_t(version[2]) << 8) | std::uint32_t(version[3]);
    return static_cast<std::int32_t>(packed == 0 ? 1u : packed & 0x7fffffffu);
}

} // namespace ferncard
