// The name comparison alone, with no SQLite in it: this file is compiled both
// into the program and into the loadable extension, which must reach SQLite
// only through the routines its host hands it.

#include "contacts/collation.h"

#include <unicode/ucol.h>

#include <cstring>

namespace ferncard {

void* openNameCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("es", &status);
    if (U_FAILURE(status)) {
        ucol_close(collator);
        return nullptr;
    }
    return collator;
}

void closeNameCollator(void* collator)
{
    ucol_close(static_cast<UCollator*>(collator));
}

int compareNames(void* collator, int lengthA, const void* a, int lengthB, const void* b)
{
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        ucol_strcollUTF8(static_cast<const UCollator*>(collator), static_cast<const char*>(a), lengthA,
                         static_cast<const char*>(b), lengthB, &status);
    if (U_FAILURE(status)) {
        // Not valid UTF-8 from some other tool: fall back to byte order, which
        // is still a total order, so the index stays consistent.
        const int common = std::memcmp(a, b, static_cast<size_t>(lengthA < lengthB ? lengthA : lengthB));
        return common != 0 ? common : lengthA - lengthB;
    }
    return static_cast<int>(result);
}

std::int32_t nameCollationVersion()
{
    static const std::int32_t version = [] {
        auto* collator = static_cast<UCollator*>(openNameCollator());
        if (!collator)
            return std::int32_t(0);
        UVersionInfo info;
        ucol_getVersion(collator, info);
        ucol_close(collator);
        // Four bytes packed into the 32-bit header field; never 0, which marks
        // a book whose indexes were built without recording a version.
        const std::uint32_t packed = (std::uint32_t(info[0]) << 24) | (std::uint32_t(info[1]) << 16)
                                     | (std::uint32_t(info[2]) << 8) | std::uint32_t(info[3]);
        return static_cast<std::int32_t>(packed == 0 ? 1u : packed & 0x7fffffffu);
    }();
    return version;
}

} // namespace ferncard
