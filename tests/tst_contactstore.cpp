#include "testbook.h"

#include "contacts/contactdirectory.h"
#include "contacts/contactstore.h"
#include "contacts/databasepath.h"

#include <QTest>

using namespace ferncard;

Q_DECLARE_METATYPE(ferncard::StoreFailure)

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

// Each kind of file the program must refuse, made by a small recipe in the
// book's folder. The file must come out byte for byte as it went in.
void TestContactStore::refusedFiles_data()
{
    QTest::addColumn<QString>("recipe");
    QTest::addColumn<StoreFailure>("failure");
    QTest::newRow("missing") << "missing" << StoreFailure::Missing;
    QTest::newRow("empty file") << "empty" << StoreFailure::NotABook;
    QTest::newRow("text file") << "text" << StoreFailure::NotABook;
    QTest::newRow("old Jet book") << "jet" << StoreFailure::OldEngine;
    QTest::newRow("old ACE book") << "ace" << StoreFailure::OldEngine;
    QTest::newRow("database without Data") << "nodata" << StoreFailure::WrongShape;
    QTest::newRow("Data without Email") << "noemail" << StoreFailure::WrongShape;
    QTest::newRow("Data without name indexes") << "noindex" << StoreFailure::WrongShape;
    QTest::newRow("truncated book") << "truncated" << StoreFailure::Damaged;
    QTest::newRow("a folder in its place") << "folder" << StoreFailure::NotABook;
}

void TestContactStore::refusedFiles()
{
    QFETCH(QString, recipe);
    QFETCH(StoreFailure, failure);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fernbook.mdb"));
    auto write = [&](const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    auto rawSql = [&](const char* sql) {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    if (recipe == QLatin1String("empty"))
        write({});
    else if (recipe == QLatin1String("text"))
        write("Ana Ruiz, 555 1234\nEva Gil, 555 9876\n");
    else if (recipe == QLatin1String("jet"))
        write(QByteArray("\x00\x01\x00\x00", 4) + "Standard Jet DB" + QByteArray(2048, '\0'));
    else if (recipe == QLatin1String("ace"))
        write(QByteArray("\x00\x01\x00\x00", 4) + "Standard ACE DB" + QByteArray(2048, '\0'));
    else if (recipe == QLatin1String("nodata"))
        rawSql("CREATE TABLE Other (x)");
    else if (recipe == QLatin1String("noemail"))
        rawSql("CREATE TABLE Data (Id INTEGER PRIMARY KEY, Fname, Lname, Phone, Fax, Address);"
               "CREATE INDEX Fname ON Data (Fname, Lname); CREATE INDEX Lname ON Data (Lname, Fname);");
    else if (recipe == QLatin1String("noindex"))
        rawSql("CREATE TABLE Data (Id INTEGER PRIMARY KEY, Fname, Lname, Phone, Fax, Address, Email)");
    else if (recipe == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("fernbook.mdb")));
    else if (recipe == QLatin1String("truncated")) {
        createBook(path);
        {
            RawBook raw(path);
            raw.exec("BEGIN");
            for (int i = 0; i < 500; ++i)
                raw.insert(contact(QStringLiteral("Name%1").arg(i), QStringLiteral("Surname"), QString(200, u'x')));
            raw.exec("COMMIT");
        }
        QFile file(path);
        QVERIFY(file.resize(file.size() / 2));
    }
    const QByteArray before = fileDigest(path);

    try {
        ContactStore store(path);
        QFAIL("the file was accepted");
    } catch (const StoreError& error) {
        QCOMPARE(error.kind(), failure);
        QCOMPARE(error.path(), path);
        QVERIFY(!error.detail().isEmpty());
    }
    QCOMPARE(fileDigest(path), before);
    QCOMPARE(QFileInfo::exists(path), recipe != QLatin1String("missing"));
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
    QCOMPARE(store.recordCount(), 0);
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
    QVERIFY_THROWS_EXCEPTION(StoreError, store.moveLast()); // an empty table has no last row
    QVERIFY_THROWS_EXCEPTION(StoreError, store.seek(1));    // seek works under "PrimaryKey" only

    store.addNew();
    store.setField(Field::Fname, QStringLiteral("Eva"));
    store.setField(Field::Lname, QStringLiteral("Gil"));
    store.setField(Field::Address, QStringLiteral("Calle 1\nMadrid"));
    store.update();
    store.addNew();
    store.setField(Field::Fname, QStringLiteral("Ana"));
    store.setField(Field::Lname, QStringLiteral("Ruiz"));
    store.update();
    QCOMPARE(store.recordCount(), 2);
    store.moveLast();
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
    QCOMPARE(store.recordCount(), 1);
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
