#pragma once

#include <QString>

namespace ferncard {

// How long the five single-line fields may be typed, in UTF-16 units: the
// window's boxes refuse more, and an import cuts a longer value to fit (and
// keeps it whole in Address & Notes). Address & Notes has no limit.
inline constexpr int FnameLimit = 20;
inline constexpr int LnameLimit = 20;
inline constexpr int PhoneLimit = 16;
inline constexpr int FaxLimit = 16;
inline constexpr int EmailLimit = 50;

// The six texts of one contact, exactly as typed on screen.
struct ContactRecord {
    QString Fname;
    QString Lname;
    QString Phone;
    QString Fax;
    QString Address;
    QString Email;

    bool operator==(const ContactRecord&) const = default;
};

} // namespace ferncard
