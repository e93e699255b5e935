// Two-way sync of a book with an address book on a real server, each case
// against Radicale and against Xandikos: the first sync each way and the
// merge of both, changes on each side, conflicts, a refused token, refused
// logins, a server that stops mid-sync, and cards from other clients whose
// extra properties must survive an edit made here.

#include "syncfixture.h"

#include "contacts/contactdirectory.h"

#include <QTest>

using namespace ferncard;
using namespace ferncard::sync;

// Runs every case once for each server row from initTestCase_data, against the server that
// server() hands back for that row. Each case builds a local book and a remote collection with the
// fixture's helpers, syncs once so the two sides agree, then changes one or both sides. A change
// here goes through the book's setters or the window's own delete; a change there is a raw vCard
// put by another client. It then syncs again and checks the summary's counts, the rows of both
// sides in the same six-field pipe form, and the stored cards. Many cases sync a third time to
// show that nothing moves or doubles once the two sides agree. The servers in m_servers are
// started once for the whole run and stopped at its end, so cases share them and each one makes
// its own collection.
class TestSyncEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void cleanupTestCase();

    void firstSyncFromBook();
    void firstSyncFromServer();
    void firstSyncMergesBoth();
    void changesOnEachSide();
    void deletedInFerncardReachesServer();
    void conflicts_data();
    void conflicts();
    void sameChangeOnBothSidesIsNoConflict();
    void cardMovedByAnotherClient();
    void newEtagSameValuesIsNoConflict();
    void refusedTokenFallsBackToEtags();
    void wrongPassword();
    void otherUsersCollection();
    void serverStopsMidSync_data();
    void serverStopsMidSync();
    void lostAnswerIsRecognized();
    void otherClientsPropertiesSurvive();
    void boxEditsReachTheServer_data();
    void boxEditsReachTheServer();
    void conflictKeepsTheServersChanges_data();
    void conflictKeepsTheServersChanges();
    void bookStaysBoundToItsAddressBook();
    void lastSyncIsKept();
    void unreadableCardIsSkipped();
    void requestBounds();

private:
    DavServer& server();

    ServerPair m_servers;
};

void TestSyncEngine::initTestCase_data()
{
    ServerPair::addRows();
}

void TestSyncEngine::initTestCase()
{
    QVERIFY2(m_servers.start(), qPrintable(m_servers.error()));
}

void TestSyncEngine::cleanupTestCase()
{
    m_servers.stop();
}

DavServer& TestSyncEngine::server()
{
    return m_servers.current();
}

void TestSyncEngine::firstSyncFromBook()
{
    SyncBook book;
    book.add(person("Ana", "Ruiz", "+34 600 111 222", "ana@example.com"));
    book.add(person("Eva", "Gil", "555-0101"));
    book.add(ContactRecord{"", "Acme", "", "555-0199", "Calle Mayor 1\nMadrid", ""});
    const QString schema = book.dataSchema();
    SyncCollection collection(server());

    const SyncSummary summary = synchronize(book, collection);
    QVERIFY(summary.agreed());
    QCOMPARE(summary.addedThere, 3);
    QCOMPARE(summary.addedHere, 0);
    QVERIFY(!summary.bookChanged());
    QCOMPARE(collection.rows(), book.rows());
    QCOMPARE(book.dataSchema(), schema);

    const SyncSummary again = synchronize(book, collection);
    QVERIFY(again.agreed());
    QCOMPARE(again.addedHere + again.addedThere + again.changedHere + again.changedThere, 0);
    QCOMPARE(collection.rows(), book.rows());
}

void TestSyncEngine::firstSyncFromServer()
{
    SyncCollection collection(server());
    collection.put("a.vcf", otherClientCard("a", "Ana", "Ruiz", "TEL;TYPE=CELL:+34 600\r\n"));
    collection.put("b.vcf", otherClientCard("b", "José", "Muñoz", "EMAIL:jose@example.com\r\n"));
    collection.put("c.vcf", otherClientCard("c", "Eva", "Gil"));
    SyncBook book;

    const SyncSummary summary = synchronize(book, collection);
    QVERIFY(summary.agreed());
    QCOMPARE(summary.addedHere, 3);
    QCOMPARE(summary.addedThere, 0);
    QVERIFY(summary.bookChanged());
    QCOMPARE(book.rows(), collection.rows());
    QVERIFY(book.rows().contains("José|Muñoz||||jose@example.com"));
    // The cards were left as the other client wrote them.
    QVERIFY(collection.cards().value("a.vcf").contains("TEL;TYPE=CELL:+34 600"));
}

