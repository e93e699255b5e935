/*
 * Runs CardDAV requests one at a time on the caller's thread over a QNetworkAccessManager. start
 * sends a request and wraps its reply in an Exchange, which reads the body under a byte limit;
 * finish turns a reply into a Reply or a SyncError; sendOnce waits for one reply in a local event
 * loop; settle answers one password challenge and follows same-origin redirects. The discovery,
 * listing, fetch, upload and delete methods build on send, or on start and finish directly.
 * m_authorization, m_useQtAuthenticator and m_answered carry over from one request to the next,
 * and cancel makes every later start or finish throw Cancelled.
 */
#include "sync/carddavclient.h"

#include "sync/serveraddress.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QSslError>

#include <algorithm>

namespace ferncard::sync {
namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Content-Type of the XML bodies sent with PROPFIND and REPORT.
const QByteArray XmlType = QByteArrayLiteral("application/xml; charset=utf-8");
// Content-Type of the card bodies sent with PUT.
const QByteArray CardType = QByteArrayLiteral("text/vcard; charset=utf-8");
// settle follows at most five redirects for one request; the sixth ends it through failStatus.
constexpr int MaxRedirects = 5;
// Handed to setReadBufferSize in start, which bounds how far Qt reads ahead of take.
constexpr qint64 ReadAheadBytes = 256 * 1024;

// The statuses finish resolves a Location for and settle follows; 304 and 305 are not among them,
// so they reach the caller as they are.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// True if any comma-separated part starts with "basic", in any case. Example: "Digest realm=a,
// Basic realm=b" gives true, and "Digest realm=a" gives false.
bool offersBasic(const QByteArray& challenge)
{
    // Several challenges may come in one header, separated by commas.
    for (const QByteArray& part : challenge.split(','))
        if (part.trimmed().toLower().startsWith("basic"))
            return true;
    // With no WWW-Authenticate header at all, settle still tries Basic instead of handing the
    // challenge to Qt's authenticator.
    return challenge.isEmpty();
}

// A few words of the server's own answer for a message: plain text only,
// one line, short.
QString serverWords(const QByteArray& body, const QByteArray& contentType)
{
    // finish lowers the Content-Type, so "Text/Plain; charset=utf-8" matches here as well.
    if (!contentType.startsWith("text/plain") || body.isEmpty())
        return {};
    // At most 400 bytes are decoded and their whitespace is collapsed. The text is then cut to 200
    // characters with "..." added, so a 250-character answer becomes 200 characters plus "...".
    QString text = QString::fromUtf8(body.left(400)).simplified();
    if (text.size() > 200)
        text = text.left(200) + QStringLiteral("...");
    return text;
}

} // namespace

// Stores the credentials and owns the network manager that every request of this client goes
// through.
CardDavClient::CardDavClient(const QUrl& server, const QString& user, const QString& password)
    : m_server(server)
    , m_user(user)
    , m_password(password)
    , m_network(std::make_unique<QNetworkAccessManager>())
{
    // A server that asks for Digest (or anything but Basic) is answered by
    // Qt's own authenticator, under the same rule as the Basic header: only
    // the origin the user named, over https or to this computer.
    QObject::connect(m_network.get(), &QNetworkAccessManager::authenticationRequired,
                     [this](QNetworkReply* reply, QAuthenticator* authenticator) {
                         // The challenge is answered only after settle has chosen Qt's
                         // authenticator, only for the named origin and an allowed URL, and only
                         // once per reply. A wrong password therefore ends with a 401 instead of
                         // being asked again and again.
                         if (!m_useQtAuthenticator || !sameOrigin(reply->url(), m_server) || !isAllowedUrl(reply->url())
                             || reply->property("ferncardAnswered").toBool())
                             return; // unanswered: the reply ends with 401
                         // Marks the reply so that a second challenge on it is left unanswered.
                         reply->setProperty("ferncardAnswered", true);
                         authenticator->setUser(m_user);
                         authenticator->setPassword(m_password);
                         // The resend counts as a request of its own, like those counted in start.
                         ++m_requests; // Qt sends the request again
                         ++m_challenges;
                     });
}

CardDavClient::~CardDavClient() = default;

void CardDavClient::cancel()
{
    // Set before aborting: start and finish check this flag first, so an aborted exchange ends as
    // Cancelled and is not mapped to a Timeout by its OperationCanceledError.
    m_cancelled = true;
    // Aborting finishes a reply at once; each one's end is taken later.
    for (QNetworkReply* reply : std::vector<QNetworkReply*>(m_underway.begin(), m_underway.end()))
        reply->abort();
}

