// The CardDAV client against the two real servers: discovery, WebDAV sync
// and its fallback, multiget and its fallback, conditional writes, and the
// failures a user meets (wrong password, another user's book, no server).
// Every case runs once per server.

#include "davservers.h"

#include "sync/serveraddress.h"

#include <QTest>

using namespace ferncard;
using namespace ferncard::sync;

// QtTest runs every private slot once per row that initTestCase_data adds, so each case meets each
// server through server() and client(), which follow the current row.
class TestCardDavClient : public QObject
{
    Q_OBJECT

private slots:
    // The rows come from ServerPair::addRows and act as global data: they select which DavServer
    // m_servers.current() returns.
    void initTestCase_data();
    // Both servers start once for the whole run; a failed start aborts every case and reports the
    // pair's own error text.
    void initTestCase();
    void cleanupTestCase();

    void discoverFromServerRoot();
    void discoverGivenCollection();
    void discoverFindsNothing();
    void listingAndDelta();
    void refusedTokenFallsBackToEtags();
    void conditionalWrites();
    void writesAFewAtATime();
    void multigetFallsBackCardByCard();
    void wrongPassword();
    void otherUsersCollection();
    void serverNotThere();
    void requestCounts();

private:
    DavServer& server();
    // Each call builds a new client with the current server's root and credentials, so no state
    // from an earlier call carries over.
    CardDavClient client();

    ServerPair m_servers;
};

void TestCardDavClient::initTestCase_data()
{
    ServerPair::addRows();
}

void TestCardDavClient::initTestCase()
{
    QVERIFY2(m_servers.start(), qPrintable(m_servers.error()));
}

void TestCardDavClient::cleanupTestCase()
{
    m_servers.stop();
}

DavServer& TestCardDavClient::server()
{
    return m_servers.current();
}

CardDavClient TestCardDavClient::client()
{
    return CardDavClient(server().root(), server().user(), server().password());
}

// The collection is made first so discovery from the bare root has at least one known book to
// find.
void TestCardDavClient::discoverFromServerRoot()
{
    const QUrl collection = server().newCollection();
    CardDavClient dav(server().root(), server().user(), server().password());
    const QList<AddressBookInfo> books = dav.discover();
    QStringList paths;
    for (const AddressBookInfo& book : books)
        paths << normalizedPath(book.url);
    // Paths are compared after normalizedPath, not as raw URLs; every book found must also lie
    // under the user's home path.
    QVERIFY2(paths.contains(collection.path()), qPrintable(paths.join(QLatin1Char(' '))));
    for (const QString& path : paths)
        QVERIFY(path.startsWith(server().homePath()));
}

void TestCardDavClient::discoverGivenCollection()
{
    const QUrl collection = server().newCollection();
    // Given a collection URL rather than the root, discovery must report exactly that one book and
    // nothing else.
    CardDavClient dav(collection, server().user(), server().password());
    const QList<AddressBookInfo> books = dav.discover();
    QCOMPARE(books.size(), 1);
    QCOMPARE(normalizedPath(books.first().url), collection.path());
    QVERIFY(books.first().name.startsWith(QLatin1String("Book ")));
}

void TestCardDavClient::discoverFindsNothing()
{
    // Only a server with separate accounts can have a user whose home holds no book.
    if (!server().hasAccounts())
        QSKIP("this server gives every user its address book");
    // A user whose home holds no address book at all.
    CardDavClient dav(server().root(), QStringLiteral("carl"), QStringLiteral("third"));
    try {
        dav.discover();
        QFAIL("an address book was found where there is none");
    } catch (const SyncError& error) {
        // Either failure kind is accepted, and the message must name the server.
        QVERIFY2(error.failure() == SyncFailure::NoAddressBook || error.failure() == SyncFailure::NotAddressBook,
                 qPrintable(error.text(English)));
        QVERIFY(error.text(English).contains(serverName(server().root())));
    }
}

