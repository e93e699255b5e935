#pragma once

#include "contacts/contactrecord.h"
#include "contacts/coreexport.h"
#include "contacts/textfold.h"

#include <QStringView>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ferncard {

// A contact's six fields folded (textfold.h), in the order of "Data":
// Fname, Lname, Phone, Fax, Address, Email.
using FoldedFields = std::array<std::string_view, 6>;
enum FoldedField { FoldedFname, FoldedLname, FoldedPhone, FoldedFax, FoldedAddress, FoldedEmail };

// The six fields of `record`, folded, in `storage`; the views point into it.
FERNCARD_CORE_EXPORT FoldedFields foldRecord(const ContactRecord& record, std::array<std::string, 6>& storage);

// Where a contact matched, for a person to see why it was found: in its
// names, or else in its phone, fax, e-mail or the line `line` (from 0) of
// its Address & Notes.
struct MatchPlace {
    enum Kind { Name, Phone, Fax, Email, Address } kind = Name;
    int line = -1;
};

// What the user typed into Find, and which contacts it finds.
//
// Every word typed must match somewhere in the contact, in any of its six
// fields; a word matches a part of a word, with case and accents ignored both
// ways (textfold.h): "jose" finds "José", "NUNEZ" finds "Núñez". Words that
// are written like a phone number (isPhoneLike) and stand next to each other
// are also taken together as one number, which finds a phone or fax by its
// digits (phoneMatches): "600 111" finds "+34 600 111 222" whether or not
// "600" and "111" are found as text. A query with no words finds nothing.
class FERNCARD_CORE_EXPORT SearchQuery
{
public:
    SearchQuery() = default;
    explicit SearchQuery(QStringView typed);

    bool isEmpty() const { return m_tokens.empty(); }

    // Whether the contact with these folded fields is found.
    bool matches(const FoldedFields& fields) const;

    // Where a found contact matched: its names when every word is found
    // there, otherwise the first of phone, fax, e-mail and Address & Notes
    // that holds a word the names do not.
    MatchPlace place(const FoldedFields& fields) const;

    // The query's parts, each of which a found contact must match: a word,
    // or neighbouring number-like words taken as one number, which match
    // when the phone or fax has their digits (phoneMatches) or else when
    // every one of the words is found as text. Words come before numbers.
    struct Token {
        std::vector<std::string> words; // folded
        bool number = false;            // the words are (parts of) one phone number
        PhoneKey key;                   // their digits, when they are
    };
    const std::vector<Token>& tokens() const { return m_tokens; }

private:
    bool tokenMatches(const Token& token, const FoldedFields& fields, bool numbers) const;

    std::vector<Token> m_tokens;
};

} // namespace ferncard