// One request under way: its reply, and its answer as far as it has come.
struct CardDavClient::Exchange {
    // The client whose m_underway holds this reply; an Exchange must not outlive it.
    CardDavClient& client;
    // Owns the reply, which is deleted together with the Exchange.
    std::unique_ptr<QNetworkReply> reply;
    // The most bytes of body taken; one byte more marks the answer as too large.
    qint64 maxBytes = 0;
    // The body is filled in by take; status, URL and headers are filled in by finish.
    Reply result;
    // Set by the Content-Length check in start or by take; finish then throws TooLarge.
    bool tooLarge = false;
    // Texts of the TLS errors Qt reported, used for the Certificate failure.
    QStringList sslErrors;

    // Registers the reply in m_underway so that cancel can abort it.
    Exchange(CardDavClient& client, QNetworkReply* started, qint64 maxBytes)
        : client(client)
        , reply(started)
        , maxBytes(maxBytes)
    {
        client.m_underway.insert(started);
    }
    // Unregisters the reply and cuts its signals so that no lambda capturing this Exchange runs
    // afterwards; a reply still running is aborted.
    ~Exchange()
    {
        client.m_underway.remove(reply.get());
        QObject::disconnect(reply.get(), nullptr, nullptr, nullptr);
        if (!reply->isFinished())
            reply->abort();
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // True once the reply is finished, whether it succeeded, failed or was aborted.
    bool finished() const { return reply->isFinished(); }

    // Takes what has come of the body, at most one byte past the limit.
    void take()
    {
        // Once the limit is passed, or the reply is closed, nothing more is read.
        if (tooLarge || !reply->isOpen())
            return;
        // At most one byte past the limit is read, and that byte is what reveals an overflow.
        // Example: maxBytes 100, body 90, 50 bytes available gives wanted 11; the body grows to
        // 101 and is dropped.
        const qint64 wanted = qMin(reply->bytesAvailable(), maxBytes + 1 - result.body.size());
        if (wanted <= 0)
            return;
        // Capacity doubles but is capped at maxBytes + 1. Example: capacity 64 KiB, size 64 KiB,
        // wanted 10 KiB, limit 1 MiB reserves max(74, 128) KiB, which is 128 KiB.
        if (result.body.capacity() < result.body.size() + wanted) // grown in steps, never far past the limit
            result.body.reserve(qMin(maxBytes + 1, qMax(result.body.size() + wanted, 2 * result.body.capacity())));
        const qsizetype at = result.body.size();
        // The buffer is enlarged, read into directly, then shrunk to what was actually read; a
        // failed read (-1) adds nothing.
        result.body.resize(at + wanted);
        const qint64 read = reply->read(result.body.data() + at, wanted);
        result.body.resize(at + qMax<qint64>(read, 0));
        // Over the limit: the body is dropped and the reply aborted; finish reports TooLarge.
        if (result.body.size() > maxBytes) {
            tooLarge = true;
            result.body.clear();
            reply->abort();
        }
    }
};

// Starts one request and returns without waiting. It throws before sending if the client is
// cancelled or the URL is not allowed. The caller must pass the Exchange to finish once it is
// finished.
std::unique_ptr<CardDavClient::Exchange> CardDavClient::start(const QByteArray& verb, const QUrl& url,
                                                              const QByteArray& body, const Headers& headers,
                                                              DavOperation operation, qint64 maxBytes)
{
    if (m_cancelled)
        throw SyncError(SyncFailure::Cancelled, operation, serverName(m_server));
    if (!isAllowedUrl(url))
        throw SyncError(SyncFailure::InsecureAddress, operation, serverName(url));

    QNetworkRequest request(url);
    // Redirects are not followed by Qt, so settle can check each Location before any request goes
    // there.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Nothing is stored in or served from a cache, so every listing and ETag comes from the server
    // itself.
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // A transfer that stalls this long is aborted; finish reports it as a Timeout.
    request.setTransferTimeout(m_timeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Ferncard/" FERNCARD_VERSION));
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // The Basic header chosen by settle goes only to the origin the user named.
    if (!m_authorization.isEmpty() && sameOrigin(url, m_server))
        request.setRawHeader("Authorization", m_authorization);

    // Counts every request; the hook sees the running count, first 1.
    ++m_requests;
    if (m_requestHook)
        m_requestHook(m_requests);

    // The reply is owned by the Exchange from the moment it is created.
    auto exchange = std::make_unique<Exchange>(*this, m_network->sendCustomRequest(request, verb, body), maxBytes);
    QNetworkReply* reply = exchange->reply.get();
    // Qt reads from the connection no further ahead of us than this, so an
    // answer that never ends (or never says its length) fills no buffer of
    // Qt's while we take it. A request with a body starts only once the
    // event loop runs, and Qt 6.4 forgets a size given before then: it is
    // given again from the loop.
    reply->setReadBufferSize(ReadAheadBytes);
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(ReadAheadBytes); }, Qt::QueuedConnection);
    // The lambdas capture the raw Exchange pointer; this is safe only because ~Exchange
    // disconnects them before the Exchange goes away.
    Exchange* taken = exchange.get();
    // A declared Content-Length over the limit aborts the reply before any body is read.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, [taken, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > taken->maxBytes) {
            taken->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, [taken] { taken->take(); });
    // Collects the texts of the TLS errors so a failed handshake can say what the check found.
    QObject::connect(reply, &QNetworkReply::sslErrors, [taken](const QList<QSslError>& errors) {
        for (const QSslError& error : errors)
            taken->sslErrors << error.errorString();
    });
    return exchange;
}

