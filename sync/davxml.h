#pragma once

// The XML that WebDAV, CardDAV and WebDAV sync speak: the request bodies the
// client sends and a reader for the multistatus answers. Everything read here
// comes from a server and is treated as data: an answer that is not
// well-formed yields nothing rather than part of a listing.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ferncard::sync {

// One <response> of a multistatus: a resource and the properties the server
// gave for it with status 200. Hrefs are kept exactly as the server wrote
// them; the caller resolves them against the request's address.
struct DavResource {
    QString href;
    // The response's own status (404 marks a member removed since the sync
    // token, or an href a multiget did not find); 0 when only propstats came.
    int status = 0;
    QByteArray etag;
    bool hasAddressData = false;
    QByteArray addressData; // the card's text, UTF-8
    bool isCollection = false;
    bool isAddressBook = false;
    QString displayName;
    QString principal;    // current-user-principal
    QStringList homeSets; // addressbook-home-set
    QString syncToken;    // the collection's sync-token property
};

struct MultiStatus {
    QList<DavResource> resources;
    QString syncToken; // the sync-collection report's new token
};

// Reads a 207 Multi-Status body. Returns nothing when it is not well-formed
// XML or has no multistatus root.
std::optional<MultiStatus> parseMultiStatus(const QByteArray& body);

// True when an error body names the WebDAV sync precondition
// <valid-sync-token/>: the server no longer knows our token.
bool isSyncTokenError(const QByteArray& body);

// The status code of an HTTP status line ("HTTP/1.1 404 Not Found" -> 404),
// 0 when there is none.
int statusOfLine(const QString& line);

// Request bodies.
QByteArray discoveryRequest();                          // PROPFIND: resourcetype, principal, home set, name
QByteArray etagListingRequest();                        // PROPFIND depth 1: getetag, resourcetype, sync-token
QByteArray syncCollectionRequest(const QString& token); // REPORT sync-collection, level 1
QByteArray multigetRequest(const QStringList& hrefs);   // REPORT addressbook-multiget

} // namespace ferncard::sync