void TestSyncEngine::firstSyncMergesBoth()
{
    SyncBook book;
    book.add(person("Ana", "Ruiz", "+34 600"));
    book.add(person("Bo", "Lind"));
    SyncCollection collection(server());
    collection.put("a.vcf", otherClientCard("a", "Ana", "Ruiz", "TEL:+34 600\r\n"));
    collection.put("c.vcf", otherClientCard("c", "Cy", "Paz"));

    const SyncSummary summary = synchronize(book, collection);
    QVERIFY(summary.agreed());
    QCOMPARE(summary.addedHere, 1);
    QCOMPARE(summary.addedThere, 1);
    QVERIFY(summary.conflicts.isEmpty());
    const QStringList expected{"Ana|Ruiz|+34 600|||", "Bo|Lind||||", "Cy|Paz||||"};
    QCOMPARE(book.rows(), expected);
    QCOMPARE(collection.rows(), expected);
    // The contact that was on both sides is paired with the card already
    // there, not sent as a second one.
    QVERIFY(collection.cards().contains("a.vcf"));
    QCOMPARE(collection.cards().size(), 3);
}

void TestSyncEngine::changesOnEachSide()
{
    SyncBook book;
    for (const char* name : {"Ana", "Bo", "Cy", "Dee", "Ed"})
        book.add(person(name, "Test"));
    SyncCollection collection(server());
    QVERIFY(synchronize(book, collection).agreed());
    QMap<QString, QByteArray> cards = collection.cards();
    const auto fileOf = [&](const QString& first) {
        for (auto it = cards.cbegin(); it != cards.cend(); ++it)
            if (it.value().contains("N:Test;" + first.toUtf8() + ";"))
                return it.key();
        return QString();
    };

    // Here: an edit, an add and a delete, made as any program would.
    book.set(book.idOf("Ana"), "Phone", "111");
    book.add(person("Fay", "Test"));
    book.remove(book.idOf("Bo"));
    // There: an edit, an add and a delete by another client.
    collection.rewrite(fileOf("Cy"), "Cy", "Test", "TEL:222\r\n");
    collection.put("gus.vcf", otherClientCard("gus", "Gus", "Test"));
    collection.remove(fileOf("Dee"));

    const SyncSummary summary = synchronize(book, collection);
    QVERIFY(summary.agreed());
    QCOMPARE(summary.addedHere, 1);
    QCOMPARE(summary.changedHere, 1);
    QCOMPARE(summary.deletedHere, 1);
    QCOMPARE(summary.addedThere, 1);
    QCOMPARE(summary.changedThere, 1);
    QCOMPARE(summary.deletedThere, 1);
    const QStringList expected{"Ana|Test|111|||", "Cy|Test|222|||", "Ed|Test||||", "Fay|Test||||", "Gus|Test||||"};
    QCOMPARE(book.rows(), expected);
    QCOMPARE(collection.rows(), expected);

    const SyncSummary quiet = synchronize(book, collection);
    QVERIFY(quiet.agreed());
    QVERIFY(!quiet.bookChanged());
    QCOMPARE(quiet.addedThere + quiet.changedThere + quiet.deletedThere, 0);
}

void TestSyncEngine::deletedInFerncardReachesServer()
{
    SyncBook book;
    const qint64 ana = book.add(person("Ana", "Ruiz"));
    book.add(person("Bo", "Lind"));
    SyncCollection collection(server());
    QVERIFY(synchronize(book, collection).agreed());
    // The card each contact went out as is its kept card from then on, so an
    // export names it with the same UID as the server does.
    const QString uid = book.raw.scalar("SELECT Uid FROM Cards WHERE Id = (SELECT Id FROM Data WHERE Fname = 'Ana')");
    QVERIFY(!uid.isEmpty());
    bool found = false;
    for (const QByteArray& card : collection.cards())
        found |= card.contains("UID:" + uid.toUtf8());
    QVERIFY(found);

    {
        // The window's own delete, which takes the kept card with the contact.
        ContactStore store(book.book.path);
        ContactDirectory directory(store);
        const QStringList names = directory.FillNameList(SortOrder::FirstName);
        QCOMPARE(directory.IdMap().at(std::size_t(names.indexOf("Ana Ruiz"))), std::int32_t(ana));
        directory.DeleteRecord(int(names.indexOf("Ana Ruiz")));
    }
    const SyncSummary summary = synchronize(book, collection);
    QVERIFY(summary.agreed());
    QCOMPARE(summary.deletedThere, 1);
    QCOMPARE(collection.rows(), QStringList{"Bo|Lind||||"});
}

void TestSyncEngine::conflicts_data()
{
    QTest::addColumn<QString>("here");  // "edit" or "delete"
    QTest::addColumn<QString>("there"); // "edit" or "delete"
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("listedAsConflict");
    QTest::newRow("edited on both sides")
        << "edit"
        << "edit" << QStringList{"Ana|Ruiz|111|||", "Ana|Ruiz|222|||", "Bo|Lind||||"} << true;
    QTest::newRow("deleted here, edited there") << "delete"
                                                << "edit" << QStringList{"Ana|Ruiz|222|||", "Bo|Lind||||"} << false;
    QTest::newRow("edited here, deleted there") << "edit"
                                                << "delete" << QStringList{"Ana|Ruiz|111|||", "Bo|Lind||||"} << false;
}