// The answer of a finished exchange; throws for a Cancel, an answer beyond
// its limit, and a request that got no answer at all.
CardDavClient::Reply CardDavClient::finish(Exchange& exchange, const QUrl& url, DavOperation operation)
{
    // Takes the bytes that arrived after the last readyRead.
    exchange.take();
    QNetworkReply* reply = exchange.reply.get();
    const QString server = serverName(m_server);
    // An abort leaves status 0 with OperationCanceledError. Cancel and TooLarge must therefore be
    // checked before the status, or both would be reported as a Timeout.
    if (m_cancelled)
        throw SyncError(SyncFailure::Cancelled, operation, server);
    if (exchange.tooLarge)
        throw SyncError(SyncFailure::TooLarge, operation, server, 0,
                        QString::number(exchange.maxBytes / (1024 * 1024)));

    Reply result = std::move(exchange.result);
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP answer came at all, so the network error decides the failure.
    if (result.status == 0) {
        switch (reply->error()) {
        // An abort that was neither a Cancel nor over the limit, such as the transfer timeout, is
        // reported as a Timeout.
        case QNetworkReply::OperationCanceledError:
        case QNetworkReply::TimeoutError:
            throw SyncError(SyncFailure::Timeout, operation, server);
        case QNetworkReply::SslHandshakeFailedError:
            throw SyncError(SyncFailure::Certificate, operation, server, 0,
                            exchange.sslErrors.isEmpty() ? reply->errorString()
                                                         : exchange.sslErrors.join(QStringLiteral("; ")));
        default:
            throw SyncError(SyncFailure::Network, operation, server, 0, reply->errorString());
        }
    }
    result.url = reply->url();
    result.etag = reply->rawHeader("ETag");
    result.authenticate = reply->rawHeader("WWW-Authenticate");
    result.contentType = reply->rawHeader("Content-Type").toLower();
    if (isRedirect(result.status)) {
        const QByteArray location = reply->rawHeader("Location");
        result.url = location.isEmpty() ? QUrl() : url.resolved(QUrl::fromEncoded(location));
    }
    return result;
}

// Blocks in a local event loop until the reply finishes. The finished() check keeps it from
// waiting for a signal that was already sent.
CardDavClient::Reply CardDavClient::sendOnce(const QByteArray& verb, const QUrl& url, const QByteArray& body,
                                             const Headers& headers, DavOperation operation, qint64 maxBytes)
{
    const std::unique_ptr<Exchange> exchange = start(verb, url, body, headers, operation, maxBytes);
    QEventLoop loop;
    QObject::connect(exchange->reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!exchange->finished())
        loop.exec();
    return finish(*exchange, url, operation);
}

// One request plus what settle does with its answer: retrying after a challenge and following
// redirects.
CardDavClient::Reply CardDavClient::send(const QByteArray& verb, const QUrl& url, const QByteArray& body,
                                         const Headers& headers, DavOperation operation, qint64 maxBytes)
{
    return settle(verb, url, body, headers, operation, maxBytes,
                  sendOnce(verb, url, body, headers, operation, maxBytes));
}

