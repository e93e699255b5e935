#include "testbook.h"

#include "contacts/contactdirectory.h"
#include "contacts/contactscan.h"
#include "contacts/contactstore.h"
#include "contacts/databasepath.h"

#include <QTest>

using namespace ferncard;

Q_DECLARE_METATYPE(ferncard::StoreFailure)
Q_DECLARE_METATYPE(BadBook)

class TestContactStore : public QObject
{
    Q_OBJECT

private slots:
    void databasePath_data();
    void databasePath();
    void refusedFiles_data();
    void refusedFiles();
    void createRefusesExistingFile();
    void newBookHasItsMarks();
    void nullTextsReadAsEmpty();
    void outdatedCollationRebuildsIndexes();
    void walBookBecomesOneFileAgain();
    void idsAreNeverReused();
    void lockedBookRefusesWriteAndKeepsRow();
    void cursorOperations();
    void deleteTakesKeptCard();
};

void TestContactStore::databasePath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    QTest::newRow("root") << "/"
                          << "/fernbook.mdb";
    QTest::newRow("folder") << "/opt/ferncard"
                            << "/opt/ferncard/fernbook.mdb";
    QTest::newRow("folder ending in separator") << "/opt/ferncard/"
                                                << "/opt/ferncard/fernbook.mdb";
}

void TestContactStore::databasePath()
{
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QCOMPARE(DatabasePath(folder), path);
}

// Each kind of file the program must refuse: the store names the kind and
// the file, and the file comes out byte for byte as it went in, with nothing
// new beside it. (What the user is told is the window tests' part.)
void TestContactStore::refusedFiles_data()
{
    QTest::addColumn<BadBook>("bad");
    QTest::addColumn<StoreFailure>("failure");
    QTest::newRow("missing") << BadBook::Missing << StoreFailure::Missing;
    QTest::newRow("empty file") << BadBook::Empty << StoreFailure::NotABook;
    QTest::newRow("text file") << BadBook::Text << StoreFailure::NotABook;
    QTest::newRow("old Jet book") << BadBook::JetEngine << StoreFailure::OldEngine;
    QTest::newRow("old ACE book") << BadBook::AceEngine << StoreFailure::OldEngine;
    QTest::newRow("database without Data") << BadBook::NoDataTable << StoreFailure::WrongShape;
    QTest::newRow("Data without Email") << BadBook::DataLacksField << StoreFailure::WrongShape;
    QTest::newRow("Data without name indexes") << BadBook::NoNameIndexes << StoreFailure::WrongShape;
    QTest::newRow("book cut off halfway") << BadBook::Truncated << StoreFailure::Damaged;
    QTest::newRow("a folder in its place") << BadBook::Folder << StoreFailure::NotABook;
    QTest::newRow("locked by another writer") << BadBook::Locked << StoreFailure::Busy;
}

void TestContactStore::refusedFiles()
{
    QFETCH(BadBook, bad);
    QFETCH(StoreFailure, failure);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fernbook.mdb"));
    std::unique_ptr<RawBook> locker = makeBadBook(bad, path);
    const QByteArray before = fileDigest(path);
    const QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    try {
        ContactStore store(path, 50);
        QFAIL("the file was accepted");
    } catch (const StoreError& error) {
        QCOMPARE(error.kind(), failure);
        QCOMPARE(error.path(), path);
        QVERIFY(!error.detail().isEmpty());
    }
    QCOMPARE(fileDigest(path), before);
    locker.reset();
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), entries);
    QCOMPARE(QFileInfo::exists(path), bad != BadBook::Missing);
}

void TestContactStore::createRefusesExistingFile()
{
    TestBook book;
    RawBook(book.path).insert(contact(QStringLiteral("Ana"), QStringLiteral("Ruiz")));
    const QByteArray before = fileDigest(book.path);
    QVERIFY_THROWS_EXCEPTION(StoreError, createBook(book.path));
    QCOMPARE(fileDigest(book.path), before);
}

void TestContactStore::newBookHasItsMarks()
{
    TestBook book;
    RawBook raw(book.path);
    QCOMPARE(raw.scalar("PRAGMA application_id").toInt(), BookApplicationId);
    QCOMPARE(raw.scalar("PRAGMA user_version").toInt(), nameCollationVersion());
    QCOMPARE(raw.scalar("SELECT group_concat(name) FROM (SELECT name FROM pragma_index_list('Data') ORDER BY name)"),
             QStringLiteral("Fname,Lname"));
    QVERIFY(raw.scalar("SELECT sql FROM sqlite_master WHERE name = 'Data'").contains(QLatin1String("PrimaryKey")));
    ContactStore store(book.path); // and the program accepts it
    QCOMPARE(ContactScan(store).count(), 0);
}