void TestSyncEngine::conflicts()
{
    QFETCH(QString, here);
    QFETCH(QString, there);
    QFETCH(QStringList, expected);
    QFETCH(bool, listedAsConflict);
    SyncBook book;
    const qint64 ana = book.add(person("Ana", "Ruiz"));
    book.add(person("Bo", "Lind"));
    SyncCollection collection(server());
    QVERIFY(synchronize(book, collection).agreed());
    QString anaCard;
    const QMap<QString, QByteArray> cards = collection.cards();
    for (auto it = cards.cbegin(); it != cards.cend(); ++it)
        if (it.value().contains("Ana"))
            anaCard = it.key();

    if (here == QLatin1String("edit"))
        book.set(ana, "Phone", "111");
    else
        book.remove(ana);
    if (there == QLatin1String("edit"))
        collection.rewrite(anaCard, "Ana", "Ruiz", "TEL:222\r\n");
    else
        collection.remove(anaCard);

    const SyncSummary summary = synchronize(book, collection);
    QVERIFY(summary.agreed());
    QCOMPARE(book.rows(), expected);
    QCOMPARE(collection.rows(), expected);
    QCOMPARE(summary.conflicts, listedAsConflict ? QStringList{"Ana Ruiz"} : QStringList());
    if (!listedAsConflict)
        QCOMPARE(summary.editWon, QStringList{"Ana Ruiz"});

    // Nothing is left to do, and nothing doubles on the next sync.
    const SyncSummary next = synchronize(book, collection);
    QVERIFY(next.agreed());
    QVERIFY(next.conflicts.isEmpty());
    QCOMPARE(book.rows(), expected);
    QCOMPARE(collection.rows(), expected);
}

void TestSyncEngine::sameChangeOnBothSidesIsNoConflict()
{
    SyncBook book;
    const qint64 ana = book.add(person("Ana", "Ruiz"));
    SyncCollection collection(server());
    QVERIFY(synchronize(book, collection).agreed());
    const QString file = collection.cards().firstKey();
    book.set(ana, "Phone", "333");
    collection.rewrite(file, "Ana", "Ruiz", "TEL:333\r\n");

    const SyncSummary summary = synchronize(book, collection);
    QVERIFY(summary.agreed());
    QVERIFY(summary.conflicts.isEmpty());
    QCOMPARE(book.rows(), QStringList{"Ana|Ruiz|333|||"});
    QCOMPARE(collection.rows(), QStringList{"Ana|Ruiz|333|||"});
}

void TestSyncEngine::cardMovedByAnotherClient()
{
    // Some clients rename a card: deleted at one path, written at another
    // under the same UID. The contact follows it; nothing doubles or is lost.
    SyncCollection collection(server());
    collection.put("old-name.vcf", otherClientCard("moving", "Ana", "Ruiz", "TEL:600\r\n"));
    SyncBook book;
    QVERIFY(synchronize(book, collection).agreed());
    collection.remove("old-name.vcf");
    collection.put("new-name.vcf", otherClientCard("moving", "Ana", "Ruiz", "TEL:601\r\n"));

    const SyncSummary summary = synchronize(book, collection);
    QVERIFY(summary.agreed());
    QVERIFY(summary.skipped.isEmpty());
    QCOMPARE(book.rows(), QStringList{"Ana|Ruiz|601|||"});
    QCOMPARE(collection.rows(), QStringList{"Ana|Ruiz|601|||"});
    QCOMPARE(collection.cards().keys(), QStringList{"new-name.vcf"});
}

void TestSyncEngine::newEtagSameValuesIsNoConflict()
{
    // Another client rewrites the card without touching what the six fields
    // show (a photo, a category): our edit goes on top, and theirs stays.
    SyncBook book;
    const qint64 ana = book.add(person("Ana", "Ruiz"));
    SyncCollection collection(server());
    QVERIFY(synchronize(book, collection).agreed());
    const QString file = collection.cards().firstKey();
    QByteArray rewritten = collection.cards().value(file);
    rewritten.replace("END:VCARD", "CATEGORIES:Friends\r\nX-FERN-TEST:kept\r\nEND:VCARD");
    collection.put(file, rewritten);
    book.set(ana, "Email", "ana@example.com");

    const SyncSummary summary = synchronize(book, collection);
    QVERIFY(summary.agreed());
    QVERIFY(summary.conflicts.isEmpty());
    QCOMPARE(summary.changedThere, 1);
    QCOMPARE(book.rows(), QStringList{"Ana|Ruiz||||ana@example.com"});
    const QByteArray card = collection.cards().value(file);
    QVERIFY(card.contains("ana@example.com"));
    QVERIFY(card.contains("CATEGORIES:Friends"));
    QVERIFY(card.contains("X-FERN-TEST:kept"));
}

