// The backup behind `fernbook backup`: a consistent, checked copy, even while
// another process saves in a loop; never a replaced file, never a partial
// copy left behind.

#include "contacts/bookbackup.h"
#include "contacts/bookcheck.h"
#include "contacts/bookconnection.h"
#include "contacts/storeerror.h"
#include "toolsfixture.h"

#include <QElapsedTimer>

using namespace ferncard;

class TestBookBackup : public QObject
{
    Q_OBJECT

private slots:
    void copiesBook();
    void intoFolder();
    void refuses_data();
    void refuses();
    void removesFailedCopy();
    void nameTakenMeanwhile();
    void whileSaving();
};

void TestBookBackup::copiesBook()
{
    TestBook book;
    fillBook(book.path, 500);
    const QByteArray original = fileBytes(book.path);
    const QString destination = book.dir.filePath(QStringLiteral("copy.mdb"));

    const BookBackup backup = backupBook(book.path, destination);
    QCOMPARE(backup.destination, destination);
    QCOMPARE(backup.contacts, 500);
    QCOMPARE(backup.bytes, QFileInfo(destination).size());
    QCOMPARE(allContacts(destination), allContacts(book.path));
    QCOMPARE(checkBook(destination).condition, BookCondition::Sound);
    QCOMPARE(fileBytes(book.path), original);
    QCOMPARE(QFileInfo(destination).permissions(), QFileInfo(book.path).permissions());
    QCOMPARE(folderEntries(book.dir.path()), QStringList({QStringLiteral("copy.mdb"), QStringLiteral("fernbook.mdb")}));
}

void TestBookBackup::intoFolder()
{
    TestBook book;
    fillBook(book.path, 10);
    QTemporaryDir folder;

    const BookBackup backup = backupBook(book.path, folder.path());
    const QStringList entries = folderEntries(folder.path());
    QCOMPARE(entries.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^fernbook-\d{4}-\d\d-\d\d-\d{6}\.mdb$)"))
                 .match(entries.first())
                 .hasMatch(),
             qPrintable(entries.first()));
    QCOMPARE(backup.destination, QDir(folder.path()).filePath(entries.first()));
    QCOMPARE(allContacts(backup.destination), allContacts(book.path));
}

void TestBookBackup::refuses_data()
{
    QTest::addColumn<QString>("bookName");    // relative to the test folder
    QTest::addColumn<QString>("destination"); // relative to the test folder
    QTest::addColumn<QString>("presentFile"); // made before the backup, must survive it
    QTest::addColumn<StoreFailure>("failure");

    QTest::newRow("a file at the destination") << "fernbook.mdb"
                                               << "copy.mdb"
                                               << "copy.mdb" << StoreFailure::Other;
    QTest::newRow("the book itself as destination") << "fernbook.mdb"
                                                    << "fernbook.mdb"
                                                    << "" << StoreFailure::Other;
    QTest::newRow("a journal at the destination") << "fernbook.mdb"
                                                  << "copy.mdb"
                                                  << "copy.mdb-journal" << StoreFailure::Other;
    QTest::newRow("no folder for the destination") << "fernbook.mdb"
                                                   << "missing/copy.mdb"
                                                   << "" << StoreFailure::ReadOnly;
    QTest::newRow("no book") << "nothere.mdb"
                             << "copy.mdb"
                             << "" << StoreFailure::Missing;
    QTest::newRow("not a book") << "notes.txt"
                                << "copy.mdb"
                                << "notes.txt" << StoreFailure::NotABook;
}

void TestBookBackup::refuses()
{
    QFETCH(QString, bookName);
    QFETCH(QString, destination);
    QFETCH(QString, presentFile);
    QFETCH(StoreFailure, failure);
    TestBook book;
    fillBook(book.path, 10);
    const QDir dir(book.dir.path());
    if (!presentFile.isEmpty()) {
        QFile file(dir.filePath(presentFile));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("someone else's file\n");
    }
    QMap<QString, QByteArray> before;
    for (const QString& name : folderEntries(dir.path()))
        before.insert(name, fileBytes(dir.filePath(name)));

    try {
        backupBook(dir.filePath(bookName), dir.filePath(destination));
        QFAIL("the backup did not refuse");
    } catch (const StoreError& e) {
        QCOMPARE(e.kind(), failure);
        QVERIFY(!e.detail().isEmpty());
    }
    QMap<QString, QByteArray> after;
    for (const QString& name : folderEntries(dir.path()))
        after.insert(name, fileBytes(dir.filePath(name)));
    QCOMPARE(after, before);
}

// A copy that fails its check is removed; nothing else in the folder is.
void TestBookBackup::removesFailedCopy()
{
    TestBook book;
    fillBook(book.path, 3000);
    damagePageOf(book.path, "Data");
    if (QTest::currentTestFailed())
        return;
    const QString destination = book.dir.filePath(QStringLiteral("copy.mdb"));
    try {
        backupBook(book.path, destination);
        QFAIL("a copy of a damaged book was reported good");
    } catch (const StoreError& e) {
        QCOMPARE(e.kind(), StoreFailure::Damaged);
        QVERIFY2(e.detail().contains(QLatin1String("fernbook check")), qPrintable(e.detail()));
    }
    QCOMPARE(folderEntries(book.dir.path()), QStringList{QStringLiteral("fernbook.mdb")});
}

