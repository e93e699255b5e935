#pragma once

#include "contacts/coreexport.h"
#include "language/languagesetting.h"

#include <QString>

namespace ferncard {

// The texts of synchronization with an address-book server: messages, the
// summary and the dialogs (the File menu's item is among the main window's
// captions). "%1", "%2"... are filled in by the caller (the server's name,
// counts, addresses).
enum class SyncText {
    // Failures.
    BadAddress,            // %1 the address typed
    InsecureAddress,       // %1 server
    Redirected,            // %1 server, %2 the other address
    Unauthorized,          // %1 server
    Forbidden,             // %1 server
    NotFound,              // %1 server
    HttpError,             // %1 server, %2 status
    Network,               // %1 server, %2 the network's words
    Timeout,               // %1 server
    Certificate,           // %1 server, %2 what the check found
    TooLarge,              // %1 server, %2 megabytes
    BadResponse,           // %1 server
    NoAddressBook,         // %1 server
    NotAddressBook,        // %1 server
    SeveralAddressBooks,   // %1 server; the list follows
    NoSuchAddressBook,     // %1 server, %2 the name or address given; the list follows
    SameNamedAddressBooks, // %1 server, %2 the name given; the list follows
    OtherCollection,       // %1 the address kept, %2 the one given
    NotBound,
    Cancelled,
    StoreFailed, // %1 what the book said
    Unavailable, // %1 the file of the program's sync part
    ServerSaid,  // %1 the server's own words
    // What was being done when it failed ("This happened while ...").
    WhileConnecting,
    WhileDiscovering,
    WhileListing,
    WhileFetching,
    WhileUploading,
    WhileDeleting,
    // The summary.
    Synchronized, // %1 server
    ChangedHere,  // %1 added, %2 changed, %3 deleted on this computer
    ChangedThere, // ... on the server
    NothingChanged,
    Conflicts,    // heading of the list of contacts changed on both sides
    EditWon,      // heading: deleted on one side, changed on the other
    SkippedCards, // heading: cards that could not be read or stored
    RefusedCards, // heading: contacts the server would not take
    Unfinished,
    DuplicateUid,  // why a card was not taken
    RefusedStatus, // %1 the HTTP status the server refused a card with
    TooBigCard,    // why a card was not taken
    // The dialogs.
    DialogTitle,
    DialogIntro,
    ServerLabel,
    UserLabel,
    PasswordLabel,
    OkButton,
    CancelButton,
    ChooseAddressBook,
    Connecting, // %1 server
    LookingForChanges,
    Reading, // %1 count
    Sending, // %1 done, %2 total
    EmptyField,
    // The dialog of a bound book: the account as fixed text, when it last
    // synchronized, and changing the account.
    BoundIntro,
    AddressBookLabel,
    LastSyncLabel,
    LastSyncNever,
    ChangeAccountButton,
    ForgetQuestion, // %1 the address book, %2 the user
    PasswordKept,   // in the password box of an account whose password is kept
    // Why the password is asked again: the desktop's keyring did not keep it.
    PasswordNotKept, // %1 why (one of the three below)
    KeyringMissing,  // no keyring service answered
    KeyringRefused,  // the keyring refused access
    KeyringFailed,   // %1 the keyring's own words
};

// The text of `text` in `code`'s language (English for codes other than 2).
FERNCARD_CORE_EXPORT QString SyncTextFor(SyncText text, LanguageCode code);

} // namespace ferncard
