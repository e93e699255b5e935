// The check and the repair behind `fernbook check`: what each kind of fault
// is taken for, that a check changes nothing, and that a repair brings back
// every contact or leaves the book exactly as it was.

#include "contacts/bookcheck.h"
#include "contacts/storeerror.h"
#include "toolsfixture.h"

#include <QMap>

using namespace ferncard;

namespace {

// Every file in `folder` with its bytes.
QMap<QString, QByteArray> folderState(const QString& folder)
{
    QMap<QString, QByteArray> state;
    for (const QString& name : folderEntries(folder))
        state.insert(name, fileBytes(QDir(folder).filePath(name)));
    return state;
}

// The journal a new database's first save leaves when a power cut comes
// after the save but before its removal reached the disk: one 512-byte
// header that records no pages and an original size of 0 pages.
QByteArray makingJournal()
{
    QByteArray journal = QByteArray::fromHex("d9d505f920a163d7" // magic
                                             "00000000"         // pages in the journal
                                             "5a17e3c1"         // checksum seed
                                             "00000000"         // the file's size before, in pages
                                             "00000200"         // sector size
                                             "00001000");       // page size
    journal.resize(512, '\0');
    return journal;
}

} // namespace

class TestBookCheck : public QObject
{
    Q_OBJECT

private slots:
    void checkFinds_data();
    void checkFinds();
    void repairRestores_data();
    void repairRestores();
    void repairLeavesAlone_data();
    void repairLeavesAlone();
    void repairWaitsForNoOne();
    void journalFromMaking_data();
    void journalFromMaking();
};

void TestBookCheck::checkFinds_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<BookCondition>("condition");
    QTest::addColumn<bool>("counted"); // whether the check can tell how many contacts there are

    QTest::newRow("sound book") << Fault::None << BookCondition::Sound << true;
    QTest::newRow("stale collation version") << Fault::StaleVersion << BookCondition::StaleOrder << true;
    QTest::newRow("indexes in another collation's order") << Fault::OtherOrder << BookCondition::StaleOrder << true;
    QTest::newRow("damaged name index") << Fault::DamagedNameIndex << BookCondition::IndexesDamaged << true;
    QTest::newRow("missing name index") << Fault::MissingNameIndex << BookCondition::IndexesDamaged << true;
    QTest::newRow("damaged table page") << Fault::DamagedTable << BookCondition::TableDamaged << false;
    QTest::newRow("save cut off by a crash") << Fault::CutOffSave << BookCondition::Unfinished << false;
    QTest::newRow("missing file") << Fault::MissingFile << BookCondition::Missing << false;
    QTest::newRow("text file") << Fault::TextFile << BookCondition::NotABook << false;
    QTest::newRow("empty file") << Fault::EmptyFile << BookCondition::NotABook << false;
    QTest::newRow("database without Data") << Fault::NoDataTable << BookCondition::NotABook << false;
    QTest::newRow("folder") << Fault::Folder << BookCondition::NotABook << false;
}

void TestBookCheck::checkFinds()
{
    QFETCH(Fault, fault);
    QFETCH(BookCondition, condition);
    QFETCH(bool, counted);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fernbook.mdb"));
    makeFault(path, fault);
    const auto before = folderState(dir.path());

    const BookCheck check = checkBook(path);
    QCOMPARE(check.condition, condition);
    QCOMPARE(check.path, path);
    QCOMPARE(check.contacts, counted ? qint64(ContactCount) : check.contacts);
    QCOMPARE(check.problems.isEmpty(), condition == BookCondition::Sound || fault == Fault::StaleVersion);
    QCOMPARE(check.systemVersion, nameCollationVersion());
    // Read-only: not a byte changed, nothing added, no journal left.
    QCOMPARE(folderState(dir.path()), before);
}

void TestBookCheck::repairRestores_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("keepsCopy"); // the pages are rewritten, so the book as it was is kept

    QTest::newRow("stale collation version") << Fault::StaleVersion << false;
    QTest::newRow("indexes in another collation's order") << Fault::OtherOrder << false;
    QTest::newRow("damaged name index") << Fault::DamagedNameIndex << true;
    QTest::newRow("missing name index") << Fault::MissingNameIndex << true;
    QTest::newRow("save cut off by a crash") << Fault::CutOffSave << false;
}

void TestBookCheck::repairRestores()
{
    QFETCH(Fault, fault);
    QFETCH(bool, keepsCopy);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fernbook.mdb"));
    const QStringList contacts = makeFault(path, fault);
    const QByteArray damaged = fileBytes(path);

    const BookRepair repair = repairBook(path);
    QVERIFY(repair.changed);
    QCOMPARE(repair.after.condition, BookCondition::Sound);
    QVERIFY2(repair.after.problems.isEmpty(), qPrintable(repair.after.problems.join(QLatin1Char('\n'))));
    // Every contact back, field for field; the indexes agree with the table.
    QCOMPARE(allContacts(path), contacts);
    RawBook book(path);
    QCOMPARE(book.scalar("PRAGMA user_version").toInt(), nameCollationVersion());
    QCOMPARE(book.scalar("PRAGMA application_id").toInt(), BookApplicationId);
    QCOMPARE(queryRows(book.get(), "SELECT Id FROM Data INDEXED BY Lname "
                                   "ORDER BY Lname COLLATE ferncard_es, Fname COLLATE ferncard_es"),
             queryRows(book.get(), "SELECT Id FROM Data NOT INDEXED "
                                   "ORDER BY Lname COLLATE ferncard_es, Fname COLLATE ferncard_es, Id"));

    QStringList expectedFiles = {QStringLiteral("fernbook.mdb")};
    if (keepsCopy) {
        QCOMPARE(repair.keptCopy, path + QStringLiteral(".before-repair"));
        // Page for page the damaged book; only the header's change counters differ.
        QCOMPARE(fileBytes(repair.keptCopy).mid(100), damaged.mid(100));
        expectedFiles << QStringLiteral("fernbook.mdb.before-repair");
    } else {
        QVERIFY(repair.keptCopy.isEmpty());
    }
    QCOMPARE(folderEntries(dir.path()), expectedFiles);
}