void TestSyncEngine::refusedTokenFallsBackToEtags()
{
    SyncBook book;
    const qint64 ana = book.add(person("Ana", "Ruiz"));
    book.add(person("Bo", "Lind"));
    SyncCollection collection(server());
    QVERIFY(synchronize(book, collection).agreed());
    // A token the server no longer knows (as after a server's restore).
    QCOMPARE(book.raw.exec("UPDATE SyncAccount SET SyncToken = 'http://radicale.org/ns/sync/00000000'"), SQLITE_OK);
    book.set(ana, "Phone", "123");
    collection.put("cy.vcf", otherClientCard("cy", "Cy", "Paz"));

    const SyncSummary summary = synchronize(book, collection);
    QVERIFY(summary.agreed());
    QCOMPARE(summary.addedHere, 1);
    QCOMPARE(summary.changedThere, 1);
    const QStringList expected{"Ana|Ruiz|123|||", "Bo|Lind||||", "Cy|Paz||||"};
    QCOMPARE(book.rows(), expected);
    QCOMPARE(collection.rows(), expected);
    QVERIFY(book.raw.scalar("SELECT SyncToken FROM SyncAccount")
            != QLatin1String("http://radicale.org/ns/sync/00000000"));
    // With a good token again, a quiet sync is one listing.
    const SyncSummary quiet = synchronize(book, collection);
    QCOMPARE(quiet.requests - quiet.challenges, 1);
}

void TestSyncEngine::wrongPassword()
{
    if (!server().hasAccounts())
        QSKIP("this server has no accounts");
    SyncBook book;
    book.add(person("Ana", "Ruiz"));
    SyncCollection collection(server());
    const QByteArray before = fileDigest(book.book.path);
    ContactStore store(book.book.path);
    SyncOptions options = optionsFor(collection);
    options.password = QStringLiteral("not the password");
    SyncEngine engine(store, options);
    try {
        engine.run();
        QFAIL("a wrong password was accepted");
    } catch (const SyncError& error) {
        QCOMPARE(error.failure(), SyncFailure::Unauthorized);
        QCOMPARE(error.text(English), QStringLiteral("%1 refused the user name or password.\n"
                                                     "This happened while looking for the address book.")
                                          .arg(serverName(server().root())));
    }
    QCOMPARE(fileDigest(book.book.path), before);
}

void TestSyncEngine::otherUsersCollection()
{
    if (!server().hasAccounts())
        QSKIP("this server has no accounts");
    SyncBook book;
    book.add(person("Ana", "Ruiz"));
    const QUrl theirs = server().otherUsersCollection();
    ContactStore store(book.book.path);
    SyncOptions options;
    options.server = theirs.toString();
    options.user = server().user();
    options.password = server().password();
    SyncEngine engine(store, options);
    try {
        engine.run();
        QFAIL("another user's address book was used");
    } catch (const SyncError& error) {
        QCOMPARE(error.failure(), SyncFailure::Forbidden);
        QVERIFY(error.text(Spanish).startsWith(serverName(theirs)));
    }
    QVERIFY(!SyncEngine::boundAccount(store));
}

void TestSyncEngine::serverStopsMidSync_data()
{
    QTest::addColumn<int>("inBook");
    QTest::addColumn<int>("onServer");
    QTest::addColumn<int>("stopAt"); // the request before which the server stops
    // Listing (+ a challenge on Radicale), then one PUT per contact.
    QTest::newRow("while sending") << 12 << 0 << 7;
    QTest::newRow("while reading") << 0 << 12 << 3;
    QTest::newRow("while sending and reading") << 6 << 6 << 6;
}

void TestSyncEngine::serverStopsMidSync()
{
    QFETCH(int, inBook);
    QFETCH(int, onServer);
    QFETCH(int, stopAt);
    SyncBook book;
    for (int i = 0; i < inBook; ++i)
        book.add(person(QStringLiteral("Here%1").arg(i), "Test"));
    SyncCollection collection(server());
    for (int i = 0; i < onServer; ++i)
        collection.put(QStringLiteral("there%1.vcf").arg(i),
                       otherClientCard(QStringLiteral("there%1").arg(i), QStringLiteral("There%1").arg(i), "Test"));

    DavServer& dav = server();
    try {
        synchronize(book, collection, [&](int request) {
            if (request == stopAt)
                dav.stop();
        });
        QFAIL("the sync went on without its server");
    } catch (const SyncError& error) {
        QCOMPARE(error.failure(), SyncFailure::Network);
        QVERIFY(error.text(English).contains(serverName(dav.root())));
    }
    QVERIFY2(dav.start(), qPrintable(dav.error()));

    const SyncSummary summary = synchronize(book, collection);
    QVERIFY2(summary.agreed(), qPrintable(summary.text(English)));
    QCOMPARE(book.rows().size(), inBook + onServer);
    QCOMPARE(collection.rows(), book.rows());
    QCOMPARE(collection.cards().size(), inBook + onServer);
}