void TestCardDavClient::listingAndDelta()
{
    const QUrl collection = server().newCollection();
    CardDavClient dav = client();
    const QString base = collection.path();
    // An empty etag makes each put a create; the returned etag is kept to check the listing.
    const WriteResult one = dav.put(collection, base + "one.vcf", otherClientCard("one", "Ana", "Ruiz"), {});
    QCOMPARE(one.outcome, WriteOutcome::Done);
    QVERIFY(!one.etag.isEmpty());
    QCOMPARE(dav.put(collection, base + "two.vcf", otherClientCard("two", "Bo", "Gil"), {}).outcome,
             WriteOutcome::Done);

    // An empty token asks for a full listing: complete, with both cards and a token for later
    // deltas.
    const std::optional<Listing> first = dav.changesSince(collection, {});
    QVERIFY(first);
    QVERIFY(first->complete);
    QVERIFY(!first->token.isEmpty());
    QCOMPARE(first->members.size(), 2);
    for (const RemoteMember& member : first->members) {
        QVERIFY(member.path == base + "one.vcf" || member.path == base + "two.vcf");
        if (member.path.endsWith(QLatin1String("one.vcf")))
            QCOMPARE(member.etag, one.etag);
    }

    // Trace of the changes: one.vcf is edited with its known etag, two.vcf is removed and
    // three.vcf is added, so the delta from the first token must hold one and three as members and
    // two as removed.
    const WriteResult changed =
        dav.put(collection, base + "one.vcf", otherClientCard("one", "Ana", "Ruiz", "NOTE:x\r\n"), one.etag);
    QCOMPARE(changed.outcome, WriteOutcome::Done);
    QCOMPARE(dav.remove(collection, base + "two.vcf", {}).outcome, WriteOutcome::Done);
    QCOMPARE(dav.put(collection, base + "three.vcf", otherClientCard("three", "Cy", "Paz"), {}).outcome,
             WriteOutcome::Done);

    const std::optional<Listing> delta = dav.changesSince(collection, first->token);
    QVERIFY(delta);
    // A delta is not complete: members left unchanged since the token do not appear.
    QVERIFY(!delta->complete);
    QVERIFY(delta->token != first->token);
    QStringList members;
    for (const RemoteMember& member : delta->members)
        members << member.path;
    members.sort();
    QCOMPARE(members, QStringList({base + "one.vcf", base + "three.vcf"}));
    QCOMPARE(delta->removed, QStringList{base + "two.vcf"});

    // With nothing changed since the second token, both members and removed must be empty.
    const std::optional<Listing> quiet = dav.changesSince(collection, delta->token);
    QVERIFY(quiet);
    QVERIFY(quiet->members.isEmpty());
    QVERIFY(quiet->removed.isEmpty());
}

void TestCardDavClient::refusedTokenFallsBackToEtags()
{
    // Radicale answers 403 valid-sync-token, Xandikos 500: both mean "list".
    const QUrl collection = server().newCollection();
    CardDavClient dav = client();
    const WriteResult one =
        dav.put(collection, collection.path() + "one.vcf", otherClientCard("one", "Ana", "Ruiz"), {});
    // A refused token makes changesSince return an empty optional instead of throwing, which is
    // the caller's signal to list with allMembers.
    QVERIFY(!dav.changesSince(collection, QStringLiteral("http://radicale.org/ns/sync/0123456789abcdef")));
    const Listing all = dav.allMembers(collection);
    QVERIFY(all.complete);
    QCOMPARE(all.members.size(), 1);
    QCOMPARE(all.members.first().path, collection.path() + "one.vcf");
    QCOMPARE(all.members.first().etag, one.etag);
    QVERIFY2(!all.token.isEmpty(), "both servers give the collection's token with the listing");
    // The token from the etag listing must itself be usable for the next delta.
    QVERIFY(dav.changesSince(collection, all.token));
}

