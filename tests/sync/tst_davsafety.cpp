// What the CardDAV client does with a server that misbehaves, scripted: where
// credentials go (only to the origin named, only once asked, never after a
// redirect elsewhere), answers too big or too slow, answers that are not what
// was asked for, hrefs that point outside the address book, and a server
// whose certificate cannot be verified.

#include "davservers.h"

#include "sync/serveraddress.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace ferncard;
using namespace ferncard::sync;

namespace {

const QByteArray Challenge = "WWW-Authenticate: Basic realm=\"test\"\r\n";
const QByteArray ExpectedBasic = "Authorization: Basic " + QByteArray("ana:secret").toBase64();

QByteArray multistatus(const QByteArray& responses)
{
    return ScriptedServer::response(207, "<multistatus xmlns=\"DAV:\">" + responses + "</multistatus>",
                                    "Content-Type: application/xml\r\n");
}

QByteArray member(const QByteArray& href, const QByteArray& etag)
{
    return "<response><href>" + href + "</href><propstat><prop><getetag>" + etag
           + "</getetag></prop><status>HTTP/1.1 200 OK</status></propstat></response>";
}

// The process's peak memory so far, in KiB.
qint64 peakMemoryKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

SyncFailure failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const SyncError& error) {
        return error.failure();
    }
    return SyncFailure(-1);
}

} // namespace

class TestDavSafety : public QObject
{
    Q_OBJECT

private slots:
    void credentialsOnlyWhenAsked();
    void noCredentialsAfterRedirectElsewhere();
    void redirectOnSameOriginFollowed();
    void redirectsWithoutEnd();
    void digestChallengeAnswered();
    void writesGoTogether();
    void writeWithoutAnswerEndsTheRest();
    void oversizedAnswers_data();
    void oversizedAnswers();
    void oversizedCardIsRefusedAlone();
    void endlessAnswerStaysWithinTheLimit_data();
    void endlessAnswerStaysWithinTheLimit();
    void silentServerTimesOut();
    void answersThatAreNotXml();
    void hrefsOutsideTheAddressBookIgnored();
    void unverifiedCertificateRefused();
};

void TestDavSafety::credentialsOnlyWhenAsked()
{
    ScriptedServer server([](const ScriptedServer::Request& request) {
        if (!request.head.contains(ExpectedBasic))
            return ScriptedServer::response(401, {}, Challenge);
        return multistatus(member("/book/a.vcf", "\"1\""));
    });
    const QUrl book = server.url("/book/");
    CardDavClient client(book, "ana", "secret");
    const Listing listing = client.allMembers(book);
    QCOMPARE(listing.members.size(), 1);
    QCOMPARE(server.requests.size(), 2);
    QVERIFY(!server.requests[0].head.contains("Authorization"));
    QVERIFY(server.requests[1].head.contains(ExpectedBasic));
    client.allMembers(book);
    // Once asked, the server gets them with each request, without a new challenge.
    QCOMPARE(server.requests.size(), 3);
    QVERIFY(server.requests[2].head.contains(ExpectedBasic));
    QCOMPARE(client.challengeCount(), 1);
}

void TestDavSafety::noCredentialsAfterRedirectElsewhere()
{
    ScriptedServer elsewhere([](const ScriptedServer::Request&) { return multistatus({}); },
                             QHostAddress(QStringLiteral("127.0.0.2")));
    const QUrl target = elsewhere.url("/stolen/");
    ScriptedServer server([&](const ScriptedServer::Request& request) {
        if (!request.head.contains(ExpectedBasic))
            return ScriptedServer::response(401, {}, Challenge);
        return ScriptedServer::response(307, {}, "Location: " + target.toEncoded() + "\r\n");
    });
    CardDavClient client(server.url("/book/"), "ana", "secret");
    try {
        client.allMembers(server.url("/book/"));
        QFAIL("followed a redirect to another host");
    } catch (const SyncError& error) {
        QCOMPARE(error.failure(), SyncFailure::Redirected);
        QVERIFY(error.text(English).contains(target.toString()));
        QVERIFY(!error.text(English).contains(QLatin1String("secret")));
    }
    QVERIFY(elsewhere.requests.isEmpty());
}

