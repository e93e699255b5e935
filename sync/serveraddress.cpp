/*
 * Turns the server address the user typed into a URL the client may use, and decides which URLs
 * are allowed and which count as one origin. checkedServerUrl fills in the scheme, drops user
 * info, query and fragment, and makes the path end in "/". It then applies isAllowedUrl, which
 * relies on isLoopbackHost. serverName gives the short form that messages and the InsecureAddress
 * error show.
 */
#include "sync/serveraddress.h"

#include "sync/syncerror.h"

#include <QHostAddress>

namespace ferncard::sync {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only literal addresses parse here; any host name other than "localhost" gives a null address
    // and so never counts as loopback.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isAllowedUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const auto defaultPort = [](const QUrl& url) {
        return url.scheme().toLower() == QLatin1String("https") ? 443 : 80;
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

QString serverName(const QUrl& url)
{
    const bool https = url.scheme().toLower() == QLatin1String("https");
    const int port = url.port(https ? 443 : 80);
    QString host = url.host();
    // QUrl::host() gives an IPv6 address without its brackets, so they are put back before a port
    // is added.
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // an IPv6 address
    if (host.isEmpty())
        host = url.toString(QUrl::RemoveUserInfo);
    return port == (https ? 443 : 80) ? host : host + QLatin1Char(':') + QString::number(port);
}

QString normalizedPath(const QUrl& url)
{
    return url.path(QUrl::FullyDecoded);
}

QUrl checkedServerUrl(const QString& typed)
{
    QString text = typed.trimmed();
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        throw SyncError(SyncFailure::BadAddress, DavOperation::Connect, typed.trimmed());
    url.setScheme(scheme);
    url.setUserInfo(QString());
    url.setFragment(QString());
    url.setQuery(QString());
    // The encoded path is extended and set back tolerantly, so existing percent-escapes stay as
    // typed. For example, "/cards" becomes "/cards/".
    if (!url.path().endsWith(QLatin1Char('/')))
        url.setPath(url.path(QUrl::FullyEncoded) + QLatin1Char('/'), QUrl::TolerantMode);
    // This check runs after the cleanup, so plain http to any host that is not loopback fails here
    // and the error names the host.
    if (!isAllowedUrl(url))
        throw SyncError(SyncFailure::InsecureAddress, DavOperation::Connect, serverName(url));
    return url;
}

} // namespace ferncard::sync
