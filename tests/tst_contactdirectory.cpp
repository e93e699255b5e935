#include "testbook.h"

#include "contacts/contactdirectory.h"
#include "contacts/contactstore.h"

#include <QTest>

using namespace ferncard;

class TestContactDirectory : public QObject
{
    Q_OBJECT

private slots:
    void listEntries_data();
    void listEntries();
    void nameOrder_data();
    void nameOrder();
    void switchingOrderAndBackGivesSameList();
    void deleteShiftsLaterEntries();
    void roundTrip_data();
    void roundTrip();
    void contactGoneElsewhere();
    void findListEntry_data();
    void findListEntry();
    void listReadInTwoSteps();
    void ownChangesMatchARead_data();
    void ownChangesMatchARead();
    void othersChangesAreRead_data();
    void othersChangesAreRead();
    void damagedIndexIsNoShorterList_data();
    void damagedIndexIsNoShorterList();
};

namespace {

// What a second connection reads as the list: entries and Ids.
std::pair<QStringList, std::vector<std::int32_t>> readAfresh(const QString& path, SortOrder order)
{
    ContactStore store(path);
    ContactDirectory directory(store);
    QStringList entries = directory.FillNameList(order);
    return {entries, directory.IdMap()};
}

QStringList texts(const NameList& list)
{
    QStringList entries;
    for (int position = 0; position < list.size(); ++position)
        entries << list.text(position);
    return entries;
}

} // namespace

void TestContactDirectory::listEntries_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("byFirst");
    QTest::addColumn<QString>("byLast");
    QTest::newRow("both names") << "Ana"
                                << "Ruiz"
                                << "Ana Ruiz"
                                << "Ruiz, Ana";
    QTest::newRow("first name only") << "Ana"
                                     << ""
                                     << "Ana "
                                     << ", Ana";
    QTest::newRow("last name only") << ""
                                    << "Ruiz"
                                    << " Ruiz"
                                    << "Ruiz, ";
    QTest::newRow("no names") << ""
                              << ""
                              << " "
                              << ", ";
    QTest::newRow("blanks kept") << " Eva "
                                 << "Gil"
                                 << " Eva  Gil"
                                 << "Gil,  Eva ";
}

void TestContactDirectory::listEntries()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, byFirst);
    QFETCH(QString, byLast);
    TestBook book;
    ContactStore store(book.path);
    ContactDirectory directory(store);
    QVERIFY(directory.FillNameList(SortOrder::FirstName).isEmpty());
    QVERIFY(directory.IdMap().empty());
    directory.WriteRecord(ContactRecord{first, last, QStringLiteral("1"), {}, {}, {}}, true, -1);
    QCOMPARE(directory.FillNameList(SortOrder::FirstName), QStringList{byFirst});
    QCOMPARE(directory.FillNameList(SortOrder::LastName), QStringList{byLast});
    QCOMPARE(directory.ShowRecord(0).Fname, first);
}

// The order a reader of an English and Spanish book expects: case and accents
// are lesser differences, "ñ" follows "n", equal names are all listed.
void TestContactDirectory::nameOrder_data()
{
    QTest::addColumn<QStringList>("firstNames");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("case sits together") << QStringList{"beatriz", "Ana", "ana", "Bea"}
                                        << QStringList{"ana ", "Ana ", "Bea ", "beatriz "};
    QTest::newRow("accented between plain")
        << QStringList{"Beatriz", "Ángel", "Ana"} << QStringList{"Ana ", "Ángel ", "Beatriz "};
    QTest::newRow("ñ after n") << QStringList{"Muro", "Muñoz", "Munro"} << QStringList{"Munro ", "Muñoz ", "Muro "};
    QTest::newRow("equal names both listed") << QStringList{"Eva", "Ana", "Eva"} << QStringList{"Ana ", "Eva ", "Eva "};
    QTest::newRow("empty first") << QStringList{"Zoe", "", "Ana"} << QStringList{" ", "Ana ", "Zoe "};
}

void TestContactDirectory::nameOrder()
{
    QFETCH(QStringList, firstNames);
    QFETCH(QStringList, expected);
    TestBook book;
    ContactStore store(book.path);
    ContactDirectory directory(store);
    for (const QString& name : firstNames)
        directory.WriteRecord(contact(name, {}), true, -1);
    QCOMPARE(directory.FillNameList(SortOrder::FirstName), expected);

    // The same order for last names, which lead in last-name order.
    QStringList byLast;
    for (const QString& entry : expected)
        byLast.append(entry.chopped(1) + QStringLiteral(", "));
    TestBook other;
    ContactStore otherStore(other.path);
    ContactDirectory otherDirectory(otherStore);
    for (const QString& name : firstNames)
        otherDirectory.WriteRecord(contact({}, name), true, -1);
    QCOMPARE(otherDirectory.FillNameList(SortOrder::LastName), byLast);
}