void TestSyncEngine::lostAnswerIsRecognized()
{
    // The server stored a card but its answer never arrived: the book only
    // knows it sent it. The next sync must pair them, not send it again.
    SyncBook book;
    const qint64 ana = book.add(person("Ana", "Ruiz"));
    SyncCollection collection(server());
    QVERIFY(synchronize(book, collection).agreed());
    QCOMPARE(book.raw.exec("UPDATE SyncItems SET Agreed = 0, ETag = ''"), SQLITE_OK);
    book.raw.exec("UPDATE SyncAccount SET SyncToken = ''");

    const SyncSummary summary = synchronize(book, collection);
    QVERIFY(summary.agreed());
    QCOMPARE(collection.cards().size(), 1);
    QCOMPARE(book.rows(), QStringList{"Ana|Ruiz||||"});
    QCOMPARE(book.raw.scalar("SELECT Agreed FROM SyncItems"), QStringLiteral("1"));
    Q_UNUSED(ana);
}

void TestSyncEngine::otherClientsPropertiesSurvive()
{
    const QByteArray phoneCard =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-1\r\nFN:Ana Ruiz\r\nN:Ruiz;Ana;;;\r\n"
        "item1.TEL;type=CELL;type=pref:+34 600 111 222\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\n"
        "TEL;TYPE=WORK:+34 910 000 000\r\nEMAIL;TYPE=INTERNET:ana@example.com\r\n"
        "BDAY:1990-04-01\r\nCATEGORIES:Family,Friends\r\nX-SOCIALPROFILE;type=x:ana\r\n"
        "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBk\r\n"
        " SEhMPFB0aHx4dGhwcICQuJyAiLCMcHCg3KSwwMTQ0NB8nOT04MjwuMzQy\r\n"
        "END:VCARD\r\n";
    SyncCollection collection(server());
    collection.put("phone-1.vcf", phoneCard);
    SyncBook book;
    QVERIFY(synchronize(book, collection).agreed());
    const qint64 ana = book.idOf("Ana");
    QVERIFY(ana != 0);
    book.set(ana, "Phone", "+34 699 999 999");

    const SyncSummary summary = synchronize(book, collection);
    QVERIFY(summary.agreed());
    QCOMPARE(summary.changedThere, 1);
    // Servers may fold lines anew and change the case of names and
    // parameters; what counts is that every property is still there.
    QByteArray card = collection.cards().value("phone-1.vcf");
    card.replace("\r\n ", "").replace("\n ", "");
    card = card.toUpper();
    QVERIFY2(card.contains("+34 699 999 999"), card.constData());
    QVERIFY(!card.contains("+34 600 111 222"));
    for (const char* kept :
         {"UID:PHONE-1", "ITEM1.X-ABLABEL:_$!<MOBILE>!$_", "TEL;TYPE=WORK:+34 910 000 000", "BDAY:1990-04-01",
          "CATEGORIES:FAMILY,FRIENDS", "X-SOCIALPROFILE;TYPE=X:ANA", "EMAIL;TYPE=INTERNET:ANA@EXAMPLE.COM",
          ":/9J/4AAQSKZJRGABAQAAAQABAAD/2WBDAAGGBGCGBQGHBWCJCQGKDBQNDASLDBKSEHMPFB0AHX4DGHWCICQUJYAILCMCHCG3KSW"
          "WMTQ0NB8NOT04MJWUMZQY"})
        QVERIFY2(card.contains(kept), card.constData());
    QVERIFY(card.contains("PHOTO;"));
    QCOMPARE(collection.cards().size(), 1);
}

namespace {

// A phone's cards, as in the writer's tests: two addresses, and a labelled
// line of nearly every kind.
const QByteArray TwoAddresses = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:two-addresses\r\nFN:Ana Ruiz\r\nN:Ruiz;Ana;;;\r\n"
                                "TEL;TYPE=CELL:+34 600 111 222\r\n"
                                "ADR;TYPE=HOME:;;Calle Uno 1;Barcelona;;08001;España\r\n"
                                "ADR;TYPE=WORK:;;Avenida Dos 2;Barcelona;;08002;España\r\nEND:VCARD\r\n";
const QByteArray Zola =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:zola\r\nFN:Dr. Émile Édouard Zola Jr.\r\n"
    "N:Zola;Émile;Édouard;Dr.;Jr.\r\nTEL;TYPE=HOME:+33 1 4000 0001\r\nTEL;TYPE=WORK:+33 1 4000 0002\r\n"
    "EMAIL;TYPE=INTERNET:emile@example.fr\r\nEMAIL;TYPE=INTERNET,WORK:zola@aurore.example.fr\r\n"
    "ORG:L'Aurore;Rédaction\r\nTITLE:Écrivain\r\nBDAY:1840-04-02\r\nURL:https://zola.example.fr\r\n"
    "END:VCARD\r\n";

// A card's lines as servers may give them back: unfolded, in capitals, the
// parameters' quotes and order left aside.
QStringList serverLines(QByteArray card)
{
    card.replace("\r\n ", "").replace("\n ", "").replace('"', "");
    QStringList lines;
    for (QString line : QString::fromUtf8(card).toUpper().split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("BEGIN:")) || line.startsWith(QLatin1String("END:"))
            || line.startsWith(QLatin1String("VERSION:")) || line.startsWith(QLatin1String("PRODID:")))
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        QStringList head = line.left(colon).split(QLatin1Char(';'));
        std::sort(head.begin() + 1, head.end());
        lines << head.join(QLatin1Char(';')) + line.mid(colon);
    }
    lines.sort();
    return lines;
}

} // namespace