// Takes a reply that has already come. It resends as needed and returns the first answer that is
// neither a handled challenge nor a redirect; some failures throw instead.
CardDavClient::Reply CardDavClient::settle(const QByteArray& verb, QUrl url, const QByteArray& body,
                                           const Headers& headers, DavOperation operation, qint64 maxBytes, Reply reply)
{
    bool challenged = false;
    for (int hops = 0;;) {
        // Only the first 401 with no credentials chosen yet and a user set is answered. Any later
        // 401 is returned to the caller, who usually ends with Unauthorized.
        if (reply.status == 401 && !challenged && m_authorization.isEmpty() && !m_useQtAuthenticator
            && !m_user.isEmpty()) {
            // The first request goes without credentials; once the server
            // asks, Basic credentials go with every request to its origin.
            challenged = true;
            ++m_challenges;
            // The Basic header is "Basic " plus base64 of "user:password" in UTF-8. Otherwise the
            // resend triggers authenticationRequired, which the constructor's handler answers.
            if (offersBasic(reply.authenticate))
                m_authorization = "Basic " + (m_user + QLatin1Char(':') + m_password).toUtf8().toBase64();
            else
                m_useQtAuthenticator = true;
            reply = sendOnce(verb, url, body, headers, operation, maxBytes);
            continue;
        }
        if (isRedirect(reply.status)) {
            // A redirect with no usable Location fails with its own status, reported as HttpError.
            if (!reply.url.isValid() || reply.url.isEmpty())
                failStatus(reply, operation);
            // A redirect to another origin, or to an address that is not allowed, is never
            // followed; the message shows the target without user info.
            if (!sameOrigin(reply.url, url) || !isAllowedUrl(reply.url))
                throw SyncError(SyncFailure::Redirected, operation, serverName(m_server), reply.status,
                                reply.url.toString(QUrl::RemoveUserInfo));
            if (++hops > MaxRedirects)
                failStatus(reply, operation);
            url = reply.url;
            reply = sendOnce(verb, url, body, headers, operation, maxBytes);
            continue;
        }
        // Once any answer is settled, putEach may keep several uploads under way at once.
        m_answered = true;
        return reply;
    }
}

// Always throws, whatever the status; writeResult and the other callers rely on it never
// returning.
void CardDavClient::failStatus(const Reply& reply, DavOperation operation) const
{
    const QString server = serverName(m_server);
    switch (reply.status) {
    case 401:
        throw SyncError(SyncFailure::Unauthorized, operation, server, 401);
    case 403:
        throw SyncError(SyncFailure::Forbidden, operation, server, 403);
    case 404:
    // A 410 Gone is reported the same way as a 404.
    case 410:
        throw SyncError(SyncFailure::NotFound, operation, server, reply.status);
    default:
        // Every other status is an HttpError, with the server's own words when it sent plain text.
        throw SyncError(SyncFailure::HttpError, operation, server, reply.status,
                        serverWords(reply.body, reply.contentType));
    }
}

// PROPFIND with the given Depth, under the general response limit.
CardDavClient::Reply CardDavClient::propfind(const QUrl& url, int depth, const QByteArray& body, DavOperation operation)
{
    return send("PROPFIND", url, body, {{"Depth", QByteArray::number(depth)}, {"Content-Type", XmlType}}, operation,
                m_maxResponseBytes);
}

// Any status but 207 fails through failStatus, and a body that does not parse fails as
// BadResponse.
MultiStatus CardDavClient::multiStatus(const Reply& reply, DavOperation operation) const
{
    if (reply.status != 207)
        failStatus(reply, operation);
    std::optional<MultiStatus> parsed = parseMultiStatus(reply.body);
    if (!parsed)
        throw SyncError(SyncFailure::BadResponse, operation, serverName(m_server), reply.status);
    return *parsed;
}

// Everything but the path comes from the collection; the decoded path is encoded by QUrl as
// needed.
QUrl CardDavClient::cardUrl(const QUrl& collection, const QString& path) const
{
    QUrl url = collection;
    url.setPath(path, QUrl::DecodedMode);
    return url;
}

// The decoded path of a member named by `href` in an answer to a request for
// `base`; nothing for an href outside the collection, the collection itself,
// or a path whose decoding would be ambiguous.
std::optional<QString> CardDavClient::memberPath(const QUrl& collection, const QUrl& base, const QString& href) const
{
    // hrefs are resolved against the reply's final URL, so relative hrefs still work after a
    // redirect.
    const QUrl resolved = base.resolved(QUrl(href, QUrl::TolerantMode));
    if (!resolved.isValid() || !sameOrigin(resolved, collection))
        return std::nullopt;
    // An encoded slash would become a path separator once decoded, so such members are skipped.
    if (resolved.path(QUrl::FullyEncoded).contains(QLatin1String("%2F"), Qt::CaseInsensitive))
        return std::nullopt;
    QString path = normalizedPath(resolved);
    QString parent = normalizedPath(collection);
    if (!parent.endsWith(QLatin1Char('/')))
        parent += QLatin1Char('/');
    // The trailing slash is dropped, so the collection's own entry is never longer than the parent
    // and is skipped. Example: collection /dav/book gives parent /dav/book/; href /dav/book/a.vcf
    // is kept, and href /dav/book/ becomes /dav/book and is skipped.
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.size() <= parent.size() || !path.startsWith(parent))
        return std::nullopt;
    return path;
}

