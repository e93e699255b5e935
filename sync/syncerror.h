#pragma once

#include "language/languagesetting.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace ferncard::sync {

// What the client was doing when something failed; the messages name it.
enum class DavOperation {
    Connect,     // checking the address before any request
    Discover,    // finding the address book
    ListChanges, // asking what changed (sync-collection or an ETag listing)
    FetchCards,  // reading cards
    Upload,      // sending a new or changed card
    Delete,      // deleting a card
};

enum class SyncFailure {
    BadAddress,            // not an http(s) address at all
    InsecureAddress,       // plain http to a host other than this computer
    Redirected,            // the server sent us to another host or to plain http
    Unauthorized,          // 401: wrong user name or password
    Forbidden,             // 403: the user may not use this collection
    NotFound,              // 404 on the collection itself
    HttpError,             // any other unexpected status
    Network,               // no connection, refused, reset, DNS failure
    Timeout,               // no answer in time
    Certificate,           // TLS handshake or certificate check failed
    TooLarge,              // a response beyond the size we accept
    BadResponse,           // a response that is not the XML we asked for
    NoAddressBook,         // discovery found no address book
    NotAddressBook,        // the given collection is not an address book
    SeveralAddressBooks,   // discovery found several, and none was chosen
    NoSuchAddressBook,     // none of those found has the name or address given
    SameNamedAddressBooks, // several of those found have the name given
    OtherCollection,       // the book is bound to another collection or user
    NotBound,              // a later sync without an address and none kept
    Cancelled,             // the user pressed Cancel
    Store,                 // the book refused a write (details in the text)
};

// A failed sync step. Carries enough to word the message in the user's
// language: what failed, against which server, and the server's own words.
class SyncError : public std::runtime_error
{
public:
    SyncError(SyncFailure failure, DavOperation operation, const QString& server, int httpStatus = 0,
              const QString& detail = {}, const QStringList& addressBooks = {});

    SyncFailure failure() const { return m_failure; }
    DavOperation operation() const { return m_operation; }
    // The server's host (and port when not the default), as the user knows it.
    const QString& server() const { return m_server; }
    int httpStatus() const { return m_httpStatus; }
    // The network layer's or the server's own words, or a further value the
    // message needs (the other address for OtherCollection and Redirected).
    const QString& detail() const { return m_detail; }
    // The address books found, for SeveralAddressBooks, NoSuchAddressBook and
    // SameNamedAddressBooks (the name or address asked for is the detail).
    const QStringList& addressBooks() const { return m_addressBooks; }

    // The whole message in `code`'s language.
    QString text(LanguageCode code) const;

private:
    SyncFailure m_failure;
    DavOperation m_operation;
    QString m_server;
    int m_httpStatus;
    QString m_detail;
    QStringList m_addressBooks;
};

} // namespace ferncard::sync