// The box edited here changes only what was edited in the server's card,
// line by line, with the labels of either language; the next rounds change
// nothing on either side.
void TestSyncEngine::boxEditsReachTheServer_data()
{
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("added");

    QTest::newRow("two addresses: a street changed")
        << TwoAddresses << 1 << "Calle Uno 1"
        << "Calle Uno 11" << QStringList{"ADR;TYPE=HOME:;;CALLE UNO 1;BARCELONA;;08001;ESPAÑA"}
        << QStringList{"ADR;TYPE=HOME:;;CALLE UNO 11;BARCELONA;;08001;ESPAÑA"};
    QTest::newRow("two addresses: the other one changed, Spanish labels")
        << TwoAddresses << 2 << "Dirección (trabajo): Avenida Dos 2, 08002 Barcelona, España"
        << "Dirección (trabajo): Avenida Dos 4, 08002 Barcelona, España"
        << QStringList{"ADR;TYPE=WORK:;;AVENIDA DOS 2;BARCELONA;;08002;ESPAÑA"}
        << QStringList{"ADR;TYPE=WORK:;;AVENIDA DOS 4;BARCELONA;;08002;ESPAÑA"};
    QTest::newRow("Zola: a note added at the end")
        << Zola << 1 << "Web page: https://zola.example.fr"
        << "Web page: https://zola.example.fr\nCall after five" << QStringList{} << QStringList{"NOTE:CALL AFTER FIVE"};
    QTest::newRow("Zola: the birthday changed, Spanish labels")
        << Zola << 2 << "Cumpleaños: 1840-04-02"
        << "Cumpleaños: 1840-04-03" << QStringList{"BDAY:1840-04-02"} << QStringList{"BDAY:1840-04-03"};
    QTest::newRow("a long first name: only the note changed")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:max\r\nFN:Maximiliano Alejandro Fernández de Córdoba\r\n"
                      "N:Fernández de Córdoba;Maximiliano Alejandro;;;\r\nEND:VCARD\r\n")
        << 2 << "Nombre: Maximiliano Alejandro"
        << "Nombre: Maximiliano Alejandro\nRegalo: libros" << QStringList{} << QStringList{"NOTE:REGALO: LIBROS"};
    QTest::newRow("Zola: the middle name removed")
        << Zola << 1 << "Middle name: Édouard\n"
        << "" << QStringList{"N:ZOLA;ÉMILE;ÉDOUARD;DR.;JR."} << QStringList{"N:ZOLA;ÉMILE;;DR.;JR."};
}

void TestSyncEngine::boxEditsReachTheServer()
{
    QFETCH(QByteArray, card);
    QFETCH(int, language);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, added);
    SyncCollection collection(server());
    collection.put("phone.vcf", card);
    const QStringList before = serverLines(collection.cards().value("phone.vcf"));
    SyncBook book;
    const auto sync = [&] {
        ContactStore store(book.book.path);
        SyncOptions options = optionsFor(collection);
        options.language = LanguageCode(language);
        return SyncEngine(store, options).run();
    };
    QVERIFY(sync().agreed());
    const QStringList firstRows = book.rows();
    QCOMPARE(firstRows.size(), 1);
    QString box = firstRows.first().section(QLatin1Char('|'), 4, 4);
    QVERIFY2(box.contains(from), qPrintable(box));
    box.replace(from, to);
    const qint64 id = book.idOf(firstRows.first().section(QLatin1Char('|'), 0, 0));
    book.set(id, "Address", box);
    const QStringList edited = book.rows();

    const SyncSummary summary = sync();
    QVERIFY(summary.agreed());
    QCOMPARE(summary.changedThere, 1);
    const QStringList after = serverLines(collection.cards().value("phone.vcf"));
    QStringList lost;
    QStringList gained;
    for (const QString& line : before)
        if (!after.contains(line))
            lost << line;
    for (const QString& line : after)
        if (!before.contains(line))
            gained << line;
    QCOMPARE(lost, removed);
    QCOMPARE(gained, added);

    // Another round, then another: nothing moves on either side.
    for (int round = 0; round < 2; ++round) {
        const SyncSummary quiet = sync();
        QVERIFY(quiet.agreed());
        QCOMPARE(quiet.changedHere + quiet.changedThere + quiet.addedHere + quiet.addedThere, 0);
    }
    QCOMPARE(serverLines(collection.cards().value("phone.vcf")), after);
    QCOMPARE(book.rows(), edited);
}