// Tries, in turn: the given address, its home sets, its principal's home sets,
// /.well-known/carddav when the address is the server root, and finally the given address itself.
// Each home found is then listed at Depth 1, and the address books in it are collected.
QList<AddressBookInfo> CardDavClient::discover()
{
    // Only hrefs on the named server's origin are followed.
    const auto resolveSameOrigin = [this](const QUrl& base, const QString& href) -> std::optional<QUrl> {
        const QUrl url = base.resolved(QUrl(href, QUrl::TolerantMode));
        if (!url.isValid() || !sameOrigin(url, m_server))
            return std::nullopt;
        return url;
    };
    // Merges every entry of a Depth 0 answer: the flags are ORed, and the first non-empty
    // principal, home sets and name are kept. It returns the final URL as the base for those
    // hrefs.
    const auto lookAt = [this](const QUrl& url) {
        const Reply reply = propfind(url, 0, discoveryRequest(), DavOperation::Discover);
        MultiStatus status = multiStatus(reply, DavOperation::Discover);
        DavResource merged;
        for (const DavResource& resource : status.resources) {
            merged.isAddressBook |= resource.isAddressBook;
            merged.isCollection |= resource.isCollection;
            if (merged.principal.isEmpty())
                merged.principal = resource.principal;
            if (merged.homeSets.isEmpty())
                merged.homeSets = resource.homeSets;
            if (merged.displayName.isEmpty())
                merged.displayName = resource.displayName;
        }
        return std::make_pair(merged, reply.url);
    };

    auto [given, givenUrl] = lookAt(m_server);
    if (given.isAddressBook)
        return {{givenUrl, given.displayName}};

    QList<QUrl> homes;
    const auto takeHomes = [&](const DavResource& resource, const QUrl& base) {
        for (const QString& href : resource.homeSets)
            if (const auto url = resolveSameOrigin(base, href))
                homes << *url;
    };
    takeHomes(given, givenUrl);
    // The principal is asked only when the address itself named no home set.
    if (homes.isEmpty() && !given.principal.isEmpty()) {
        if (const auto principalUrl = resolveSameOrigin(givenUrl, given.principal)) {
            auto [principal, principalAt] = lookAt(*principalUrl);
            takeHomes(principal, principalAt);
        }
    }
    // The well-known address is tried only for an address at the server's root. A NotFound or
    // HttpError there only skips this step; any other failure ends discovery.
    if (homes.isEmpty() && normalizedPath(m_server) == QLatin1String("/")) {
        QUrl wellKnown = m_server;
        wellKnown.setPath(QStringLiteral("/.well-known/carddav"));
        try {
            auto [known, knownAt] = lookAt(wellKnown);
            if (known.isAddressBook)
                return {{knownAt, known.displayName}};
            takeHomes(known, knownAt);
            if (homes.isEmpty() && !known.principal.isEmpty())
                if (const auto principalUrl = resolveSameOrigin(knownAt, known.principal)) {
                    auto [principal, principalAt] = lookAt(*principalUrl);
                    takeHomes(principal, principalAt);
                }
        } catch (const SyncError& error) {
            if (error.failure() != SyncFailure::NotFound && error.failure() != SyncFailure::HttpError)
                throw;
        }
    }
    if (homes.isEmpty())
        homes << givenUrl; // perhaps the address given holds the address books itself

    QList<AddressBookInfo> books;
    for (const QUrl& home : homes) {
        const Reply reply = propfind(home, 1, discoveryRequest(), DavOperation::Discover);
        const MultiStatus status = multiStatus(reply, DavOperation::Discover);
        for (const DavResource& resource : status.resources) {
            if (!resource.isAddressBook)
                continue;
            const auto url = resolveSameOrigin(reply.url, resource.href);
            if (!url)
                continue;
            QUrl book = *url;
            // Address books are kept with a trailing slash, added to the encoded path so that
            // encoded characters stay encoded.
            if (!book.path().endsWith(QLatin1Char('/')))
                book.setPath(book.path(QUrl::FullyEncoded) + QLatin1Char('/'), QUrl::TolerantMode);
            // A book listed under more than one home is kept once, with its first display name.
            bool known = false;
            for (const AddressBookInfo& info : books)
                known |= normalizedPath(info.url) == normalizedPath(book);
            if (!known)
                books << AddressBookInfo{book, resource.displayName};
        }
    }
    // NotAddressBook when the given address is a collection and was the only place searched;
    // NoAddressBook otherwise.
    if (books.isEmpty())
        throw SyncError(given.isCollection && homes.size() == 1 && homes.first() == givenUrl
                            ? SyncFailure::NotAddressBook
                            : SyncFailure::NoAddressBook,
                        DavOperation::Discover, serverName(m_server));
    return books;
}