void TestContactDirectory::switchingOrderAndBackGivesSameList()
{
    TestBook book;
    ContactStore store(book.path);
    ContactDirectory directory(store);
    directory.WriteRecord(contact(QStringLiteral("Zoe"), QStringLiteral("Alba")), true, -1);
    directory.WriteRecord(contact(QStringLiteral("Ana"), QStringLiteral("Zurita")), true, -1);
    directory.WriteRecord(contact(QStringLiteral("Luis"), QStringLiteral("Muñoz")), true, -1);
    const QStringList list = directory.FillNameList(SortOrder::FirstName);
    const std::vector<std::int32_t> ids = directory.IdMap();
    QCOMPARE(list, (QStringList{"Ana Zurita", "Luis Muñoz", "Zoe Alba"}));
    QCOMPARE(directory.FillNameList(SortOrder::LastName), (QStringList{"Alba, Zoe", "Muñoz, Luis", "Zurita, Ana"}));
    QCOMPARE(directory.IdMap(), (std::vector<std::int32_t>{ids[2], ids[1], ids[0]}));
    QCOMPARE(directory.FillNameList(SortOrder::FirstName), list);
    QCOMPARE(directory.IdMap(), ids);
}

void TestContactDirectory::deleteShiftsLaterEntries()
{
    TestBook book;
    ContactStore store(book.path);
    ContactDirectory directory(store);
    for (const char* name : {"Ana", "Bea", "Eva", "Zoe"})
        directory.WriteRecord(contact(QString::fromUtf8(name), {}), true, -1);
    directory.FillNameList(SortOrder::FirstName);
    const std::vector<std::int32_t> before = directory.IdMap();
    directory.DeleteRecord(1);
    QCOMPARE(directory.FillNameList(SortOrder::FirstName), (QStringList{"Ana ", "Eva ", "Zoe "}));
    QCOMPARE(directory.IdMap(), (std::vector<std::int32_t>{before[0], before[2], before[3]}));
    QCOMPARE(directory.ShowRecord(2).Fname, QStringLiteral("Zoe"));
}

void TestContactDirectory::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("blanks around") << "  Ana  ";
    QTest::newRow("accents and ñ") << "Ñandú Pérez-Güemes";
    QTest::newRow("quotes") << "O'Brien \"the\" `third`";
    QTest::newRow("SQL-looking") << "x'); DROP TABLE Data; --";
    QTest::newRow("combining marks") << QString::fromUtf8("Jose\u0301 Zoe\u0308");
    QTest::newRow("emoji") << QString::fromUtf8("☎️ 📇 👩🏽‍💻");
    QTest::newRow("right to left") << QString::fromUtf8("שלום مرحبا");
    QTest::newRow("line breaks") << "Calle Mayor 1\n28013 Madrid\r\nSpain\n";
    QTest::newRow("long") << QString(100000, u'ü');
}

void TestContactDirectory::roundTrip()
{
    QFETCH(QString, text);
    TestBook book;
    ContactStore store(book.path);
    ContactDirectory directory(store);
    const ContactRecord record{text, text, text, text, text, text};
    directory.WriteRecord(record, true, -1);
    QCOMPARE(directory.FillNameList(SortOrder::LastName), QStringList{text + QStringLiteral(", ") + text});
    QCOMPARE(directory.ShowRecord(0), record);
    const ContactRecord changed{text, {}, text + text, {}, text, {}};
    directory.WriteRecord(changed, false, 0);
    directory.FillNameList(SortOrder::FirstName);
    QCOMPARE(directory.ShowRecord(0), changed);
    QCOMPARE(RawBook(book.path).scalar("SELECT count(*) FROM Data"), QStringLiteral("1"));
}