// Changed on both sides, both versions are kept; the book's is the server's
// card with the book's own changes on top, so what the phone changed (here
// the birthday) is in both, and the program's lines never become a NOTE.
void TestSyncEngine::conflictKeepsTheServersChanges_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("field"); // edited here
    QTest::addColumn<QString>("from");  // in Address & Notes: the text replaced; else empty
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("bookCard"); // lines of the book's version on the server
    QTest::addColumn<QString>("bookRow");      // the book's version in the book

    QTest::newRow("phone here, birthday there")
        << 1 << "Phone"
        << ""
        << "+34 611 000 000" << QStringList{"TEL;TYPE=CELL:+34 611 000 000", "BDAY:1975-11-02"}
        << "Ana|Ruiz|+34 611 000 000||Birthday: 1975-11-02|";
    QTest::newRow("phone here, birthday there, Spanish labels")
        << 2 << "Phone"
        << ""
        << "+34 611 000 000" << QStringList{"TEL;TYPE=CELL:+34 611 000 000", "BDAY:1975-11-02"}
        << "Ana|Ruiz|+34 611 000 000||Cumpleaños: 1975-11-02|";
    QTest::newRow("a note added here, birthday there")
        << 1 << "Address"
        << "Birthday: 1975-11-01"
        << "Birthday: 1975-11-01\nCall after five"
        << QStringList{"TEL;TYPE=CELL:+34 600 111 222", "BDAY:1975-11-02", "NOTE:CALL AFTER FIVE"}
        << "Ana|Ruiz|+34 600 111 222||Birthday: 1975-11-02\nCall after five|";
}

void TestSyncEngine::conflictKeepsTheServersChanges()
{
    QFETCH(int, language);
    QFETCH(QString, field);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, bookCard);
    QFETCH(QString, bookRow);
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ana\r\nFN:Ana Ruiz\r\nN:Ruiz;Ana;;;\r\n"
                            "TEL;TYPE=CELL:+34 600 111 222\r\nBDAY:1975-11-01\r\nEND:VCARD\r\n";
    SyncCollection collection(server());
    collection.put("ana.vcf", card);
    SyncBook book;
    const auto sync = [&] {
        ContactStore store(book.book.path);
        SyncOptions options = optionsFor(collection);
        options.language = LanguageCode(language);
        return SyncEngine(store, options).run();
    };
    QVERIFY(sync().agreed());
    const qint64 ana = book.idOf("Ana");
    QString value = to;
    if (!from.isEmpty()) {
        value = book.rows().first().section(QLatin1Char('|'), 4, 4);
        QVERIFY2(value.contains(from), qPrintable(value));
        value.replace(from, to);
    }
    book.set(ana, field.toLatin1().constData(), value);
    QByteArray changed = card;
    changed.replace("BDAY:1975-11-01", "BDAY:1975-11-02");
    collection.put("ana.vcf", changed);
    const QStringList serverVersion = serverLines(changed);

    const SyncSummary summary = sync();
    QVERIFY(summary.agreed());
    QCOMPARE(summary.conflicts, QStringList{"Ana Ruiz"});
    const QMap<QString, QByteArray> cards = collection.cards();
    QCOMPARE(cards.size(), 2);
    const QStringList ours = serverLines(cards.value("ana.vcf"));
    for (const QString& line : bookCard)
        QVERIFY2(ours.contains(line), qPrintable(ours.join(QLatin1Char('\n'))));
    // The server's version is the other card, as the phone left it but for
    // its UID.
    QStringList theirs;
    for (auto it = cards.cbegin(); it != cards.cend(); ++it)
        if (it.key() != QLatin1String("ana.vcf"))
            theirs = serverLines(it.value());
    for (const QString& line : serverVersion)
        if (!line.startsWith(QLatin1String("UID:")))
            QVERIFY2(theirs.contains(line), qPrintable(theirs.join(QLatin1Char('\n'))));
    for (const QStringList& lines : {ours, theirs})
        for (const QString& line : lines)
            QVERIFY2(!line.startsWith(QLatin1String("NOTE:")) || !line.contains(QLatin1String("1975")),
                     qPrintable(line));
    const QStringList rows = book.rows();
    QVERIFY2(rows.contains(bookRow), qPrintable(rows.join(QLatin1Char('\n'))));
    QCOMPARE(rows.size(), 2);

    const SyncSummary quiet = sync();
    QVERIFY(quiet.agreed());
    QCOMPARE(quiet.changedHere + quiet.changedThere + quiet.addedHere + quiet.addedThere, 0);
    QCOMPARE(book.rows(), rows);
    QCOMPARE(collection.cards(), cards);
}