// Lists the changes since token with sync-collection REPORTs. It returns nothing when the server
// cannot or will not do so, and the caller then falls back to allMembers.
std::optional<Listing> CardDavClient::changesSince(const QUrl& collection, const QString& token)
{
    // A server may answer in parts (507 on the collection itself): each part
    // comes with a token to ask for the next.
    QMap<QString, QByteArray> members;
    // Collected over all parts: a path seen later as removed leaves members, and a path seen again
    // leaves removed.
    QSet<QString> removed;
    QString current = token;
    // At most MaxListingParts requests; after that the listing gives up.
    for (int part = 0; part < MaxListingParts; ++part) {
        const Reply reply =
            send("REPORT", collection, syncCollectionRequest(current), {{"Depth", "0"}, {"Content-Type", XmlType}},
                 DavOperation::ListChanges, m_maxResponseBytes);
        // A refused token (403 valid-sync-token, or a 500 from some servers)
        // and a server without sync-collection both mean: list the ETags
        // instead. Only a refused login or a vanished collection end the sync.
        if (reply.status == 401 || reply.status == 404 || reply.status == 410)
            failStatus(reply, DavOperation::ListChanges);
        // Any other non-207 status, including 403 and 500, asks for the ETag listing.
        if (reply.status != 207)
            return std::nullopt;
        std::optional<MultiStatus> parsed = parseMultiStatus(reply.body);
        if (!parsed || parsed->syncToken.isEmpty())
            return std::nullopt;

        bool truncated = false;
        for (const DavResource& resource : parsed->resources) {
            const std::optional<QString> path = memberPath(collection, reply.url, resource.href);
            if (!path) {
                // An entry outside the collection's members with status 507 means more parts
                // follow; the loop asks again with the new token.
                truncated |= resource.status == 507;
                continue;
            }
            // 404 and 410 mark a deletion. Other non-collection entries are current members with
            // their ETag, and subcollections are ignored.
            if (resource.status == 404 || resource.status == 410) {
                members.remove(*path);
                removed.insert(*path);
            } else if (!resource.isCollection) {
                members.insert(*path, resource.etag);
                removed.remove(*path);
            }
        }
        current = parsed->syncToken;
        if (!truncated) {
            Listing listing;
            listing.token = current;
            // Only a listing from an empty token covers the whole collection; the list of removed
            // paths is filled only for a listing of changes.
            listing.complete = token.isEmpty();
            for (auto it = members.cbegin(); it != members.cend(); ++it)
                listing.members << RemoteMember{it.key(), it.value()};
            if (!listing.complete)
                listing.removed = QStringList(removed.begin(), removed.end());
            return listing;
        }
    }
    return std::nullopt; // parts without end: list the ETags instead
}

// Lists every member with its ETag through a Depth 1 PROPFIND. The token is taken from the
// collection's own entry, if the server gives one; otherwise it stays empty.
Listing CardDavClient::allMembers(const QUrl& collection)
{
    const Reply reply = propfind(collection, 1, etagListingRequest(), DavOperation::ListChanges);
    const MultiStatus status = multiStatus(reply, DavOperation::ListChanges);
    Listing listing;
    listing.complete = true;
    for (const DavResource& resource : status.resources) {
        const std::optional<QString> path = memberPath(collection, reply.url, resource.href);
        if (!path) {
            if (!resource.syncToken.isEmpty())
                listing.token = resource.syncToken; // the collection's own entry
            continue;
        }
        // Subcollections and entries with status 404 are left out.
        if (!resource.isCollection && resource.status != 404)
            listing.members << RemoteMember{*path, resource.etag};
    }
    return listing;
}