// Another copy of the program removed the contact this one still lists:
// each operation says so, and no other row changes.
void TestContactDirectory::contactGoneElsewhere()
{
    TestBook book;
    ContactStore store(book.path);
    ContactDirectory directory(store);
    directory.WriteRecord(contact(QStringLiteral("Ana"), {}), true, -1);
    directory.WriteRecord(contact(QStringLiteral("Eva"), {}), true, -1);
    directory.FillNameList(SortOrder::FirstName);
    RawBook other(book.path);
    QCOMPARE(other.exec("DELETE FROM Data WHERE Fname = 'Ana'"), SQLITE_OK);

    auto expectGone = [](auto&& operation) {
        try {
            operation();
            return false;
        } catch (const StoreError& error) {
            return error.kind() == StoreFailure::RecordGone;
        }
    };
    QVERIFY(expectGone([&] { directory.ShowRecord(0); }));
    QVERIFY(expectGone([&] { directory.WriteRecord(contact(QStringLiteral("X"), {}), false, 0); }));
    QVERIFY(expectGone([&] { directory.DeleteRecord(0); }));
    QCOMPARE(other.scalar("SELECT group_concat(Fname) FROM Data"), QStringLiteral("Eva"));
    QCOMPARE(directory.FillNameList(SortOrder::FirstName), QStringList{"Eva "});
}

// Type-ahead's comparison: the start of an entry, as the list is sorted.
void TestContactDirectory::findListEntry_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("found");
    // Decomposed accents in "Émile" (E + combining acute) and "Zoë".
    QTest::newRow("accent ignored") << "i" << 0 << 3;
    QTest::newRow("case ignored") << "ÍÑIGO" << 0 << 3;
    QTest::newRow("decomposed accent") << "em" << 0 << 1;
    QTest::newRow("n is not ñ") << "n" << 0 << 4;
    QTest::newRow("ñ is its own letter") << "ñ" << 0 << 5;
    QTest::newRow("from the start position on") << "e" << 2 << 2;
    QTest::newRow("wraps round to the top") << "a" << 6 << 0;
    QTest::newRow("blank and comma are text") << "ruiz, a" << 0 << 7;
    QTest::newRow("not there") << "x" << 0 << -1;
    QTest::newRow("nothing typed") << "" << 0 << -1;
    QTest::newRow("emoji") << "📇" << 0 << 8;
}

void TestContactDirectory::findListEntry()
{
    QFETCH(QString, typed);
    QFETCH(int, start);
    QFETCH(int, found);
    NameList entries;
    for (const char* entry :
         {"Ana ", "E\u0301mile ", "Eva ", "Íñigo ", "Nora ", "Ñandú ", "Zoe\u0308 ", "Ruiz, Ana", "📇 Agenda"})
        entries.append(0, entry, {});
    QCOMPARE(ferncard::findListEntry(entries, typed, start), found);
}

// The first entries at once, the rest later: the same list as one read.
void TestContactDirectory::listReadInTwoSteps()
{
    TestBook book;
    addSampleContacts(book.path, 300);
    ContactStore store(book.path);
    ContactDirectory directory(store);
    directory.updateNameList(SortOrder::LastName, 10);
    QVERIFY(directory.isFilling());
    QCOMPARE(directory.entries().size(), 10);
    directory.updateNameList(SortOrder::LastName, 10); // the same order goes on reading
    QCOMPARE(directory.entries().size(), 10);
    directory.finishFill();
    QVERIFY(!directory.isFilling());
    const auto [entries, ids] = readAfresh(book.path, SortOrder::LastName);
    QCOMPARE(entries.size(), 300);
    QCOMPARE(texts(directory.entries()), entries);
    QCOMPARE(directory.IdMap(), ids);

    // An operation by position finishes a fill first.
    directory.updateNameList(SortOrder::FirstName, 5);
    QVERIFY(directory.isFilling());
    QCOMPARE(directory.ShowRecord(299).Fname, readAfresh(book.path, SortOrder::FirstName).first.last().split(' ')[0]);
    QVERIFY(!directory.isFilling());
}

// After each of the directory's own writes and deletes, the list brought up
// to date in place is exactly the list a new read gives: entries, order
// (equal names by Id, case and accents as the collation has them) and Ids.
void TestContactDirectory::ownChangesMatchARead_data()
{
    QTest::addColumn<bool>("byLast");
    QTest::newRow("first-name order") << false;
    QTest::newRow("last-name order") << true;
}

