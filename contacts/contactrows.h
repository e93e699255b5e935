#pragma once

// The statements that write a contact's row of "Data", for the store (one
// contact at a time) and the batch (many in one transaction), and how they
// take the six texts.

#include "contacts/sqlitehandles.h"

#include <QByteArray>

#include <array>

namespace ferncard {

inline constexpr char InsertContactSql[] =
    "INSERT INTO Data (Fname, Lname, Phone, Fax, Address, Email) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
inline constexpr char UpdateContactSql[] =
    "UPDATE Data SET Fname = ?1, Lname = ?2, Phone = ?3, Fax = ?4, Address = ?5, Email = ?6 WHERE Id = ?7";
inline constexpr char DeleteContactSql[] = "DELETE FROM Data WHERE Id = ?1";

// Binds the six texts as UTF-8 (Fname, Lname, Phone, Fax, Address, Email)
// to ?1..?6; they must live until the statement has run.
inline void bindContactTexts(Statement& statement, const std::array<QByteArray, 6>& utf8)
{
    for (int i = 0; i < 6; ++i)
        statement.bindText(i + 1, utf8[std::size_t(i)]);
}

} // namespace ferncard
