#pragma once

// A CardDAV client on Qt Network: finding the user's address books, asking
// what changed (WebDAV sync, or ETags when the server refuses our token),
// reading cards, and writing or deleting them only when they are as we last
// saw them. Each call waits for its answer in a local event loop, so a window
// keeps painting and its Cancel button works while a request is under way.
//
// Every answer is data from outside: bodies are bounded, hrefs outside the
// collection are ignored, and any failure is a SyncError naming the server
// and the step that failed. Credentials go only to the origin the user named.

#include "sync/davxml.h"
#include "sync/syncerror.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace ferncard::sync {

struct AddressBookInfo {
    QUrl url;
    QString name;
};

// One member of the collection as a listing names it. `path` is the card's
// path, fully decoded (see normalizedPath).
struct RemoteMember {
    QString path;
    QByteArray etag;
};

struct Listing {
    // The members that changed since the token, or all of them when
    // `complete`; with their current ETags.
    QList<RemoteMember> members;
    // Paths removed since the token (never set when `complete`).
    QStringList removed;
    bool complete = false;
    // The token that stands for the collection as listed; empty when the
    // server gave none.
    QString token;
};

struct RemoteCard {
    QString path;
    QByteArray etag;
    QByteArray text;
};

struct FetchResult {
    QList<RemoteCard> cards;
    QStringList missing; // gone since the listing
    // Cards the server would not hand over (a server error on that card
    // alone), with the reason; the rest of the sync goes on without them.
    QList<std::pair<QString, QString>> refused;
};

// What became of a write or a delete. A precondition failure means the card
// is no longer as we saw it (someone changed it, or a new card's address is
// taken); Refused means the server would not take this card (its status is
// in `status`). Network, authentication and server-wide failures throw.
enum class WriteOutcome { Done, PreconditionFailed, Gone, Refused };

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::Done;
    QByteArray etag; // the stored card's new ETag, when the server said
    int status = 0;
};

// One card for putEach: stored at `path` over the card with ETag `ifMatch`,
// or as a new card when `ifMatch` is empty.
struct CardWrite {
    QString path;
    QByteArray text;
    QByteArray ifMatch;
};

class CardDavClient
{
public:
    static constexpr int DefaultTimeoutMs = 60'000;
    // No answer the client asks for is bigger than this, whatever the server
    // sends; a single card is held to less.
    static constexpr qint64 DefaultMaxResponseBytes = 64 * 1024 * 1024;
    static constexpr qint64 DefaultMaxCardBytes = 8 * 1024 * 1024;
    // Cards asked for in one addressbook-multiget.
    static constexpr int MultigetBatch = 200;
    // Parts of one sync-collection answer followed before giving up on it.
    static constexpr int MaxListingParts = 100;
    // Cards putEach keeps under way at once: the server reads the next while
    // it writes one, and the answers overlap the book's own work.
    static constexpr int WritesInFlight = 4;

    // `server` has passed checkedServerUrl; credentials are sent only to its
    // origin, and only once the server asks for them.
    CardDavClient(const QUrl& server, const QString& user, const QString& password);
    ~CardDavClient();

    CardDavClient(const CardDavClient&) = delete;
    CardDavClient& operator=(const CardDavClient&) = delete;

    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    void setMaxResponseBytes(qint64 bytes) { m_maxResponseBytes = bytes; }
    void setMaxCardBytes(qint64 bytes) { m_maxCardBytes = bytes; }

    const QUrl& server() const { return m_server; }

    // The address books the user may use: the server address itself when it
    // is one, else those found from the user's principal and its
    // addressbook-home-set (trying /.well-known/carddav for a bare host).
    QList<AddressBookInfo> discover();

    // The members changed or removed since `token` (every member for an empty
    // token). Nothing when the server refuses the token or cannot do
    // sync-collection at all; the caller then lists ETags instead.
    std::optional<Listing> changesSince(const QUrl& collection, const QString& token);

    // Every member with its ETag (PROPFIND, depth 1), and the collection's
    // sync token when the server has one.
    Listing allMembers(const QUrl& collection);