// Fetches cards in batches of MultigetBatch with addressbook-multiget. A batch whose answer is too
// large, or is not a 207 that parses, is fetched card by card, and so is each card the answer
// leaves out.
FetchResult CardDavClient::fetch(const QUrl& collection, const QStringList& paths)
{
    FetchResult result;
    for (qsizetype start = 0; start < paths.size(); start += MultigetBatch) {
        const QStringList batch = paths.mid(start, MultigetBatch);
        QStringList hrefs;
        for (const QString& path : batch)
            hrefs << cardUrl(collection, path).path(QUrl::FullyEncoded);
        Reply reply;
        try {
            reply = send("REPORT", collection, multigetRequest(hrefs), {{"Depth", "1"}, {"Content-Type", XmlType}},
                         DavOperation::FetchCards, m_maxResponseBytes);
        } catch (const SyncError& error) {
            if (error.failure() != SyncFailure::TooLarge)
                throw;
            fetchOneByOne(collection, batch, result);
            continue;
        }
        // Only a refused login or access ends the fetch; any other status falls back to one GET
        // per card.
        if (reply.status == 401 || reply.status == 403)
            failStatus(reply, DavOperation::FetchCards);
        std::optional<MultiStatus> parsed;
        if (reply.status == 207)
            parsed = parseMultiStatus(reply.body);
        if (!parsed) {
            // Some servers fail a whole multiget for one card they cannot
            // serve as text; card by card, the others still come.
            fetchOneByOne(collection, batch, result);
            continue;
        }
        // Removing each matched path from asked takes every card at most once; hrefs that were not
        // asked, and repeats, are ignored.
        QSet<QString> asked(batch.begin(), batch.end());
        QStringList leftOver;
        for (const DavResource& resource : parsed->resources) {
            const std::optional<QString> path = memberPath(collection, reply.url, resource.href);
            if (!path || !asked.remove(*path))
                continue;
            // 404/410 mean missing. Cards with text within m_maxCardBytes are taken, and cards
            // without text or over that size are fetched again on their own.
            if (resource.status == 404 || resource.status == 410)
                result.missing << *path;
            else if (resource.hasAddressData && resource.addressData.size() <= m_maxCardBytes)
                result.cards << RemoteCard{*path, resource.etag, resource.addressData};
            else
                leftOver << *path;
        }
        // Paths that the answer did not mention at all are fetched on their own too.
        for (const QString& path : batch)
            if (asked.contains(path))
                leftOver << path;
        fetchOneByOne(collection, leftOver, result);
    }
    return result;
}

// Fetches each path with a GET limited to m_maxCardBytes. A card that is too large is recorded as
// refused, with the English message, and the rest go on.
void CardDavClient::fetchOneByOne(const QUrl& collection, const QStringList& paths, FetchResult& into)
{
    for (const QString& path : paths) {
        Reply reply;
        try {
            reply = send("GET", cardUrl(collection, path), {}, {{"Accept", "text/vcard"}}, DavOperation::FetchCards,
                         m_maxCardBytes);
        } catch (const SyncError& error) {
            if (error.failure() != SyncFailure::TooLarge)
                throw;
            into.refused << std::make_pair(path, error.text(English));
            continue;
        }
        // 200 gives a card, and 404/410 mark it missing. 401, 403 and every status from 501 up end
        // the sync. Anything else, 500 and other 2xx among them, marks the card refused with "HTTP
        // n".
        if (reply.status == 200)
            into.cards << RemoteCard{path, reply.etag, reply.body};
        else if (reply.status == 404 || reply.status == 410)
            into.missing << path;
        else if (reply.status == 401 || reply.status == 403 || reply.status >= 501)
            failStatus(reply, DavOperation::FetchCards);
        else
            into.refused << std::make_pair(path, QStringLiteral("HTTP %1").arg(reply.status));
    }
}

namespace {

// With no ETag the PUT only creates: If-None-Match * makes the server answer 412 if the card
// exists. With an ETag, If-Match makes it answer 412 if the card changed.
Headers putHeaders(const QByteArray& ifMatch)
{
    Headers headers{{"Content-Type", CardType}};
    if (ifMatch.isEmpty())
        headers.append(qMakePair(QByteArray("If-None-Match"), QByteArray("*")));
    else
        headers.append(qMakePair(QByteArray("If-Match"), ifMatch));
    return headers;
}

} // namespace

// Uploads one card and waits for its answer.
WriteResult CardDavClient::put(const QUrl& collection, const QString& path, const QByteArray& text,
                               const QByteArray& ifMatch)
{
    const Reply reply =
        send("PUT", cardUrl(collection, path), text, putHeaders(ifMatch), DavOperation::Upload, m_maxResponseBytes);
    return writeResult(reply, DavOperation::Upload);
}