// Other tools may leave nulls in a book whose fields allow them.
void TestContactStore::nullTextsReadAsEmpty()
{
    static constexpr auto Schema =
        sqlText("CREATE TABLE Data (Id INTEGER PRIMARY KEY AUTOINCREMENT, Fname TEXT, Lname TEXT, "
                "Phone TEXT, Fax TEXT, Address TEXT, Email TEXT);"
                "CREATE INDEX Fname ON Data (Fname COLLATE ",
                NameCollation, ", Lname COLLATE ", NameCollation,
                ");"
                "CREATE INDEX Lname ON Data (Lname COLLATE ",
                NameCollation, ", Fname COLLATE ", NameCollation,
                ");"
                "INSERT INTO Data (Fname) VALUES ('Ana');"
                "INSERT INTO Data (Lname, Phone) VALUES (NULL, NULL);");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fernbook.mdb"));
    QCOMPARE(RawBook(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).exec(Schema.data()), SQLITE_OK);
    ContactStore store(path);
    ContactDirectory directory(store);
    QCOMPARE(directory.FillNameList(SortOrder::FirstName), (QStringList{QStringLiteral(" "), QStringLiteral("Ana ")}));
    QCOMPARE(directory.ShowRecord(0), ContactRecord{});
    QCOMPARE(directory.FillNameList(SortOrder::LastName), (QStringList{QStringLiteral(", "), QStringLiteral(", Ana")}));
}

void TestContactStore::outdatedCollationRebuildsIndexes()
{
    TestBook book;
    {
        RawBook raw(book.path);
        raw.insert(contact(QStringLiteral("Muñoz"), {}));
        raw.exec("PRAGMA user_version = 7");
    }
    {
        ContactStore store(book.path);
    }
    RawBook raw(book.path);
    QCOMPARE(raw.scalar("PRAGMA user_version").toInt(), nameCollationVersion());
    QCOMPARE(raw.scalar("PRAGMA integrity_check"), QStringLiteral("ok"));
}

// Another tool may have switched the book to write-ahead logging, which keeps
// recent saves in a second file; the program turns it back into one file.
void TestContactStore::walBookBecomesOneFileAgain()
{
    TestBook book;
    QCOMPARE(RawBook(book.path).scalar("PRAGMA journal_mode = WAL"), QStringLiteral("wal"));
    {
        ContactStore store(book.path);
        ContactDirectory(store).WriteRecord(contact(QStringLiteral("Ana"), {}), true, -1);
    }
    QCOMPARE(RawBook(book.path).scalar("PRAGMA journal_mode"), QStringLiteral("delete"));
    QVERIFY(!QFile::exists(book.path + QStringLiteral("-wal")));
}

void TestContactStore::idsAreNeverReused()
{
    TestBook book;
    ContactStore store(book.path);
    ContactDirectory directory(store);
    for (const char* name : {"Ana", "Eva", "Zoe"})
        directory.WriteRecord(contact(QString::fromUtf8(name), {}), true, -1);
    directory.FillNameList(SortOrder::FirstName);
    const std::int32_t highest = directory.IdMap().at(2); // Zoe came last
    directory.DeleteRecord(2);
    directory.WriteRecord(contact(QStringLiteral("Bea"), {}), true, -1);
    directory.FillNameList(SortOrder::FirstName);
    QCOMPARE(directory.IdMap().size(), std::size_t(3));
    QVERIFY(directory.IdMap().at(1) > highest); // "Bea" took a fresh Id
}

