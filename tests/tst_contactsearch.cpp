// Find's matching over a real book: one table of queries and the contacts
// each must find (every other contact it must not), through the index and
// through the query alone; where each found contact matched; and an index
// that never answers from a stale book, whoever changed it.

#include "testbook.h"

#include "contacts/contactdirectory.h"
#include "contacts/contactsearch.h"
#include "contacts/contactstore.h"

#include <QTest>

#include <map>

using namespace ferncard;

namespace {

// The contacts every query runs against, by a short label.
const std::map<QString, ContactRecord>& sampleContacts()
{
    static const std::map<QString, ContactRecord> contacts = {
        {"José Núñez",
         {"José", "Núñez", "+34 600 111 222", "", "Calle Mayor 12\n28013 Madrid", "jose.nunez@example.es"}},
        {"Jose Muller", {"Jose", "Muller", "600 333 444", "", "", ""}},
        {"Álvaro Peña", {"Álvaro", "Peña", "91 555 01 23", "+34 91 555 01 99", "", "alvaro@example.es"}},
        {"alvaro Müller", {"alvaro", "Müller", "", "", "Berlin", ""}},
        {"Ana Ruiz", {"Ana", "Ruiz", "020 7946 0018", "", "", "ana@example.co.uk"}},
        {"John Smith", {"John", "Smith", "+44 20 7946 0018", "", "", ""}},
        {"Íñigo Etxeberria", {"Íñigo", "Etxeberria", "", "", "Urbanización Los Pinos\nLlamar antes de las 14:00", ""}},
        {"Nuria Ordóñez", {"Nuria", "Ordóñez", "(555) 010-4477", "", "", ""}},
        {"Gómez", {"", "Gómez", "", "", "", ""}},
        {"Zoë O'Brien", {"Zoë", "O'Brien", "", "", "", "zoe@example.com"}},
    };
    return contacts;
}

// A book holding the sample contacts; `labels` gets each one's Id.
void fillSampleBook(const QString& path, std::map<std::int32_t, QString>& labels)
{
    RawBook raw(path);
    raw.exec("BEGIN");
    for (const auto& [label, record] : sampleContacts())
        labels[std::int32_t(raw.insert(record))] = label;
    raw.exec("COMMIT");
}

QStringList labelsOf(const std::vector<std::int32_t>& ids, const std::map<std::int32_t, QString>& labels)
{
    QStringList found;
    for (std::int32_t id : ids)
        found << labels.at(id);
    found.sort();
    return found;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestContactSearch : public QObject
{
    Q_OBJECT

private slots:
    void queries_data();
    void queries();
    void places_data();
    void places();
    void ownWritesAreFoundAtOnce();
    void batchOnTheConnectionIsFound_data();
    void batchOnTheConnectionIsFound();
    void anotherProgramsChangesAreFound();
    void manyBlocks();
    void firstScreenful();
    void listOrder();
};

void TestContactSearch::queries_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");

    const QStringList bothJoses{"José Núñez", "Jose Muller"};
    const QStringList bothAlvaros{"Álvaro Peña", "alvaro Müller"};
    const QStringList londonNumber{"Ana Ruiz", "John Smith"};
    const QStringList josesNumber{"José Núñez"};
    QTest::newRow("unaccented finds accented") << "jose" << bothJoses;
    QTest::newRow("accented finds unaccented") << "josé" << bothJoses;
    QTest::newRow("capitals") << "JOSE" << bothJoses;
    QTest::newRow("capital accented finds lower plain") << "ÁLVARO" << bothAlvaros;
    QTest::newRow("n finds ñ") << "nunez" << QStringList{"José Núñez"};
    QTest::newRow("ñ finds ñ") << "Núñez" << QStringList{"José Núñez"};
    QTest::newRow("ñ in the middle") << "inigo" << QStringList{"Íñigo Etxeberria"};
    QTest::newRow("pena finds Peña") << "pena" << QStringList{"Álvaro Peña"};
    QTest::newRow("u finds ü both ways") << "muller" << QStringList{"Jose Muller", "alvaro Müller"};
    QTest::newRow("ü finds u") << "müller" << QStringList{"Jose Muller", "alvaro Müller"};
    QTest::newRow("part of a word") << "doñ" << QStringList{"Nuria Ordóñez"};
    QTest::newRow("apostrophe") << "o'bri" << QStringList{"Zoë O'Brien"};
    QTest::newRow("e-mail") << "example.co.uk" << QStringList{"Ana Ruiz"};
    QTest::newRow("address line") << "urbanizacion" << QStringList{"Íñigo Etxeberria"};
    QTest::newRow("digits alone") << "600111" << josesNumber;
    QTest::newRow("digits in groups") << "600 111" << josesNumber;
    QTest::newRow("digits with dashes") << "600-111-222" << josesNumber;
    QTest::newRow("code written, digits run on") << "+34600111" << josesNumber;
    QTest::newRow("whole number as stored") << "+34 600 111 222" << josesNumber;
    QTest::newRow("double zero for plus") << "0034 600 111" << josesNumber;
    QTest::newRow("code typed, not stored") << "+34 600 333 444" << QStringList{"Jose Muller"};
    QTest::newRow("trunk zero typed, code stored") << "020 7946 0018" << londonNumber;
    QTest::newRow("code typed, trunk zero stored") << "+44 20 7946" << londonNumber;
    QTest::newRow("other country code") << "+33 20 7946" << QStringList{"Ana Ruiz"};
    QTest::newRow("brackets") << "(555) 010" << QStringList{"Nuria Ordóñez"};
    QTest::newRow("fax by digits") << "555 01 99" << QStringList{"Álvaro Peña"};
    QTest::newRow("digits as text in an address") << "28013" << josesNumber;
    QTest::newRow("time in a note") << "14:00" << QStringList{"Íñigo Etxeberria"};
    QTest::newRow("two words, both in one contact") << "jose madrid" << josesNumber;
    QTest::newRow("two words, either order") << "ruiz ana" << QStringList{"Ana Ruiz"};
    QTest::newRow("word and number") << "jose 600 333" << QStringList{"Jose Muller"};
    QTest::newRow("words in different contacts") << "jose berlin" << QStringList{};
    QTest::newRow("no match") << "xyzzy" << QStringList{};
    QTest::newRow("number nobody has") << "+34 699 999" << QStringList{};
    QTest::newRow("one letter") << "z" << QStringList{"José Núñez",    "Ana Ruiz", "Íñigo Etxeberria",
                                                      "Nuria Ordóñez", "Gómez",    "Zoë O'Brien"};
    QTest::newRow("one accented letter") << "ë" << QStringList{"Íñigo Etxeberria", "Zoë O'Brien",   "José Núñez",
                                                               "Álvaro Peña",      "alvaro Müller", "Jose Muller",
                                                               "Ana Ruiz",         "Gómez",         "Nuria Ordóñez"};
    QTest::newRow("one digit") << "7" << QStringList{"Ana Ruiz", "John Smith", "Nuria Ordóñez"};
    QTest::newRow("longer than any field") << QString("josenunez").repeated(12) << QStringList{};
    QTest::newRow("blanks only") << "   " << QStringList{};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestContactSearch::queries()
{
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    TestBook book;
    std::map<std::int32_t, QString> labels;
    fillSampleBook(book.path, labels);
    ContactStore store(book.path);
    ContactSearch search(store);

    const SearchQuery typed{QStringView(query)};
    QCOMPARE(labelsOf(search.find(typed), labels), sorted(found));

    // The query alone, contact by contact, answers the same.
    QStringList matched;
    for (const auto& [label, record] : sampleContacts()) {
        std::array<std::string, 6> storage;
        if (typed.matches(foldRecord(record, storage)))
            matched << label;
    }
    QCOMPARE(sorted(matched), sorted(found));
}

void TestContactSearch::places_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("line");
    QTest::newRow("name") << "jose"
                          << "José Núñez" << int(MatchPlace::Name) << -1;
    QTest::newRow("both names") << "ana ruiz"
                                << "Ana Ruiz" << int(MatchPlace::Name) << -1;
    QTest::newRow("phone by digits") << "600111"
                                     << "José Núñez" << int(MatchPlace::Phone) << -1;
    QTest::newRow("fax by digits") << "555 01 99"
                                   << "Álvaro Peña" << int(MatchPlace::Fax) << -1;
    QTest::newRow("e-mail") << "example.es"
                            << "Álvaro Peña" << int(MatchPlace::Email) << -1;
    QTest::newRow("first address line") << "mayor"
                                        << "José Núñez" << int(MatchPlace::Address) << 0;
    QTest::newRow("second address line") << "madrid"
                                         << "José Núñez" << int(MatchPlace::Address) << 1;
    QTest::newRow("name and address line") << "jose madrid"
                                           << "José Núñez" << int(MatchPlace::Address) << 1;
    QTest::newRow("word in name and e-mail") << "zoe"
                                             << "Zoë O'Brien" << int(MatchPlace::Name) << -1;
}

void TestContactSearch::places()
{
    QFETCH(QString, query);
    QFETCH(QString, contact);
    QFETCH(int, kind);
    QFETCH(int, line);
    const SearchQuery typed{QStringView(query)};
    std::array<std::string, 6> storage;
    const FoldedFields fields = foldRecord(sampleContacts().at(contact), storage);
    QVERIFY(typed.matches(fields));
    const MatchPlace place = typed.place(fields);
    QCOMPARE(int(place.kind), kind);
    QCOMPARE(place.line, line);
}

// The window's own save and delete go through the directory; a search right
// after finds what was written and no longer finds what was removed.
void TestContactSearch::ownWritesAreFoundAtOnce()
{
    TestBook book;
    std::map<std::int32_t, QString> labels;
    fillSampleBook(book.path, labels);
    ContactStore store(book.path);
    ContactDirectory directory(store);
    directory.FillNameList(SortOrder::FirstName);
    ContactSearch search(store);
    const SearchQuery zurich{u"zürich"};
    QVERIFY(search.find(zurich).empty());

    directory.WriteRecord({"Heidi", "Keller", "", "", "Bahnhofstrasse 1\nZürich", ""}, true, -1);
    std::vector<std::int32_t> found = search.find(zurich);
    QCOMPARE(found.size(), std::size_t(1));
    QCOMPARE(search.contact(found[0])->Fname, QStringLiteral("Heidi"));

    directory.updateNameList(SortOrder::FirstName);
    const int position =
        int(std::find(directory.IdMap().begin(), directory.IdMap().end(), found[0]) - directory.IdMap().begin());
    directory.WriteRecord({"Heidi", "Keller", "", "", "Bern", ""}, false, position);
    QVERIFY(search.find(zurich).empty());
    QCOMPARE(search.find(SearchQuery(u"bern")), found);

    directory.updateNameList(SortOrder::FirstName);
    directory.DeleteRecord(position);
    QVERIFY(search.find(SearchQuery(u"heidi")).empty());
    QCOMPARE(search.size(), int(sampleContacts().size()));
}

// Whatever else writes on the store's connection (an import, a sync) is
// found at the next search: a few rows are read again, many make the whole
// book read again; a write that rolls back leaves what was there.
void TestContactSearch::batchOnTheConnectionIsFound_data()
{
    QTest::addColumn<int>("added");
    QTest::newRow("a few") << 3;
    QTest::newRow("more than the book holds") << 500;
}

void TestContactSearch::batchOnTheConnectionIsFound()
{
    QFETCH(int, added);
    TestBook book;
    std::map<std::int32_t, QString> labels;
    fillSampleBook(book.path, labels);
    ContactStore store(book.path);
    ContactSearch search(store);
    QCOMPARE(search.find(SearchQuery(u"importada")).size(), std::size_t(0));

    sqlite3* db = store.connection();
    QCOMPARE(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 0; i < added; ++i) {
        const QByteArray sql = QStringLiteral("INSERT INTO Data (Fname, Lname, Phone, Fax, Address, Email) "
                                              "VALUES ('Importada %1', '', '', '', '', '')")
                                   .arg(i)
                                   .toUtf8();
        QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    QCOMPARE(sqlite3_exec(db, "UPDATE Data SET Fname = 'Pepe' WHERE Fname = 'José'", nullptr, nullptr, nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(search.find(SearchQuery(u"IMPORTADA")).size(), std::size_t(added));
    QCOMPARE(search.find(SearchQuery(u"pepe nunez")).size(), std::size_t(1));
    QCOMPARE(search.size(), int(sampleContacts().size()) + added);

    QCOMPARE(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "DELETE FROM Data WHERE Fname LIKE 'Importada%'", nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(search.find(SearchQuery(u"importada")).size(), std::size_t(added));
}

// Another program (here a connection of its own, as the sqlite3 shell is)
// changes the book: the next search reads it again.
void TestContactSearch::anotherProgramsChangesAreFound()
{
    TestBook book;
    std::map<std::int32_t, QString> labels;
    fillSampleBook(book.path, labels);
    ContactStore store(book.path);
    ContactSearch search(store);
    QCOMPARE(labelsOf(search.find(SearchQuery(u"ruiz")), labels), QStringList{"Ana Ruiz"});

    RawBook other(book.path);
    QCOMPARE(other.exec("UPDATE Data SET Lname = 'Ruíz García' WHERE Fname = 'John'"), SQLITE_OK);
    QCOMPARE(other.exec("DELETE FROM Data WHERE Fname = 'Ana'"), SQLITE_OK);
    labels[std::int32_t(other.insert({"Olga", "Ruiz", "", "", "", ""}))] = "Olga Ruiz";
    QCOMPARE(labelsOf(search.find(SearchQuery(u"ruiz")), labels), (QStringList{"John Smith", "Olga Ruiz"}));
    QVERIFY(!search.contact(labels.begin()->first - 1000));
}

// A book of many blocks: every block is searched (or passed over only when
// it cannot hold the word), and a change rewrites the block that holds it.
void TestContactSearch::manyBlocks()
{
    TestBook book;
    addSampleContacts(book.path, 3000); // about 600 KB of folded text
    ContactStore store(book.path);
    ContactDirectory directory(store);
    directory.FillNameList(SortOrder::FirstName);
    ContactSearch search(store);
    QCOMPARE(search.find(SearchQuery(u"name2999")).size(), std::size_t(1));
    QCOMPARE(search.find(SearchQuery(u"NAME123")).size(), std::size_t(11)); // 123 and 1230 to 1239
    QCOMPARE(search.find(SearchQuery(u"nunez madrid")).size(), std::size_t(3000));
    QCOMPARE(search.find(SearchQuery(u"n1500@")).size(), std::size_t(1));
    QCOMPARE(search.size(), 3000);

    const int position =
        int(std::find(directory.IdMap().begin(), directory.IdMap().end(), search.find(SearchQuery(u"name1500"))[0])
            - directory.IdMap().begin());
    directory.WriteRecord({"Name1500", "Núñez 1500", "555 1500", "", "Plaza de Oriente", ""}, false, position);
    QCOMPARE(search.find(SearchQuery(u"oriente")).size(), std::size_t(1));
    QCOMPARE(search.find(SearchQuery(u"nunez madrid")).size(), std::size_t(2999));
    QCOMPARE(search.size(), 3000);
}

// The first screenful, found without searching every block, is exactly the
// start of the whole answer in list order: in the order the index was read
// in, after a contact that sorts first is added at its end, and in the
// other order.
void TestContactSearch::firstScreenful()
{
    TestBook book;
    addSampleContacts(book.path, 3000);
    ContactStore store(book.path);
    ContactDirectory directory(store);
    ContactSearch search(store);
    auto check = [&](SortOrder order) {
        directory.updateNameList(order);
        for (const char16_t* typed : {u"name", u"name29", u"madrid", u"n1@", u"555 12", u"xyzzy", u"nunez 7"}) {
            const SearchQuery query{QStringView(typed)};
            const std::vector<int> all = listPositions(search.find(query), directory.IdMap());
            const FirstFound first = search.findFirst(query, directory.IdMap(), 25);
            const std::vector<int> start(all.begin(), all.begin() + std::min<std::ptrdiff_t>(25, all.size()));
            QCOMPARE(first.positions, start);
            QCOMPARE(first.complete, all.size() <= 25);
        }
    };
    check(SortOrder::FirstName);
    directory.WriteRecord({"Aaron", "Abad", "555 1299", "", "Madrid", ""}, true, -1);
    check(SortOrder::FirstName);
    QCOMPARE(search.findFirst(SearchQuery(u"madrid"), directory.IdMap(), 1).positions, std::vector<int>{0});
    directory.updateNameList(SortOrder::LastName);
    search.setOrder(SortOrder::LastName, directory.IdMap());
    check(SortOrder::LastName);
}

void TestContactSearch::listOrder()
{
    const std::vector<std::int32_t> idMap{7, 3, 9, 1, 12};
    QCOMPARE(listPositions({1, 7, 12}, idMap), (std::vector<int>{0, 3, 4}));
    QCOMPARE(listPositions({9, 42}, idMap), (std::vector<int>{2})); // 42 is not listed
    QCOMPARE(listPositions({}, idMap), std::vector<int>{});
    // Ids far apart (another tool's) are placed as well.
    const std::vector<std::int32_t> sparse{2000000000, -5, 3};
    QCOMPARE(listPositions({3, 2000000000}, sparse), (std::vector<int>{0, 2}));
}

QTEST_GUILESS_MAIN(TestContactSearch)
#include "tst_contactsearch.moc"