// Uploads count cards with at most inFlight requests under way. next(i) is called just before card
// i starts, and done(i, result) as each answer settles, which is not necessarily in index order.
// The first failure ends the whole upload.
void CardDavClient::putEach(const QUrl& collection, int count, const std::function<CardWrite(int)>& next,
                            const std::function<void(int, const WriteResult&)>& done, int inFlight)
{
    struct Underway {
        int index;
        CardWrite write;
        QUrl url;
        std::unique_ptr<Exchange> exchange;
    };
    std::vector<Underway> underway; // stopped, when a failure ends this, as they go
    QEventLoop loop;
    int started = 0;
    while (started < count || !underway.empty()) {
        // Until the server has answered once, one request at a time: its
        // password challenge is answered once, not by every connection.
        const std::size_t limit = std::size_t(m_answered ? qMax(inFlight, 1) : 1);
        while (started < count && underway.size() < limit) {
            Underway request{started, next(started), {}, {}};
            request.url = cardUrl(collection, request.write.path);
            request.exchange = start("PUT", request.url, request.write.text, putHeaders(request.write.ifMatch),
                                     DavOperation::Upload, m_maxResponseBytes);
            QObject::connect(request.exchange->reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            underway.push_back(std::move(request));
            ++started;
        }
        const auto finished = [](const Underway& request) { return request.exchange->finished(); };
        // The loop is entered only when no reply has finished yet; any reply's finished signal
        // quits it.
        if (std::none_of(underway.begin(), underway.end(), finished))
            loop.exec();
        // Every answer that came is taken before a failure ends the rest.
        std::optional<SyncError> failure;
        for (auto it = underway.begin(); it != underway.end();) {
            if (!finished(*it)) {
                ++it;
                continue;
            }
            // Moved out before erasing, so the iterator stays valid while this answer is handled.
            Underway request = std::move(*it);
            it = underway.erase(it);
            try {
                // A challenge or redirect after finish is handled by settle with blocking sendOnce
                // calls, while the other uploads keep running.
                const Reply reply = settle("PUT", request.url, request.write.text, putHeaders(request.write.ifMatch),
                                           DavOperation::Upload, m_maxResponseBytes,
                                           finish(*request.exchange, request.url, DavOperation::Upload));
                // The exchange is released before done runs, so its reply is no longer counted as
                // under way.
                request.exchange.reset();
                done(request.index, writeResult(reply, DavOperation::Upload));
            } catch (const SyncError& error) {
                // Only the first failure is kept; later answers from the same round still reach
                // done.
                if (!failure)
                    failure = error;
            }
        }
        // Throwing destroys the remaining exchanges, which aborts their PUTs, and cards not yet
        // started are never started.
        if (failure)
            throw *failure;
    }
}

// Without an ETag the DELETE is unconditional; with one, a changed card gives 412.
WriteResult CardDavClient::remove(const QUrl& collection, const QString& path, const QByteArray& ifMatch)
{
    Headers headers;
    if (!ifMatch.isEmpty())
        headers.append(qMakePair(QByteArray("If-Match"), ifMatch));
    const Reply reply =
        send("DELETE", cardUrl(collection, path), {}, headers, DavOperation::Delete, m_maxResponseBytes);
    return writeResult(reply, DavOperation::Delete);
}

// What the answer to a PUT (Upload) or a DELETE (Delete) of one card means.
WriteResult CardDavClient::writeResult(const Reply& reply, DavOperation operation) const
{
    const bool upload = operation == DavOperation::Upload;
    WriteResult result;
    result.status = reply.status;
    // A 207 here carries a failure inside (Xandikos refuses a card so).
    if (reply.status >= 200 && reply.status <= 299 && reply.status != 207) {
        if (upload)
            result.etag = reply.etag.startsWith("W/") ? QByteArray() : reply.etag;
        return result;
    }
    // 412 means the card changed or already exists, and 404/410 mean it is gone. 207, 400, 409 and
    // 500 mean refused, for both uploads and deletes.
    switch (reply.status) {
    case 412:
        result.outcome = WriteOutcome::PreconditionFailed;
        return result;
    case 404:
    case 410:
        result.outcome = WriteOutcome::Gone;
        return result;
    case 207:
    case 400:
    case 409:
    case 500:
        result.outcome = WriteOutcome::Refused;
        return result;
    // For a DELETE these statuses fall through to failStatus.
    case 413: // what a card sent can be refused for
    case 415:
    case 422:
    case 507:
        if (upload) {
            result.outcome = WriteOutcome::Refused;
            return result;
        }
        break;
    default:
        break;
    }
    // Every status not mapped above ends the sync; failStatus always throws, so no return follows.
    failStatus(reply, operation);
}

} // namespace ferncard::sync