void TestSyncEngine::bookStaysBoundToItsAddressBook()
{
    SyncBook book;
    book.add(person("Ana", "Ruiz"));
    SyncCollection first(server());
    SyncCollection second(server());
    QVERIFY(synchronize(book, first).agreed());

    ContactStore store(book.book.path);
    for (const auto& [address, user] :
         {std::pair{second.url.toString(), server().user()}, std::pair{first.url.toString(), QStringLiteral("bob")}}) {
        SyncOptions options = optionsFor(first);
        options.server = address;
        options.user = user;
        SyncEngine engine(store, options);
        try {
            engine.run();
            QFAIL("a bound book synchronized with another address book");
        } catch (const SyncError& error) {
            QCOMPARE(error.failure(), SyncFailure::OtherCollection);
            QVERIFY(error.text(English).startsWith(
                QStringLiteral("This contact book is synchronized with %1").arg(first.url.toString())));
        }
    }
    QVERIFY(second.cards().isEmpty());
    // Later syncs may leave the address and user out.
    SyncOptions later;
    later.password = server().password();
    SyncEngine engine(store, later);
    QVERIFY(engine.run().agreed());
}

// When the last sync ran is kept in "SyncAccount" with the server's changes
// it took; a book whose sync state is older than that column gets it.
void TestSyncEngine::lastSyncIsKept()
{
    SyncBook book;
    book.add(person("Ana", "Ruiz"));
    SyncCollection collection(server(), QStringLiteral("Mis contactos"));
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    QVERIFY(synchronize(book, collection).agreed());
    {
        ContactStore store(book.book.path);
        const std::optional<SyncAccount> account = SyncEngine::boundAccount(store);
        QVERIFY(account);
        QCOMPARE(account->name, QStringLiteral("Mis contactos"));
        QVERIFY2(account->lastSync >= before && account->lastSync <= QDateTime::currentDateTimeUtc(),
                 qPrintable(account->lastSync.toString(Qt::ISODate)));
    }
    // As an earlier version of the program left it.
    QCOMPARE(book.raw.exec("ALTER TABLE SyncAccount DROP COLUMN AddressBook;"
                           "ALTER TABLE SyncAccount DROP COLUMN LastSync"),
             SQLITE_OK);
    {
        ContactStore store(book.book.path);
        const std::optional<SyncAccount> account = SyncEngine::boundAccount(store);
        QVERIFY(account);
        QCOMPARE(account->collection, collection.url.toString());
        QVERIFY(!account->lastSync.isValid());
    }
    book.set(book.idOf("Ana"), "Phone", "600");
    const SyncSummary summary = synchronize(book, collection);
    QVERIFY(summary.agreed());
    QCOMPARE(summary.changedThere, 1);
    ContactStore store(book.book.path);
    QVERIFY(SyncEngine::boundAccount(store)->lastSync >= before);
}

void TestSyncEngine::unreadableCardIsSkipped()
{
    if (server().kind() == DavKind::Radicale)
        QSKIP("Radicale refuses to store an unreadable card");
    SyncCollection collection(server());
    collection.put("good.vcf", otherClientCard("good", "Ana", "Ruiz"));
    collection.put("bad.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bad\r\nN:Gil;Eva;;;\r\nNO COLON ON THIS LINE\r\n"
                              "END:VCARD\r\n");
    SyncBook book;

    const SyncSummary summary = synchronize(book, collection);
    QVERIFY(!summary.agreed());
    QCOMPARE(summary.skipped.size(), 1);
    QVERIFY(summary.skipped.first().startsWith(QLatin1String("bad.vcf: ")));
    QCOMPARE(book.rows(), QStringList{"Ana|Ruiz||||"});
    // Still reported by the next sync, until the card is mended.
    QCOMPARE(synchronize(book, collection).skipped.size(), 1);
    collection.put("bad.vcf", otherClientCard("bad", "Eva", "Gil"));
    QVERIFY(synchronize(book, collection).agreed());
    QCOMPARE(book.rows(), (QStringList{"Ana|Ruiz||||", "Eva|Gil||||"}));
}

void TestSyncEngine::requestBounds()
{
    SyncBook book;
    for (int i = 0; i < 8; ++i)
        book.add(person(QStringLiteral("P%1").arg(i), "Test"));
    SyncCollection collection(server());
    QVERIFY(synchronize(book, collection).agreed());

    const SyncSummary quiet = synchronize(book, collection);
    QVERIFY(quiet.challenges <= 1);
    QVERIFY2(quiet.requests - quiet.challenges <= 4, qPrintable(QString::number(quiet.requests)));

    // k changes, on both sides.
    for (int i = 0; i < 3; ++i)
        book.set(book.idOf(QStringLiteral("P%1").arg(i)), "Phone", "9");
    book.remove(book.idOf("P3"));
    book.add(person("New", "Test"));
    collection.put("other.vcf", otherClientCard("other", "Other", "Test"));
    const int k = 6;
    const SyncSummary changed = synchronize(book, collection);
    QVERIFY(changed.agreed());
    QVERIFY(changed.challenges <= 1);
    QVERIFY2(changed.requests - changed.challenges <= k + 4, qPrintable(QString::number(changed.requests)));
}

QTEST_GUILESS_MAIN(TestSyncEngine)
#include "tst_syncengine.moc"