// A copy is made under a name of its own and named only when it is whole.
// When the name was taken meanwhile, the other file is left alone, the copy
// can go elsewhere, and an unpublished copy leaves nothing behind.
void TestBookBackup::nameTakenMeanwhile()
{
    TestBook book;
    fillBook(book.path, 10);
    const QDir dir(book.dir.path());
    {
        DatabaseHandle source;
        QCOMPARE(openBookConnection(book.path, SQLITE_OPEN_READONLY, source), SQLITE_OK);
        NewDatabaseFile copy(dir.filePath(QStringLiteral("copy.mdb")),
                             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(copy.temporaryPath().startsWith(dir.filePath(QStringLiteral("copy.mdb.partial-"))));
        QString message;
        QCOMPARE(copy.copyFrom(source.get(), message), SQLITE_OK);
        QCOMPARE(folderEntries(dir.path()),
                 QStringList({QFileInfo(copy.temporaryPath()).fileName(), QStringLiteral("fernbook.mdb")}));
        QFile other(dir.filePath(QStringLiteral("copy.mdb")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("someone else's file\n");
        other.close();

        bool taken = false;
        QVERIFY(!copy.publish(dir.filePath(QStringLiteral("copy.mdb")), message, &taken));
        QVERIFY(taken);
        QCOMPARE(fileBytes(dir.filePath(QStringLiteral("copy.mdb"))), QByteArray("someone else's file\n"));
        QVERIFY(copy.publish(dir.filePath(QStringLiteral("copy-2.mdb")), message, &taken));
    }
    QCOMPARE(allContacts(dir.filePath(QStringLiteral("copy-2.mdb"))), allContacts(book.path));
    QCOMPARE(folderEntries(dir.path()),
             QStringList({QStringLiteral("copy-2.mdb"), QStringLiteral("copy.mdb"), QStringLiteral("fernbook.mdb")}));
    {
        NewDatabaseFile unpublished(dir.filePath(QStringLiteral("copy-3.mdb")), QFileDevice::ReadOwner);
        QVERIFY(QFileInfo::exists(unpublished.temporaryPath()));
    }
    QCOMPARE(folderEntries(dir.path()).size(), 3);
}

// Another process saves in a loop, about a hundred times a second (each save
// adds a contact and marks it "done" in one transaction), while backups are
// taken. Every copy passes the
// integrity check and holds whole saves only: contacts 1..n, all "done".
void TestBookBackup::whileSaving()
{
    TestBook book;
    fillBook(book.path, 200);
    RawBook(book.path).exec("UPDATE Data SET Phone = 'done'");
    QProcess saver;
    saver.start(toolPath("BOOKSAVER"),
                {QStringLiteral("save"), book.path, QStringLiteral("4000"), QStringLiteral("5")});
    QVERIFY(saver.waitForStarted());

    QTemporaryDir copies;
    QElapsedTimer clock;
    clock.start();
    QList<qint64> counts;
    while (saver.state() != QProcess::NotRunning && clock.elapsed() < 30000) {
        const QString destination = copies.filePath(QStringLiteral("copy-%1.mdb").arg(counts.size()));
        const BookBackup backup = backupBook(book.path, destination);
        QCOMPARE(checkBook(destination).condition, BookCondition::Sound);
        RawBook copy(destination);
        QCOMPARE(copy.scalar("SELECT count(*) FROM Data NOT INDEXED").toLongLong(), backup.contacts);
        QCOMPARE(copy.scalar("SELECT max(Id) FROM Data").toLongLong(), backup.contacts);
        QCOMPARE(copy.scalar("SELECT count(*) FROM Data WHERE Phone <> 'done'"), QStringLiteral("0"));
        counts << backup.contacts;
        QTest::qWait(50);
    }
    if (saver.state() != QProcess::NotRunning)
        QVERIFY(saver.waitForFinished(30000));
    QCOMPARE(saver.exitStatus(), QProcess::NormalExit);
    QCOMPARE(saver.exitCode(), 0); // no save failed or waited too long for the backups
    const int saves = saver.readAllStandardOutput().trimmed().toInt();
    qInfo("%d saves by the other process, %d backups taken meanwhile, holding %lld to %lld contacts", saves,
          int(counts.size()), counts.value(0), counts.value(counts.size() - 1));
    QVERIFY(saves > 0);
    QVERIFY(counts.size() >= 5);
    QVERIFY2(counts.first() < counts.last(), "the backups should have been taken while the saves went on");
    QCOMPARE(allContacts(book.path).size(), 200 + saves);
}

QTEST_GUILESS_MAIN(TestBookBackup)
#include "tst_bookbackup.moc"
