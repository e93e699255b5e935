#pragma once

// Which addresses the client talks to, and with what. HTTPS always; plain
// http only to this computer (a server the user runs locally, or a test).
// Credentials go only to the origin the user named, so a redirect elsewhere
// never carries them.

#include <QString>
#include <QUrl>

namespace ferncard::sync {

// The address the user typed, made whole: "https://" is assumed when no
// scheme is given, any user name or password written into it is dropped (it
// would otherwise be kept in the book), and the path ends in "/". Throws
// SyncError (BadAddress, InsecureAddress) for what the client must not use.
QUrl checkedServerUrl(const QString& typed);

// True for https, and for http to a loopback host.
bool isAllowedUrl(const QUrl& url);

// "localhost", 127.0.0.0/8 and ::1.
bool isLoopbackHost(const QString& host);

// Same scheme, host and port.
bool sameOrigin(const QUrl& a, const QUrl& b);

// The server as messages name it: the host, with the port when it is not the
// scheme's default.
QString serverName(const QUrl& url);

// A collection's or card's path as one spelling, so that hrefs that differ
// only in percent-encoding compare equal: fully decoded.
QString normalizedPath(const QUrl& url);

} // namespace ferncard::sync
