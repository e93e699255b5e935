#pragma once

#include <QString>

namespace ferncard {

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
