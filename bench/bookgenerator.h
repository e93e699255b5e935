#pragma once

// Sample books for the benchmarks: realistic English and Spanish contacts,
// drawn from a seeded generator so that a seed and a count always give the
// same book.

#include "contacts/contactrecord.h"

#include <QString>

#include <cstdint>

namespace ferncard::bench {

inline constexpr std::uint64_t DefaultSeed = 1969;

// A stream of contacts as people type them: English and Spanish names with
// accents and "ñ", compound surnames ("García Márquez", "de la Fuente"), now
// and then a missing first or last name, phones, some faxes and e-mails, and
// a few long addresses over several lines. Texts fit the window's fields.
class ContactGenerator
{
public:
    explicit ContactGenerator(std::uint64_t seed = DefaultSeed);

    ContactRecord next();

private:
    // A number in [0, bound); the same on every platform, unlike the
    // standard library's distributions.
    std::uint32_t below(std::uint32_t bound);
    bool chance(int percent) { return below(100) < std::uint32_t(percent); }
    QString digits(int count);
    QString firstName();
    QString lastName();
    QString phone();
    QString address();
    QString email(const QString& first, const QString& last);

    std::uint64_t m_state;
};

// Creates a book at `path` (createBook: refuses an existing file) and fills it
// with `count` contacts from ContactGenerator(seed), in one transaction on a
// connection of its own. Throws StoreError when the book can't be made or
// SQLite refuses a row; a half-filled book is removed then.
void generateBook(const QString& path, int count, std::uint64_t seed = DefaultSeed);

} // namespace ferncard::bench