void TestCardDavClient::conditionalWrites()
{
    const QUrl collection = server().newCollection();
    CardDavClient dav = client();
    const QString path = collection.path() + "c.vcf";
    const WriteResult created = dav.put(collection, path, otherClientCard("c", "Ana", "Ruiz"), {});
    QCOMPARE(created.outcome, WriteOutcome::Done);
    // A new card never overwrites one that is there.
    QCOMPARE(dav.put(collection, path, otherClientCard("c", "Eve", "Ruiz"), {}).outcome,
             WriteOutcome::PreconditionFailed);
    // A wrong etag is refused the same way as a create over an existing card.
    QCOMPARE(dav.put(collection, path, otherClientCard("c", "Eve", "Ruiz"), "\"stale\"").outcome,
             WriteOutcome::PreconditionFailed);
    const WriteResult changed = dav.put(collection, path, otherClientCard("c", "Ana", "Gil"), created.etag);
    QCOMPARE(changed.outcome, WriteOutcome::Done);
    QVERIFY(changed.etag != created.etag);
    // The etag from before the edit no longer matches, so the removal is refused and the fetch
    // below shows the edited card still there.
    QCOMPARE(dav.remove(collection, path, created.etag).outcome, WriteOutcome::PreconditionFailed);
    const FetchResult still = dav.fetch(collection, {path});
    QCOMPARE(still.cards.size(), 1);
    QVERIFY(still.cards.first().text.contains("N:Gil;Ana;;;"));
    QCOMPARE(dav.remove(collection, path, changed.etag).outcome, WriteOutcome::Done);
    // Once the card is gone, a second removal reports Gone rather than a failure.
    QCOMPARE(dav.remove(collection, path, changed.etag).outcome, WriteOutcome::Gone);
}

void TestCardDavClient::writesAFewAtATime()
{
    const QUrl collection = server().newCollection();
    CardDavClient dav = client();
    // With 25 cards, the request count checks that putEach sends one PUT per card, with at most
    // one auth challenge on top.
    const int count = 25;
    const auto cardAt = [&](int i) {
        return CardWrite{collection.path() + QStringLiteral("c%1.vcf").arg(i),
                         otherClientCard(QStringLiteral("c%1").arg(i), QStringLiteral("P%1").arg(i), "Test"),
                         {}};
    };
    QMap<int, WriteResult> answers;
    // putEach asks cardAt for card i and reports each answer to the callback under the same index
    // i.
    dav.putEach(collection, count, cardAt, [&](int i, const WriteResult& result) { answers.insert(i, result); });
    QCOMPARE(answers.size(), count);
    QCOMPARE(dav.requestCount() - dav.challengeCount(), count);
    QVERIFY(dav.challengeCount() <= 1); // asked once, before the rest went together
    const Listing listing = dav.allMembers(collection);
    QCOMPARE(listing.members.size(), count);
    for (const RemoteMember& member : listing.members) {
        // The index comes back from the file name: "c12.vcf" gives "12.vcf" after mid(1), then
        // "12" before the dot, so 12.
        const int i = member.path.section(QLatin1Char('/'), -1).mid(1).section(QLatin1Char('.'), 0, 0).toInt();
        QCOMPARE(answers.value(i).outcome, WriteOutcome::Done);
        // A put may return no etag; only a returned one has to match the listing.
        if (!answers.value(i).etag.isEmpty())
            QCOMPARE(answers.value(i).etag, member.etag);
    }

    // Over cards that are there now: as new cards, every one is refused.
    QList<WriteOutcome> again;
    // The writes repeat with empty etags, so as creates over existing cards all 25 answers must be
    // PreconditionFailed.
    dav.putEach(collection, count, cardAt, [&](int, const WriteResult& result) { again << result.outcome; });
    QCOMPARE(again, QList<WriteOutcome>(count, WriteOutcome::PreconditionFailed));
}

void TestCardDavClient::multigetFallsBackCardByCard()
{
    const QUrl collection = server().newCollection();
    CardDavClient dav = client();
    const QString base = collection.path();
    dav.put(collection, base + "a.vcf", otherClientCard("a", "Ana", "Ruiz"), {});
    dav.put(collection, base + "b.vcf", otherClientCard("b", "Bo", "Gil"), {});
    // Latin-1 bytes: Xandikos stores them and then fails any multiget that
    // includes this card with a 500.
    const WriteResult latin = dav.put(collection, base + "latin.vcf", otherClientCard("l", "Jos\xe9", "Mu\xf1oz"), {});
    QCOMPARE(latin.outcome, WriteOutcome::Done);

    // Four paths are asked for: the three stored cards must come back, whether or not the multiget
    // fails, and the path never written must be reported as missing rather than refused.
    const FetchResult fetched =
        dav.fetch(collection, {base + "a.vcf", base + "latin.vcf", base + "b.vcf", base + "missing.vcf"});
    QCOMPARE(fetched.missing, QStringList{base + "missing.vcf"});
    QVERIFY(fetched.refused.isEmpty());
    QCOMPARE(fetched.cards.size(), 3);
    for (const RemoteCard& card : fetched.cards) {
        QVERIFY(!card.etag.isEmpty());
        QVERIFY(card.text.startsWith("BEGIN:VCARD"));
    }
}

