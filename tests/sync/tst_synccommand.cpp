// `fernbook sync` as scripts run it, against both servers: the first sync
// binds the book, later ones need no address, a bound book refuses another,
// conflicts are listed on standard output with exit status 0, the password
// comes from standard input and is never shown, and a sync killed midway is
// finished by the next one.

#include "syncfixture.h"

#include <QProcess>

#include <optional>

using namespace ferncard;
using namespace ferncard::sync;

namespace {

struct Run {
    int status = -1;
    QString out;
    QString err;
};

Run fernbook(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(QString::fromLocal8Bit(qgetenv("FERNBOOK")), QStringList{"sync"} + arguments);
    process.write(input);
    process.closeWriteChannel();
    Run run;
    if (!process.waitForFinished(120'000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class TestSyncCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void cleanupTestCase();

    void firstSyncBindsLaterSyncsNeedNoAddress();
    void conflictsAreListedAndStillSucceed();
    void boundBookRefusesAnotherAddressBook();
    void choosingAmongAddressBooks_data();
    void choosingAmongAddressBooks();
    void forgetAccount();
    void wrongPasswordIsNeverShown();
    void plainHttpElsewhereIsRefused();
    void unreadableCardMeansNotAgreed();
    void wrongArguments_data();
    void wrongArguments();
    void killedMidSyncIsFinishedNextTime();

private:
    DavServer& server();
    QStringList bindArguments(const SyncBook& book, const SyncCollection& collection) const;
    QByteArray passwordLine() const { return m_password + "\n"; }

    ServerPair m_servers;
    QByteArray m_password = "secret";
};

void TestSyncCommand::initTestCase_data()
{
    ServerPair::addRows();
}

void TestSyncCommand::initTestCase()
{
    QVERIFY2(QFileInfo(QString::fromLocal8Bit(qgetenv("FERNBOOK"))).isExecutable(), "FERNBOOK names no program");
    QVERIFY2(m_servers.start(), qPrintable(m_servers.error()));
}

void TestSyncCommand::cleanupTestCase()
{
    m_servers.stop();
}

DavServer& TestSyncCommand::server()
{
    return m_servers.current();
}

QStringList TestSyncCommand::bindArguments(const SyncBook& book, const SyncCollection& collection) const
{
    return {book.book.path, "--url", collection.url.toString(), "--user", collection.server.user(), "--password-stdin"};
}

void TestSyncCommand::firstSyncBindsLaterSyncsNeedNoAddress()
{
    SyncBook book;
    book.add(person("Ana", "Ruiz", "600"));
    SyncCollection collection(server());
    collection.put("eva.vcf", otherClientCard("eva", "Eva", "Gil"));

    const Run first = fernbook(bindArguments(book, collection), passwordLine());
    QCOMPARE(first.status, 0);
    QVERIFY2(first.out.startsWith(QStringLiteral("Synchronized with %1.\n").arg(serverName(collection.url))),
             qPrintable(first.out + first.err));
    QVERIFY(first.out.contains(QLatin1String("On this computer: 1 added, 0 changed, 0 deleted.")));
    QVERIFY(first.out.contains(QLatin1String("On the server: 1 added, 0 changed, 0 deleted.")));
    QCOMPARE(book.rows(), collection.rows());

    book.set(book.idOf("Ana"), "Phone", "601");
    // A password line may end in CR LF when it comes from another system.
    const Run later = fernbook({book.book.path, "--password-stdin"}, m_password + "\r\n");
    QCOMPARE(later.status, 0);
    QVERIFY(later.out.contains(QLatin1String("On the server: 0 added, 1 changed, 0 deleted.")));
    QCOMPARE(collection.rows(), (QStringList{"Ana|Ruiz|601|||", "Eva|Gil||||"}));
    // Naming the same address book and user again is fine.
    QCOMPARE(fernbook(bindArguments(book, collection), passwordLine()).status, 0);
}

void TestSyncCommand::conflictsAreListedAndStillSucceed()
{
    SyncBook book;
    const qint64 ana = book.add(person("Ana", "Ruiz"));
    SyncCollection collection(server());
    QCOMPARE(fernbook(bindArguments(book, collection), passwordLine()).status, 0);
    book.set(ana, "Phone", "111");
    collection.rewrite(collection.cards().firstKey(), "Ana", "Ruiz", "TEL:222\r\n");

    const Run run = fernbook({book.book.path, "--password-stdin"}, passwordLine());
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains(QLatin1String("Changed on both sides since the last synchronization (both versions are "
                                            "kept, on both sides):\n  Ana Ruiz\n")),
             qPrintable(run.out));
    QCOMPARE(book.rows(), (QStringList{"Ana|Ruiz|111|||", "Ana|Ruiz|222|||"}));
    QCOMPARE(collection.rows(), book.rows());
}

void TestSyncCommand::boundBookRefusesAnotherAddressBook()
{
    SyncBook book;
    SyncCollection first(server());
    SyncCollection second(server());
    QCOMPARE(fernbook(bindArguments(book, first), passwordLine()).status, 0);
    const Run run = fernbook(bindArguments(book, second), passwordLine());
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, QStringLiteral("fernbook sync: This contact book is synchronized with %1 (%3). It cannot be "
                                     "synchronized with %2 (%3) as well.\n")
                          .arg(first.url.toString(), second.url.toString(), server().user()));
    QVERIFY(run.out.isEmpty());
}

// A server address that holds several address books binds to none until
// one is named, by its name or its address.
void TestSyncCommand::choosingAmongAddressBooks_data()
{
    QTest::addColumn<QString>("choice"); // how the second book is named: "name", "NAME", "address", "path"
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said"); // on standard error; empty when the sync runs
    QTest::newRow("none named: listed, nothing bound") << "" << 2 << "has several address books, and none was chosen:";
    QTest::newRow("by name") << "name" << 0 << "";
    QTest::newRow("by name in other case") << "NAME" << 0 << "";
    QTest::newRow("by address") << "address" << 0 << "";
    QTest::newRow("by path") << "path" << 0 << "";
    QTest::newRow("a name no book has: listed, nothing bound")
        << "Trabajo" << 2 << "has no address book called \"Trabajo\". Its address books are:";
    QTest::newRow("a name two books have: listed, nothing bound")
        << "twice" << 2 << "has more than one address book called \"{name}\"; name the one to use by its address:";
}

void TestSyncCommand::choosingAmongAddressBooks()
{
    QFETCH(QString, choice);
    QFETCH(int, status);
    QFETCH(QString, said);
    static int round = 0; // names are unique on the server
    const QString firstName = QStringLiteral("árbol personal %1").arg(++round);
    const QString secondName = QStringLiteral("Trabajo Ñandú %1").arg(round);
    SyncBook book;
    book.add(person("Ana", "Ruiz"));
    SyncCollection first(server(), firstName);
    SyncCollection second(server(), secondName);
    std::optional<SyncCollection> third;
    if (choice == QLatin1String("twice"))
        third.emplace(server(), secondName);
    said.replace(QLatin1String("{name}"), secondName);
    const QByteArray before = fileDigest(book.book.path);
    QStringList arguments{book.book.path, "--url",         server().root().toString(),
                          "--user",       server().user(), "--password-stdin"};
    const QMap<QString, QString> names{{"name", secondName},
                                       {"NAME", secondName.toUpper()},
                                       {"address", second.url.toString()},
                                       {"path", second.url.path()},
                                       {"twice", secondName}};
    if (!choice.isEmpty())
        arguments << "--address-book" << names.value(choice, choice);

    const Run run = fernbook(arguments, passwordLine());
    QCOMPARE(run.status, status);
    if (status != 0) {
        QVERIFY2(run.err.startsWith(QStringLiteral("fernbook sync: %1 ").arg(serverName(server().root())) + said),
                 qPrintable(run.err));
        // Every address book, by name and address, sorted by name as people
        // sort (accents and case aside); then what to do.
        const QString firstLine = QStringLiteral("\n  %1 (%2)\n").arg(firstName, first.url.toString());
        const QString secondLine = QStringLiteral("\n  %1 (%2)\n").arg(secondName, second.url.toString());
        QVERIFY2(run.err.contains(firstLine) && run.err.contains(secondLine), qPrintable(run.err));
        QVERIFY(run.err.indexOf(firstLine) < run.err.indexOf(secondLine));
        QVERIFY(run.err.contains(QLatin1String("Name the one to use with --address-book (its name or its address).")));
        QCOMPARE(fileDigest(book.book.path), before);
        return;
    }
    QCOMPARE(second.rows(), QStringList{"Ana|Ruiz||||"});
    QVERIFY(first.cards().isEmpty());
    // Bound to it: naming it again is fine, naming the other is refused.
    const QStringList later{book.book.path, "--password-stdin", "--address-book"};
    QCOMPARE(fernbook(later + QStringList{secondName}, passwordLine()).status, 0);
    const Run other = fernbook(later + QStringList{firstName}, passwordLine());
    QCOMPARE(other.status, 1);
    QCOMPARE(other.err, QStringLiteral("fernbook sync: This contact book is synchronized with %1 (%2). It cannot be "
                                       "synchronized with %3 (%2) as well.\n")
                            .arg(second.url.toString(), server().user(), firstName));
    // The server's address with the name of the book it is bound to is the same book.
    QCOMPARE(fernbook(QStringList{book.book.path, "--url", server().root().toString(), "--password-stdin",
                                  "--address-book", secondName},
                      passwordLine())
                 .status,
             0);
}

// --forget-account unbinds the book and deletes nothing; with --url it binds
// anew in the same run.
void TestSyncCommand::forgetAccount()
{
    SyncBook book;
    book.add(person("Ana", "Ruiz"));
    SyncCollection first(server());
    SyncCollection second(server());
    QCOMPARE(fernbook(bindArguments(book, first), passwordLine()).status, 0);

    const Run forgot = fernbook({book.book.path, "--forget-account"});
    QCOMPARE(forgot.status, 0);
    QCOMPARE(forgot.out, QStringLiteral("Forgot the address book %1 (user %2). No contact was deleted; the next sync "
                                        "binds the book anew.\n")
                             .arg(first.url.toString(), server().user()));
    QCOMPARE(book.rows(), QStringList{"Ana|Ruiz||||"});
    QCOMPARE(first.rows(), QStringList{"Ana|Ruiz||||"});
    QCOMPARE(book.raw.scalar("SELECT count(*) FROM SyncAccount"), QStringLiteral("0"));
    QCOMPARE(book.raw.scalar("SELECT count(*) FROM SyncItems"), QStringLiteral("0"));
    QCOMPARE(fernbook({book.book.path, "--forget-account"}).out,
             QStringLiteral("This contact book was not bound to any address book.\n"));

    // Bound anew in one run; the contact goes up as a new card there.
    const Run rebound = fernbook(bindArguments(book, second) << "--forget-account", passwordLine());
    QCOMPARE(rebound.status, 0);
    QVERIFY2(rebound.out.contains(QLatin1String("On the server: 1 added")), qPrintable(rebound.out));
    QCOMPARE(second.rows(), QStringList{"Ana|Ruiz||||"});
    // Back to the first: the contact and its card are paired again, not doubled.
    QCOMPARE(fernbook(bindArguments(book, first) << "--forget-account", passwordLine()).status, 0);
    QCOMPARE(first.rows(), QStringList{"Ana|Ruiz||||"});
    QCOMPARE(book.rows(), QStringList{"Ana|Ruiz||||"});
}

void TestSyncCommand::wrongPasswordIsNeverShown()
{
    if (!server().hasAccounts())
        QSKIP("this server has no accounts");
    SyncBook book;
    book.add(person("Ana", "Ruiz"));
    SyncCollection collection(server());
    const QByteArray before = fileDigest(book.book.path);
    const Run run = fernbook(bindArguments(book, collection), "Wr0ngPassw0rd\n");
    QCOMPARE(run.status, 1);
    QVERIFY(run.err.contains(QStringLiteral("%1 refused the user name or password.").arg(serverName(collection.url))));
    QVERIFY(!run.err.contains(QLatin1String("Wr0ngPassw0rd")));
    QVERIFY(!run.out.contains(QLatin1String("Wr0ngPassw0rd")));
    QCOMPARE(fileDigest(book.book.path), before);
    // Nor is the right one kept anywhere in the book.
    QCOMPARE(fernbook(bindArguments(book, collection), passwordLine()).status, 0);
    QFile file(book.book.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(m_password));
}

void TestSyncCommand::plainHttpElsewhereIsRefused()
{
    QFETCH_GLOBAL(int, kind);
    if (DavKind(kind) != DavKind::Radicale)
        QSKIP("needs no server; once is enough");
    SyncBook book;
    const QByteArray before = fileDigest(book.book.path);
    const Run run = fernbook({book.book.path, "--url", "http://dav.example.com/", "--user", "ana", "--password-stdin"},
                             passwordLine());
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.startsWith(QLatin1String("fernbook sync: Ferncard connects to dav.example.com only over HTTPS")),
             qPrintable(run.err));
    QCOMPARE(fileDigest(book.book.path), before);
}