void TestContactDirectory::ownChangesMatchARead()
{
    QFETCH(bool, byLast);
    const SortOrder order = byLast ? SortOrder::LastName : SortOrder::FirstName;
    TestBook book;
    ContactStore store(book.path);
    ContactDirectory directory(store);
    const QStringList names = {"Ana",    "ana", "Ángel", "Muñoz", "Munro", "Muro",   "",
                               "  Eva ", "Zoë", "Eva",   "Ana",   "ÑANDÚ", "o'Brien"};
    for (int i = 0; i < names.size(); ++i)
        directory.WriteRecord(contact(names[i], names[(i * 5) % names.size()]), true, -1);
    directory.updateNameList(order);

    auto check = [&](const char* step) {
        directory.updateNameList(order);
        const auto [entries, ids] = readAfresh(book.path, order);
        if (texts(directory.entries()) != entries || directory.IdMap() != ids) {
            qWarning("after %s:\n  in place: %s\n  read:     %s", step,
                     qPrintable(texts(directory.entries()).join('|')), qPrintable(entries.join('|')));
            return false;
        }
        return true;
    };
    const std::int64_t changesBefore = store.totalChanges();
    for (int i = 0; i < names.size(); ++i) {
        directory.WriteRecord(contact(names[(i * 7) % names.size()], names[i]), true, -1);
        QVERIFY(check("an add"));
        directory.WriteRecord(contact(names[i], QStringLiteral("Ruiz")), false, (i * 3) % directory.entries().size());
        QVERIFY(check("an edit"));
        directory.DeleteRecord((i * 11) % directory.entries().size());
        QVERIFY(check("a delete"));
    }
    QVERIFY(store.totalChanges() > changesBefore);
}

// Whatever else changed the book (another program, or another writer on the
// same connection, such as an import) makes the list be read anew.
void TestContactDirectory::othersChangesAreRead_data()
{
    QTest::addColumn<bool>("sameConnection");
    QTest::addColumn<bool>("ownChangeToo");
    QTest::newRow("another program") << false << false;
    QTest::newRow("another program, after an own change") << false << true;
    QTest::newRow("another writer on the connection") << true << false;
    QTest::newRow("another writer on the connection, after an own change") << true << true;
}

void TestContactDirectory::othersChangesAreRead()
{
    QFETCH(bool, sameConnection);
    QFETCH(bool, ownChangeToo);
    TestBook book;
    addSampleContacts(book.path, 20);
    ContactStore store(book.path);
    ContactDirectory directory(store);
    directory.updateNameList(SortOrder::FirstName);
    if (ownChangeToo)
        directory.WriteRecord(contact(QStringLiteral("Bea"), {}), true, -1);
    const char* insert =
        "INSERT INTO Data (Fname, Lname, Phone, Fax, Address, Email) VALUES ('Aaron', '', '', '', '', '')";
    if (sameConnection) {
        QCOMPARE(sqlite3_exec(store.connection(), insert, nullptr, nullptr, nullptr), SQLITE_OK);
    } else {
        QCOMPARE(RawBook(book.path).exec(insert), SQLITE_OK);
    }
    directory.updateNameList(SortOrder::FirstName);
    const auto [entries, ids] = readAfresh(book.path, SortOrder::FirstName);
    QCOMPARE(entries.first(), QStringLiteral("Aaron "));
    QCOMPARE(texts(directory.entries()), entries);
    QCOMPARE(directory.IdMap(), ids);
}

// A name index damaged inside: reading the list fails with Damaged and
// leaves no list at all, never part of one; so does a damaged table page,
// which the list does not read but the index points into.
void TestContactDirectory::damagedIndexIsNoShorterList_data()
{
    QTest::addColumn<QString>("damaged");
    QTest::newRow("Fname index") << "Fname";
    QTest::newRow("Lname index") << "Lname";
}

void TestContactDirectory::damagedIndexIsNoShorterList()
{
    QFETCH(QString, damaged);
    TestBook book;
    addSampleContacts(book.path, 400);
    QVERIFY(damagePage(book.path, damaged));
    ContactStore store(book.path);
    ContactDirectory directory(store);
    const SortOrder order = damaged == QLatin1String("Fname") ? SortOrder::FirstName : SortOrder::LastName;
    try {
        directory.FillNameList(order);
        QFAIL("a damaged index was read as a list");
    } catch (const StoreError& error) {
        QCOMPARE(error.kind(), StoreFailure::Damaged);
    }
    QVERIFY(directory.entries().isEmpty());
    QVERIFY(directory.IdMap().empty());
    QVERIFY(!directory.isFilling());
}

QTEST_GUILESS_MAIN(TestContactDirectory)
#include "tst_contactdirectory.moc"