void TestCardDavClient::wrongPassword()
{
    if (!server().hasAccounts())
        QSKIP("this server has no accounts");
    const QUrl collection = server().newCollection();
    // The right user with a wrong password must fail with 401.
    CardDavClient dav(collection, server().user(), QStringLiteral("wrong"));
    try {
        dav.changesSince(collection, {});
        QFAIL("a wrong password was accepted");
    } catch (const SyncError& error) {
        QCOMPARE(error.failure(), SyncFailure::Unauthorized);
        QCOMPARE(error.httpStatus(), 401);
        const QString text = error.text(English);
        QVERIFY(text.contains(serverName(server().root())));
        // The message names the server but must not echo the password.
        QVERIFY(!text.contains(QLatin1String("wrong")));
    }
}

void TestCardDavClient::otherUsersCollection()
{
    if (!server().hasAccounts())
        QSKIP("this server has no accounts");
    const QUrl theirs = server().otherUsersCollection();
    CardDavClient dav(theirs, server().user(), server().password());
    // A forbidden collection makes changesSince return an empty optional, while allMembers below
    // must throw Forbidden.
    QVERIFY(!dav.changesSince(theirs, {}));
    try {
        dav.allMembers(theirs);
        QFAIL("another user's address book was listed");
    } catch (const SyncError& error) {
        QCOMPARE(error.failure(), SyncFailure::Forbidden);
        // The Spanish text must name the server too.
        QVERIFY(error.text(Spanish).contains(serverName(theirs)));
    }
    try {
        dav.put(theirs, theirs.path() + "x.vcf", otherClientCard("x", "Ana", "Ruiz"), {});
        QFAIL("a card was written into another user's address book");
    } catch (const SyncError& error) {
        QCOMPARE(error.failure(), SyncFailure::Forbidden);
        // A refused write reports Upload as its operation.
        QCOMPARE(error.operation(), DavOperation::Upload);
    }
}

void TestCardDavClient::serverNotThere()
{
    QUrl nowhere = server().root();
    // freePort gives a port with no server on it, so the request fails before any HTTP answer.
    nowhere.setPort(freePort());
    CardDavClient dav(nowhere, server().user(), server().password());
    try {
        dav.changesSince(nowhere, {});
        QFAIL("a server answered where none runs");
    } catch (const SyncError& error) {
        QCOMPARE(error.failure(), SyncFailure::Network);
        // The network message must begin with a fixed English prefix that names the server.
        QVERIFY(
            error.text(English).startsWith(QStringLiteral("Ferncard could not reach %1: ").arg(serverName(nowhere))));
    }
}

void TestCardDavClient::requestCounts()
{
    const QUrl collection = server().newCollection();
    CardDavClient dav = client();
    int hooked = 0;
    // The hook receives each request's running number, so after the calls it holds the last one.
    dav.setRequestHook([&](int number) { hooked = number; });
    const std::optional<Listing> first = dav.changesSince(collection, {});
    QVERIFY(first);
    // A server with accounts challenges the first request once; one without accounts never does.
    const int challenges = server().hasAccounts() ? 1 : 0;
    QCOMPARE(dav.challengeCount(), challenges);
    QCOMPARE(dav.requestCount(), 1 + challenges);
    dav.changesSince(collection, first->token);
    dav.put(collection, collection.path() + "x.vcf", otherClientCard("x", "Ana", "Ruiz"), {});
    // Credentials, once asked for, go with every later request.
    QCOMPARE(dav.challengeCount(), challenges);
    // Trace: 1 + c after the first listing, plus the delta and the put, gives 3 + c; c stays
    // unchanged because the credentials go out without new challenges.
    QCOMPARE(dav.requestCount(), 3 + challenges);
    QCOMPARE(hooked, dav.requestCount());
}

QTEST_GUILESS_MAIN(TestCardDavClient)
#include "tst_carddavclient.moc"