void TestSyncCommand::unreadableCardMeansNotAgreed()
{
    if (server().kind() == DavKind::Radicale)
        QSKIP("Radicale refuses to store an unreadable card");
    SyncBook book;
    SyncCollection collection(server());
    collection.put("good.vcf", otherClientCard("good", "Ana", "Ruiz"));
    collection.put("bad.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bad\r\nNO COLON HERE\r\nEND:VCARD\r\n");
    const Run run = fernbook(bindArguments(book, collection), passwordLine());
    QCOMPARE(run.status, 1);
    QVERIFY(run.out.contains(QLatin1String("Cards on the server that could not be taken (they are left as they "
                                           "are):\n  bad.vcf: ")));
    QCOMPARE(book.rows(), QStringList{"Ana|Ruiz||||"});
}

void TestSyncCommand::wrongArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no book") << QStringList{} << "too few arguments";
    QTest::newRow("unknown option") << QStringList{"book.mdb", "--pasword-stdin"} << "pasword-stdin";
    QTest::newRow("url without value") << QStringList{"book.mdb", "--url"} << "'--url'";
    QTest::newRow("two books") << QStringList{"a.mdb", "b.mdb"} << "\"b.mdb\"";
}

void TestSyncCommand::wrongArguments()
{
    QFETCH_GLOBAL(int, kind);
    if (DavKind(kind) != DavKind::Radicale)
        QSKIP("needs no server; once is enough");
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    const Run run = fernbook(arguments);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.startsWith(QLatin1String("fernbook sync: ")) && run.err.contains(problem)
                 && run.err.contains(QLatin1String("\nusage: fernbook sync BOOK")),
             qPrintable(run.err));
}