    // The cards at `paths`, by addressbook-multiget in batches; a batch the
    // server fails as a whole is fetched card by card.
    FetchResult fetch(const QUrl& collection, const QStringList& paths);

    // Stores `text` at `path`: over the card with `ifMatch` as its ETag, or as
    // a new card (If-None-Match: *) when `ifMatch` is empty.
    WriteResult put(const QUrl& collection, const QString& path, const QByteArray& text, const QByteArray& ifMatch);

    // Stores `count` cards as put() does, with up to `inFlight` requests under
    // way at once: next(i) gives card i when its turn comes, and done(i, ...)
    // takes each answer as it comes, in any order. A failure that would end
    // put() ends this, after done() has taken every answer that came; the
    // requests still under way are stopped.
    void putEach(const QUrl& collection, int count, const std::function<CardWrite(int)>& next,
                 const std::function<void(int, const WriteResult&)>& done, int inFlight = WritesInFlight);

    // Deletes the card at `path` if its ETag is still `ifMatch` (any ETag
    // when empty). Gone when it was not there.
    WriteResult remove(const QUrl& collection, const QString& path, const QByteArray& ifMatch);

    // Requests sent so far, authentication retries and redirects included,
    // and how many of them answered a 401 challenge.
    int requestCount() const { return m_requests; }
    int challengeCount() const { return m_challenges; }
    // Called before every request is sent, with its number (from 1). Tests
    // stop the server from here.
    void setRequestHook(std::function<void(int)> hook) { m_requestHook = std::move(hook); }

    // Aborts the request under way; it and every later one throw Cancelled.
    void cancel();

private:
    struct Reply {
        int status = 0;
        QUrl url; // where the answer came from, after redirects
        QByteArray body;
        QByteArray etag;
        QByteArray authenticate;
        QByteArray contentType;
    };

    struct Exchange;
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // A request and its answer: send() follows a password challenge and
    // redirects within the origin (settle()); sendOnce() sends once. Both
    // wait for the answer; start() and finish() are their two halves.
    Reply send(const QByteArray& verb, const QUrl& url, const QByteArray& body, const Headers& headers,
               DavOperation operation, qint64 maxBytes);
    Reply sendOnce(const QByteArray& verb, const QUrl& url, const QByteArray& body, const Headers& headers,
                   DavOperation operation, qint64 maxBytes);
    Reply settle(const QByteArray& verb, QUrl url, const QByteArray& body, const Headers& headers,
                 DavOperation operation, qint64 maxBytes, Reply reply);
    std::unique_ptr<Exchange> start(const QByteArray& verb, const QUrl& url, const QByteArray& body,
                                    const Headers& headers, DavOperation operation, qint64 maxBytes);
    Reply finish(Exchange& exchange, const QUrl& url, DavOperation operation);
    Reply propfind(const QUrl& url, int depth, const QByteArray& body, DavOperation operation);
    MultiStatus multiStatus(const Reply& reply, DavOperation operation) const;
    [[noreturn]] void failStatus(const Reply& reply, DavOperation operation) const;
    WriteResult writeResult(const Reply& reply, DavOperation operation) const;
    QUrl cardUrl(const QUrl& collection, const QString& path) const;
    std::optional<QString> memberPath(const QUrl& collection, const QUrl& base, const QString& href) const;
    void fetchOneByOne(const QUrl& collection, const QStringList& paths, FetchResult& into);

    QUrl m_server;
    QString m_user;
    QString m_password;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QByteArray m_authorization; // sent with every request once the server asked for Basic
    bool m_useQtAuthenticator = false;
    int m_timeoutMs = DefaultTimeoutMs;
    qint64 m_maxResponseBytes = DefaultMaxResponseBytes;
    qint64 m_maxCardBytes = DefaultMaxCardBytes;
    int m_requests = 0;
    int m_challenges = 0;
    bool m_cancelled = false;
    bool m_answered = false;         // an answer came that needed no password challenge
    QSet<QNetworkReply*> m_underway; // aborted by cancel()
    std::function<void(int)> m_requestHook;
};

} // namespace ferncard::sync