void TestDavSafety::redirectOnSameOriginFollowed()
{
    ScriptedServer server([](const ScriptedServer::Request& request) {
        if (request.path == "/.well-known/carddav")
            return ScriptedServer::response(301, {}, "Location: /dav/\r\n");
        return ScriptedServer::response(
            207, "<multistatus xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><response><href>/dav/</href>"
                 "<propstat><prop><resourcetype><collection/><C:addressbook/></resourcetype></prop>"
                 "<status>HTTP/1.1 200 OK</status></propstat></response></multistatus>");
    });
    QUrl wellKnown = server.url("/.well-known/carddav");
    CardDavClient client(wellKnown, "ana", "secret");
    const QList<AddressBookInfo> books = client.discover();
    QCOMPARE(books.size(), 1);
    QCOMPARE(books.first().url.path(), QStringLiteral("/dav/"));
    QCOMPARE(server.requests.size(), 2);
    QCOMPARE(server.requests[1].method, QByteArray("PROPFIND"));
}

void TestDavSafety::redirectsWithoutEnd()
{
    ScriptedServer server([](const ScriptedServer::Request& request) {
        return ScriptedServer::response(302, {}, "Location: " + request.path + "x/\r\n");
    });
    CardDavClient client(server.url("/book/"), "ana", "secret");
    QCOMPARE(failureOf([&] { client.allMembers(server.url("/book/")); }), SyncFailure::HttpError);
    QVERIFY(server.requests.size() <= 6);
}

void TestDavSafety::digestChallengeAnswered()
{
    ScriptedServer server([](const ScriptedServer::Request& request) {
        if (!request.head.contains("Authorization: Digest username=\"ana\""))
            return ScriptedServer::response(
                401, {}, "WWW-Authenticate: Digest realm=\"test\", nonce=\"abc\", qop=\"auth\", algorithm=MD5\r\n");
        return multistatus(member("/book/a.vcf", "\"1\""));
    });
    CardDavClient client(server.url("/book/"), "ana", "secret");
    QCOMPARE(client.allMembers(server.url("/book/")).members.size(), 1);
    for (const ScriptedServer::Request& request : server.requests)
        QVERIFY(!request.head.contains("Basic"));
}