// A second program holding the book: the write waits out the busy timeout,
// then is refused as Busy, and the row keeps its old texts.
void TestContactStore::lockedBookRefusesWriteAndKeepsRow()
{
    TestBook book;
    RawBook(book.path).insert(contact(QStringLiteral("Ana"), QStringLiteral("Ruiz"), QStringLiteral("111")));
    ContactStore store(book.path, 50);
    ContactDirectory directory(store);
    directory.FillNameList(SortOrder::FirstName);

    RawBook other(book.path);
    QCOMPARE(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    try {
        directory.WriteRecord(contact(QStringLiteral("Ana"), QStringLiteral("Ruiz"), QStringLiteral("222")), false, 0);
        QFAIL("the write went through a lock");
    } catch (const StoreError& error) {
        QCOMPARE(error.kind(), StoreFailure::Busy);
    }
    QVERIFY_THROWS_EXCEPTION(StoreError, directory.DeleteRecord(0));
    QCOMPARE(other.exec("COMMIT"), SQLITE_OK);
    QCOMPARE(directory.ShowRecord(0).Phone, QStringLiteral("111"));
}

void TestContactStore::cursorOperations()
{
    TestBook book;
    ContactStore store(book.path);
    store.setIndex(SortOrder::LastName);
    QVERIFY_THROWS_EXCEPTION(StoreError, store.moveFirst()); // an empty table has no first row
    QVERIFY_THROWS_EXCEPTION(StoreError, store.seek(1));     // seek works under "PrimaryKey" only

    store.addNew();
    store.setField(Field::Fname, QStringLiteral("Eva"));
    store.setField(Field::Lname, QStringLiteral("Gil"));
    store.setField(Field::Address, QStringLiteral("Calle 1\nMadrid"));
    store.update();
    store.addNew();
    store.setField(Field::Fname, QStringLiteral("Ana"));
    store.setField(Field::Lname, QStringLiteral("Ruiz"));
    store.update();
    QCOMPARE(ContactScan(store).count(), 2);
    store.moveFirst();
    QCOMPARE(store.text(Field::Lname), QStringLiteral("Gil"));
    store.moveNext();
    QCOMPARE(store.text(Field::Lname), QStringLiteral("Ruiz")); // last in last-name order
    QCOMPARE(store.text(Field::Fname), QStringLiteral("Ana"));

    store.setIndex(SortOrder::FirstName);
    store.moveFirst();
    QCOMPARE(store.text(Field::Fname), QStringLiteral("Ana"));
    store.moveNext();
    QCOMPARE(store.text(Field::Address), QStringLiteral("Calle 1\nMadrid")); // beyond the index's columns
    const std::int32_t evaId = store.id();
    store.moveNext();
    QVERIFY(!store.hasCurrentRow());

    store.setPrimaryKeyIndex();
    store.seek(evaId);
    QCOMPARE(store.text(Field::Lname), QStringLiteral("Gil"));
    store.edit();
    store.setField(Field::Phone, QStringLiteral("555"));
    store.update();
    store.seek(evaId);
    QCOMPARE(store.text(Field::Phone), QStringLiteral("555"));
    QCOMPARE(store.text(Field::Address), QStringLiteral("Calle 1\nMadrid")); // untouched fields kept
    store.seek(evaId + 100);
    QVERIFY(!store.hasCurrentRow());
    QVERIFY_THROWS_EXCEPTION(StoreError, store.text(Field::Fname));
    store.seek(evaId);
    store.deleteCurrent();
    QCOMPARE(ContactScan(store).count(), 1);
    store.close();
    QVERIFY_THROWS_EXCEPTION(StoreError, store.setIndex(SortOrder::FirstName));
}

// A contact's kept card goes with it, in the same transaction: when the card
// cannot be removed, the contact stays too.
void TestContactStore::deleteTakesKeptCard()
{
    TestBook book;
    RawBook raw(book.path);
    raw.insert(contact(QStringLiteral("Ana"), {}));
    const qint64 eva = raw.insert(contact(QStringLiteral("Eva"), {}));
    QCOMPARE(raw.exec("CREATE TABLE Cards (Id INTEGER PRIMARY KEY, Card TEXT NOT NULL);"
                      "INSERT INTO Cards SELECT Id, 'BEGIN:VCARD' FROM Data"),
             SQLITE_OK);
    ContactStore store(book.path);
    ContactDirectory directory(store);
    directory.FillNameList(SortOrder::FirstName);
    directory.DeleteRecord(0);
    QCOMPARE(raw.scalar("SELECT group_concat(Id) FROM Cards"), QString::number(eva));
    QCOMPARE(raw.scalar("SELECT group_concat(Fname) FROM Data"), QStringLiteral("Eva"));

    QCOMPARE(raw.exec("CREATE TRIGGER keep BEFORE DELETE ON Cards BEGIN SELECT RAISE(ABORT, 'kept'); END"), SQLITE_OK);
    directory.FillNameList(SortOrder::FirstName);
    QVERIFY_THROWS_EXCEPTION(StoreError, directory.DeleteRecord(0));
    QCOMPARE(raw.scalar("SELECT group_concat(Fname) FROM Data"), QStringLiteral("Eva"));
    QCOMPARE(raw.scalar("SELECT count(*) FROM Cards"), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestContactStore)
#include "tst_contactstore.moc"