void TestBookCheck::repairLeavesAlone_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<BookCondition>("condition");

    QTest::newRow("sound book") << Fault::None << BookCondition::Sound;
    QTest::newRow("damaged table page") << Fault::DamagedTable << BookCondition::TableDamaged;
    QTest::newRow("missing file") << Fault::MissingFile << BookCondition::Missing;
    QTest::newRow("text file") << Fault::TextFile << BookCondition::NotABook;
    QTest::newRow("database without Data") << Fault::NoDataTable << BookCondition::NotABook;
}

void TestBookCheck::repairLeavesAlone()
{
    QFETCH(Fault, fault);
    QFETCH(BookCondition, condition);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fernbook.mdb"));
    makeFault(path, fault);
    const auto before = folderState(dir.path());
    const QDateTime modified = QFileInfo(path).lastModified();

    const BookRepair repair = repairBook(path);
    QVERIFY(!repair.changed);
    QCOMPARE(repair.before.condition, condition);
    QCOMPARE(repair.after.condition, condition);
    QVERIFY(repair.keptCopy.isEmpty());
    QCOMPARE(folderState(dir.path()), before);
    QCOMPARE(QFileInfo(path).lastModified(), modified);
}

// Damaged indexes are rebuilt under an exclusive lock. While another program
// reads the book (Ferncard listing it), the repair waits, then gives up
// without having changed or added anything.
void TestBookCheck::repairWaitsForNoOne()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fernbook.mdb"));
    makeFault(path, Fault::DamagedNameIndex);
    const auto before = folderState(dir.path());

    RawBook reader(path);
    QCOMPARE(reader.exec("BEGIN"), SQLITE_OK);
    QCOMPARE(reader.scalar("SELECT count(*) FROM Data NOT INDEXED").toInt(), ContactCount);
    try {
        repairBook(path);
        QFAIL("the repair went ahead while the book was in use");
    } catch (const StoreError& e) {
        QCOMPARE(e.kind(), StoreFailure::Busy);
        QVERIFY2(e.detail().contains(QLatin1String("Close Ferncard")), qPrintable(e.detail()));
    }
    QCOMPARE(reader.exec("COMMIT"), SQLITE_OK);
    QCOMPARE(folderState(dir.path()), before);
}

// A copy (or a new book) beside the journal of its own making, which would
// roll it back to an empty file: the check tells a whole file from one cut
// off, never advises a repair that empties it, and the repair sets the
// journal aside (keeping it) and leaves every contact in place.
void TestBookCheck::journalFromMaking_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("cutOff"); // the file holds only its first half
    QTest::addColumn<BookCondition>("condition");

    QTest::newRow("whole copy") << Fault::None << false << BookCondition::LeftoverJournal;
    QTest::newRow("whole copy in another name order") << Fault::OtherOrder << false << BookCondition::LeftoverJournal;
    QTest::newRow("copy cut off halfway") << Fault::None << true << BookCondition::UnfinishedCopy;
}

void TestBookCheck::journalFromMaking()
{
    QFETCH(Fault, fault);
    QFETCH(bool, cutOff);
    QFETCH(BookCondition, condition);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fernbook.mdb"));
    const QStringList contacts = makeFault(path, fault);
    if (cutOff) {
        QFile file(path);
        QVERIFY(file.resize(file.size() / 2));
    }
    {
        QFile journal(path + QStringLiteral("-journal"));
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write(makingJournal());
    }
    const auto before = folderState(dir.path());

    const BookCheck check = checkBook(path);
    QCOMPARE(check.condition, condition);
    QCOMPARE(check.repairable(), !cutOff);
    QVERIFY2(check.problems.value(0).contains(QLatin1String("empty file")), qPrintable(check.problems.value(0)));
    QCOMPARE(folderState(dir.path()), before);
    QString out;
    QCOMPARE(runProgram(toolPath("FERNBOOK"), {QStringLiteral("check"), path}, &out), 1);
    QVERIFY2(out.contains(cutOff ? QLatin1String("make the copy again") : QLatin1String("set the journal aside")),
             qPrintable(out));
    QVERIFY2(!out.contains(QLatin1String("Nothing is lost")), qPrintable(out));
    QCOMPARE(folderState(dir.path()), before);

    const BookRepair repair = repairBook(path);
    if (cutOff) {
        QVERIFY(!repair.changed);
        QCOMPARE(folderState(dir.path()), before);
        return;
    }
    QVERIFY(repair.changed);
    QCOMPARE(repair.keptJournal, path + QStringLiteral("-journal.before-repair"));
    QCOMPARE(fileBytes(repair.keptJournal), makingJournal());
    QCOMPARE(repair.after.condition, BookCondition::Sound);
    QCOMPARE(repair.after.contacts, qint64(ContactCount));
    QCOMPARE(allContacts(path), contacts); // opened for writing: nothing rolls it away now
    QCOMPARE(folderEntries(dir.path()),
             QStringList({QStringLiteral("fernbook.mdb"), QStringLiteral("fernbook.mdb-journal.before-repair")}));
}

QTEST_GUILESS_MAIN(TestBookCheck)
#include "tst_bookcheck.moc"