// Cards are sent a few at a time: a server that answers only once four
// writes are under way answers them all.
void TestDavSafety::writesGoTogether()
{
    QList<QPointer<QTcpSocket>> held;
    const QByteArray stored = ScriptedServer::response(201, {}, "ETag: \"1\"\r\n");
    ScriptedServer server([&](const ScriptedServer::Request& request) -> QByteArray {
        if (!request.head.contains(ExpectedBasic))
            return ScriptedServer::response(401, {}, Challenge);
        if (request.method != "PUT")
            return multistatus({});
        held << request.socket;
        if (held.size() < CardDavClient::WritesInFlight)
            return {};
        for (const QPointer<QTcpSocket>& socket : held)
            if (socket && socket != request.socket)
                socket->write(stored);
        held.clear();
        return stored;
    });
    const QUrl book = server.url("/book/");
    CardDavClient client(book, "ana", "secret");
    client.setTimeout(5'000);
    client.allMembers(book);
    QList<int> answered;
    const int count = 2 * CardDavClient::WritesInFlight;
    client.putEach(
        book, count,
        [](int i) {
            return CardWrite{QStringLiteral("/book/c%1.vcf").arg(i), otherClientCard(QString::number(i), "P", "Q"), {}};
        },
        [&](int i, const WriteResult& result) {
            QCOMPARE(result.outcome, WriteOutcome::Done);
            QCOMPARE(result.etag, QByteArray("\"1\""));
            answered << i;
        });
    std::sort(answered.begin(), answered.end());
    QCOMPARE(answered, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    QCOMPARE(client.challengeCount(), 1);
    QCOMPARE(server.requests.size(), 2 + count);
    for (const ScriptedServer::Request& request : server.requests.mid(2)) {
        QVERIFY(request.head.contains(ExpectedBasic));
        QVERIFY(request.head.contains("If-None-Match: *"));
    }
}

// A write that never gets its answer ends the writes with a timeout, once
// every other answer has been taken: what the server stored is known.
void TestDavSafety::writeWithoutAnswerEndsTheRest()
{
    ScriptedServer server([](const ScriptedServer::Request& request) {
        if (request.path.endsWith("/c2.vcf"))
            return QByteArray();
        return ScriptedServer::response(201, {}, "ETag: \"1\"\r\n");
    });
    const QUrl book = server.url("/book/");
    CardDavClient client(book, {}, {});
    client.setTimeout(1'000);
    QList<int> answered;
    const SyncFailure failure = failureOf([&] {
        client.putEach(
            book, 6,
            [](int i) {
                return CardWrite{QStringLiteral("/book/c%1.vcf").arg(i), otherClientCard(QString::number(i), "P", "Q"),
                                 "\"0\""};
            },
            [&](int i, const WriteResult&) { answered << i; });
    });
    QCOMPARE(failure, SyncFailure::Timeout);
    std::sort(answered.begin(), answered.end());
    QCOMPARE(answered, (QList<int>{0, 1, 3, 4, 5}));
    QCOMPARE(server.requests.size(), 6);
}

void TestDavSafety::oversizedAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("announced") << QByteArray("HTTP/1.1 207 Multi-Status\r\nContent-Length: 1000000000\r\n\r\n<multi");
    QByteArray endless = "HTTP/1.1 207 Multi-Status\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 200; ++i)
        endless += "400\r\n" + QByteArray(0x400, 'x') + "\r\n";
    QTest::newRow("not announced") << endless;
}

void TestDavSafety::oversizedAnswers()
{
    QFETCH(QByteArray, answer);
    ScriptedServer server([&](const ScriptedServer::Request&) { return answer; });
    CardDavClient client(server.url("/book/"), "ana", "secret");
    client.setMaxResponseBytes(64 * 1024);
    QCOMPARE(failureOf([&] { client.allMembers(server.url("/book/")); }), SyncFailure::TooLarge);
}

void TestDavSafety::oversizedCardIsRefusedAlone()
{
    const QByteArray big =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:big\r\nN:Big;Ann;;;\r\nNOTE:" + QByteArray(5000, 'n') + "\r\nEND:VCARD\r\n";
    ScriptedServer server([&](const ScriptedServer::Request& request) {
        if (request.method == "REPORT")
            return ScriptedServer::response(500, "trouble");
        if (request.path.endsWith("big.vcf"))
            return ScriptedServer::response(200, big, "ETag: \"b\"\r\n");
        return ScriptedServer::response(200, "BEGIN:VCARD\r\nUID:s\r\nN:S;S;;;\r\nEND:VCARD\r\n", "ETag: \"s\"\r\n");
    });
    CardDavClient client(server.url("/book/"), "ana", "secret");
    client.setMaxCardBytes(1000);
    const FetchResult fetched = client.fetch(server.url("/book/"), {"/book/big.vcf", "/book/small.vcf"});
    QCOMPARE(fetched.cards.size(), 1);
    QCOMPARE(fetched.cards.first().path, QStringLiteral("/book/small.vcf"));
    QCOMPARE(fetched.refused.size(), 1);
    QCOMPARE(fetched.refused.first().first, QStringLiteral("/book/big.vcf"));
}

// A server that answers without a length and never stops: the client stops
// reading at its limit, and its memory grows by little more than the limit
// whatever the server sends (here up to 2 GiB).
void TestDavSafety::endlessAnswerStaysWithinTheLimit_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("prefix"); // before each mebibyte of the body
    QTest::newRow("no length, the body ends when the connection does")
        << QByteArray("HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nConnection: close\r\n\r\n")
        << QByteArray();
    QTest::newRow("chunked, without a last chunk") << QByteArray(
        "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nTransfer-Encoding: chunked\r\n\r\n")
                                                   << QByteArray("100000\r\n");
}

void TestDavSafety::endlessAnswerStaysWithinTheLimit()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, prefix);
    // The server runs apart, so that only the client's memory is measured.
    const char* const script = R"(import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
print(server.getsockname()[1], flush=True)
peer, _ = server.accept()
request = b""
while b"\r\n\r\n" not in request:
    request += peer.recv(65536)