void TestSyncCommand::killedMidSyncIsFinishedNextTime()
{
    const int count = 40;
    SyncBook book;
    for (int i = 0; i < count; ++i)
        book.add(person(QStringLiteral("P%1").arg(i), "Test", QString::number(i)));
    SyncCollection collection(server());

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromLocal8Bit(qgetenv("FERNBOOK")), QStringList{"sync"} + bindArguments(book, collection));
    QVERIFY(process.waitForStarted());
    process.write(passwordLine());
    process.closeWriteChannel();
    // Killed once some cards are on the server, as a crash or a power cut would.
    auto dav = collection.client();
    QDeadlineTimer deadline(60'000);
    while (!deadline.hasExpired() && process.state() == QProcess::Running
           && dav.allMembers(collection.url).members.size() < 5)
        QTest::qWait(50);
    process.kill();
    process.waitForFinished();
    const qsizetype sent = dav.allMembers(collection.url).members.size();
    QVERIFY2(sent < count, "the sync ended before it could be killed");
    QVERIFY2(sent >= 5, process.readAll().constData());
    QVERIFY(process.exitStatus() == QProcess::CrashExit);

    const Run run = fernbook({book.book.path, "--password-stdin"}, passwordLine());
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    QCOMPARE(book.rows().size(), count);
    QCOMPARE(collection.rows(), book.rows());
    QCOMPARE(collection.cards().size(), count);
}

QTEST_GUILESS_MAIN(TestSyncCommand)
#include "tst_synccommand.moc"
