#pragma once

#include "contacts/coreexport.h"
#include "language/languagesetting.h"

#include <QString>

namespace ferncard {

// The texts of File > Merge Duplicates...: its menu item, its window and its
// messages. "%1" and "%2" are filled in by the caller.
enum class MergeText {
    MenuItem,      // File menu, below Synchronize...
    Title,         // the window's title
    Intro,         // what the window shows and what a merge keeps
    Looking,       // while the book is read
    GroupsLeft,    // %1 how many groups are left (written as the language writes numbers)
    NoGroups,      // nothing (more) to merge
    FoundBy,       // %1 the reasons, joined
    SameName,      // a reason
    SameNumber,    // a reason
    SameEmail,     // a reason
    ContactColumn, // %1 the contact's place in the group (1, 2, ...), %2 its Id
    MergedColumn,  // the heading of the merged contact's values
    Empty,         // an empty value
    Differs,       // said of a value that differs from the others'
    ChoiceName,    // %1 the field, %2 the contact's place in the group, %3 the value: a choice's accessible name
    MergedName,    // %1 the field: the merged value's accessible name
    Merge,         // button
    NotSame,       // button
    Next,          // button
    Close,         // button
    Confirm,       // %1 how many contacts: the question before a merge
    Changed,       // the contacts changed under the window
    MergeFailed,   // the book refused the merge
    ChoiceRefused, // while the main window adds or edits a contact
};

// The text of `text` in `code`'s language (English for codes other than 2).
FERNCARD_CORE_EXPORT QString mergeText(MergeText text, LanguageCode code);

// "Groups left: 1,234" in `code`'s language.
FERNCARD_CORE_EXPORT QString groupsLeftText(int count, LanguageCode code);

} // namespace ferncard