block = sys.argv[2].encode() + b"<" * (1 << 20) + (b"\r\n" if sys.argv[2] else b"")
try:
    peer.sendall(sys.argv[1].encode())
    for _ in range(2048):
        peer.sendall(block)
except OSError:
    pass
)";
    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script),
                                                      QString::fromLatin1(head), QString::fromLatin1(prefix)});
    QVERIFY(server.waitForStarted());
    QVERIFY(server.waitForReadyRead(10'000));
    const int port = server.readLine().trimmed().toInt();
    QVERIFY(port > 0);

    const QUrl book(QStringLiteral("http://127.0.0.1:%1/book/").arg(port));
    CardDavClient client(book, "ana", "secret");
    constexpr qint64 Limit = 16 * 1024 * 1024;
    client.setMaxResponseBytes(Limit);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5"); // forget the peak so far
    clear.close();
    const qint64 before = peakMemoryKiB();
    QCOMPARE(failureOf([&] { client.allMembers(book); }), SyncFailure::TooLarge);
    const qint64 grown = (peakMemoryKiB() - before) * 1024;
    QVERIFY2(grown < 2 * Limit, qPrintable(QStringLiteral("memory grew by %1 MiB").arg(grown >> 20)));
    server.kill();
    server.waitForFinished();
}

void TestDavSafety::silentServerTimesOut()
{
    ScriptedServer server([](const ScriptedServer::Request&) { return QByteArray(); });
    CardDavClient client(server.url("/book/"), "ana", "secret");
    client.setTimeout(300);
    try {
        client.allMembers(server.url("/book/"));
        QFAIL("an answer came from a silent server");
    } catch (const SyncError& error) {
        QCOMPARE(error.failure(), SyncFailure::Timeout);
        QCOMPARE(error.text(English), QStringLiteral("%1 did not answer in time.\n"
                                                     "This happened while asking the server what changed.")
                                          .arg(serverName(server.url())));
    }
}

void TestDavSafety::answersThatAreNotXml()
{
    ScriptedServer server([](const ScriptedServer::Request&) {
        return ScriptedServer::response(207, "<html><body>Welcome to our portal</body></html>",
                                        "Content-Type: text/html\r\n");
    });
    CardDavClient client(server.url("/book/"), "ana", "secret");
    QCOMPARE(failureOf([&] { client.allMembers(server.url("/book/")); }), SyncFailure::BadResponse);
    // A sync report that makes no sense means: list the ETags instead.
    QVERIFY(!client.changesSince(server.url("/book/"), {}));
}

void TestDavSafety::hrefsOutsideTheAddressBookIgnored()
{
    ScriptedServer server([](const ScriptedServer::Request&) {
        return multistatus(member("/book/", "\"c\"") + member("http://evil.example/book/x.vcf", "\"1\"")
                           + member("/other/x.vcf", "\"2\"") + member("/book/../other/y.vcf", "\"3\"")
                           + member("/book/a%2F..%2F..%2Fz.vcf", "\"4\"") + member("/book/ok%20card.vcf", "\"6\"")
                           + member("ok2.vcf", "\"7\""));
    });
    CardDavClient client(server.url("/book/"), "ana", "secret");
    const Listing listing = client.allMembers(server.url("/book/"));
    QStringList paths;
    for (const RemoteMember& member : listing.members)
        paths << member.path;
    QCOMPARE(paths, (QStringList{"/book/ok card.vcf", "/book/ok2.vcf"}));
}

void TestDavSafety::unverifiedCertificateRefused()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("openssl is not installed");
    SelfSignedServer tls(openssl);
    QVERIFY2(tls.start(), qPrintable(tls.error()));

    const QUrl book = tls.url();
    CardDavClient client(book, "ana", "secret");
    try {
        client.allMembers(book);
        QFAIL("a server with an unverifiable certificate was trusted");
    } catch (const SyncError& error) {
        QCOMPARE(error.failure(), SyncFailure::Certificate);
        QVERIFY(error.text(English).startsWith(
            QStringLiteral("The identity of 127.0.0.1:%1 could not be verified").arg(book.port())));
    }
}

QTEST_GUILESS_MAIN(TestDavSafety)
#include "tst_davsafety.moc"
