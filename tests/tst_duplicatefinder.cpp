// Finding the contacts that look like one person: the pairs that must and
// must not be offered (names with other accents, capitals and order, single
// names, numbers written every way, e-mails in other case), groups tied
// through a third contact, and pairs told apart that stay apart.

#include "testbook.h"

#include "contacts/contactstore.h"
#include "contacts/duplicatefinder.h"
#include "exchange/bookmerge.h"

#include <QTest>

Q_DECLARE_METATYPE(ferncard::ContactRecord)

using namespace ferncard;

namespace {

ContactRecord person(const QString& first, const QString& last, const QString& phone = {}, const QString& fax = {},
                     const QString& address = {}, const QString& email = {})
{
    return ContactRecord{first, last, phone, fax, address, email};
}

std::vector<DuplicateGroup> groupsOf(const QString& path)
{
    ContactStore store(path);
    return findDuplicates(store);
}

} // namespace

class TestDuplicateFinder : public QObject
{
    Q_OBJECT

private slots:
    void pairs_data();
    void pairs();
    void groupsByKey();
    void notSameStaysApart();
    void notSameFollowsAMerge();
    void bookWithoutMergeTables();
};

void TestDuplicateFinder::pairs_data()
{
    QTest::addColumn<ContactRecord>("a");
    QTest::addColumn<ContactRecord>("b");
    QTest::addColumn<int>("reasons"); // 0: not offered

    const int name = SameName;
    const int number = SameNumber;
    const int email = SameEmail;
    QTest::newRow("accents and capitals") << person("José", "Muñoz") << person("JOSE", "MUNOZ") << name;
    QTest::newRow("names in either order") << person("José", "Muñoz") << person("MUÑOZ", "Jose") << name;
    QTest::newRow("blanks around the names") << person(" Ana ", "Ruiz") << person("Ana", " Ruiz ") << name;
    QTest::newRow("same first name only") << person("Ana", "Ruiz") << person("Ana", "López") << 0;
    QTest::newRow("same last name only") << person("Ana", "Ruiz") << person("Eva", "Ruiz") << 0;
    QTest::newRow("compound surname is another name")
        << person("Ana", "García") << person("Ana", "García Márquez") << 0;
    QTest::newRow("single name, nothing else") << person("Ana", "") << person("ana", "") << name;
    QTest::newRow("single name in either field") << person("Ana", "") << person("", "Ana") << name;
    QTest::newRow("single name, one has a phone")
        << person("Ana", "", "555 0101") << person("Ana", "", "", "", "", "ana@example.com") << name;
    QTest::newRow("single name, different phones")
        << person("Ana", "", "555 0101") << person("Ana", "", "555 0202") << 0;
    QTest::newRow("single name, different e-mails")
        << person("Ana", "", {}, {}, {}, "ana@example.com") << person("Ana", "", {}, {}, {}, "ana@example.es") << 0;
    QTest::newRow("single name, different notes")
        << person("Ana", "", {}, {}, "Vecina") << person("Ana", "", {}, {}, "Dentista") << 0;
    QTest::newRow("single name, notes with other accents")
        << person("Ana", "", {}, {}, "Vecina del 3º") << person("Ana", "", {}, {}, "vecina del 3o") << name;
    QTest::newRow("single name and two names") << person("Ana", "") << person("Ana", "Ruiz") << 0;
    QTest::newRow("no names at all") << person("", "", {}, {}, "Calle Mayor 1")
                                     << person("", "", {}, {}, "Calle Mayor 1") << 0;
    QTest::newRow("phone with country code and without")
        << person("Ana", "Ruiz", "+34 600 111 222") << person("Eva", "Gil", "600111222") << number;
    QTest::newRow("phone with 00 and dashes")
        << person("Ana", "Ruiz", "0034 600 111 222") << person("Eva", "Gil", "600-111-222") << number;
    QTest::newRow("phone of one, fax of the other")
        << person("Ana", "Ruiz", "+34 91 555 12 34") << person("Eva", "Gil", "", "915551234") << number;
    QTest::newRow("the last nine digits decide")
        << person("Ana", "Ruiz", "+34 600 111 222") << person("Eva", "Gil", "+44 600 111 222") << number;
    QTest::newRow("short numbers by their digits")
        << person("Ana", "Ruiz", "555 0101") << person("Eva", "Gil", "(555) 01-01") << number;
    QTest::newRow("short number with a trunk 0")
        << person("Ana", "Ruiz", "0555 0101") << person("Eva", "Gil", "5550101") << number;
    QTest::newRow("different numbers") << person("Ana", "Ruiz", "600 111 222") << person("Eva", "Gil", "600 111 223")
                                       << 0;
    QTest::newRow("a number without digits") << person("Ana", "Ruiz", "ask") << person("Eva", "Gil", "ask") << 0;
    QTest::newRow("e-mail in other case") << person("Ana", "Ruiz", {}, {}, {}, "Ana.Ruiz@Example.COM")
                                          << person("A.", "R.", {}, {}, {}, " ana.ruiz@example.com") << email;
    QTest::newRow("different e-mails") << person("Ana", "Ruiz", {}, {}, {}, "ana@example.com")
                                       << person("Eva", "Gil", {}, {}, {}, "eva@example.com") << 0;
    QTest::newRow("name and number") << person("José", "Muñoz", "+34 600 111 222")
                                     << person("Jose", "Muñoz", "600111222") << (name | number);
}

void TestDuplicateFinder::pairs()
{
    QFETCH(ContactRecord, a);
    QFETCH(ContactRecord, b);
    QFETCH(int, reasons);
    for (const bool swapped : {false, true}) {
        TestBook book;
        RawBook raw(book.path);
        raw.insert(person("Zoe", "Zamora", "999 999 999", {}, {}, "zoe@example.com")); // never anyone's duplicate
        const qint64 first = raw.insert(swapped ? b : a);
        const qint64 second = raw.insert(swapped ? a : b);
        const std::vector<DuplicateGroup> groups = groupsOf(book.path);
        if (reasons == 0) {
            QVERIFY2(groups.empty(), swapped ? "swapped" : "as given");
            continue;
        }
        QCOMPARE(groups.size(), std::size_t(1));
        QCOMPARE(groups.front().ids, (std::vector<std::int32_t>{std::int32_t(first), std::int32_t(second)}));
        QCOMPARE(groups.front().reasons, (std::vector<std::uint8_t>{std::uint8_t(reasons), std::uint8_t(reasons)}));
    }
}

// A group is the contacts that share a key; a contact that shares one key
// with some and another key with others is in two groups, and a number many
// share never ties their other duplicates into one group.
void TestDuplicateFinder::groupsByKey()
{
    TestBook book;
    RawBook raw(book.path);
    const qint64 ana = raw.insert(person("Ana", "Ruiz", "600 111 222"));
    const qint64 eva = raw.insert(person("Eva", "Gil", "91 555 00 00"));
    const qint64 phone = raw.insert(person("A.", "Ruiz", "+34 600 111 222", {}, {}, "ana@example.com"));
    const qint64 luis = raw.insert(person("Luis", "Paz", "915 550 000"));
    const qint64 mail = raw.insert(person("Ruiz", "", {}, {}, {}, "ANA@example.com"));
    const qint64 evaAgain = raw.insert(person("eva", "GIL"));
    const qint64 office = raw.insert(person("Rosa", "Vidal", "", "+34 91 555 00 00"));
    // Three of one name, two of them with one number: one group of three.
    const qint64 pepe = raw.insert(person("Pepe", "Gómez", "699 000 001"));
    const qint64 pepe2 = raw.insert(person("Pepe", "Gomez", "+34 699 000 001"));
    const qint64 pepe3 = raw.insert(person("PEPE", "GÓMEZ"));
    using Ids = std::vector<std::int32_t>;
    using Reasons = std::vector<std::uint8_t>;
    const auto ids = [](std::initializer_list<qint64> list) {
        Ids out;
        for (const qint64 id : list)
            out.push_back(std::int32_t(id));
        return out;
    };

    const std::vector<DuplicateGroup> groups = groupsOf(book.path);
    QCOMPARE(groups.size(), std::size_t(5));
    QCOMPARE(groups[0].ids, ids({ana, phone}));
    QCOMPARE(groups[0].reasons, (Reasons{SameNumber, SameNumber}));
    QCOMPARE(groups[1].ids, ids({eva, luis, office})); // the office's number, three people
    QCOMPARE(groups[1].reasons, (Reasons{SameNumber, SameNumber, SameNumber}));
    QCOMPARE(groups[2].ids, ids({eva, evaAgain}));
    QCOMPARE(groups[2].reasons, (Reasons{SameName, SameName}));
    QCOMPARE(groups[3].ids, ids({phone, mail}));
    QCOMPARE(groups[3].reasons, (Reasons{SameEmail, SameEmail}));
    QCOMPARE(groups[4].ids, ids({pepe, pepe2, pepe3}));
    QCOMPARE(groups[4].reasons, (Reasons{SameName | SameNumber, SameName | SameNumber, SameName}));
}

void TestDuplicateFinder::notSameStaysApart()
{
    TestBook book;
    RawBook raw(book.path);
    const qint64 ana = raw.insert(person("Ana", "Ruiz", "600 111 222"));
    const qint64 other = raw.insert(person("Ana", "Ruiz", "600 999 999"));
    const qint64 third = raw.insert(person("A.", "R.", "600 999 999", {}, {}, ""));
    QCOMPARE(groupsOf(book.path).size(), std::size_t(2)); // the Anas; the other Ana and the third by number
    {
        ContactStore store(book.path);
        exchange::keepNotSame(store, {std::int32_t(ana), std::int32_t(other)});
    }
    // Ana and the other Ana are never offered together again.
    const std::vector<DuplicateGroup> groups = groupsOf(book.path);
    QCOMPARE(groups.size(), std::size_t(1));
    QCOMPARE(groups.front().ids, (std::vector<std::int32_t>{std::int32_t(other), std::int32_t(third)}));
    {
        ContactStore store(book.path);
        exchange::keepNotSame(store, {std::int32_t(other), std::int32_t(third)});
    }
    QVERIFY(groupsOf(book.path).empty());
    QCOMPARE(raw.scalar("SELECT count(*) FROM NotSame"), QStringLiteral("2"));
}

void TestDuplicateFinder::notSameFollowsAMerge()
{
    TestBook book;
    RawBook raw(book.path);
    const qint64 ana = raw.insert(person("Ana", "Ruiz", "600 111 222"));
    const qint64 copy = raw.insert(person("Ana", "Ruiz", "600 111 222", {}, {}, "ana@example.com"));
    const qint64 other = raw.insert(person("ANA", "RUIZ", "915 000 000"));
    ContactStore store(book.path);
    exchange::keepNotSame(store, {std::int32_t(copy), std::int32_t(other)});
    // Merged into the first Ana, the copy's "not the same" is hers.
    const std::vector<DuplicateGroup> before = findDuplicates(store);
    QCOMPARE(before.size(), std::size_t(1));
    QCOMPARE(before.front().ids.size(), std::size_t(2));
    const exchange::MergeResult merged =
        exchange::mergeInBook(store, {std::int32_t(ana), std::int32_t(copy)}, exchange::FieldChoices{}, English);
    QCOMPARE(merged.outcome, exchange::MergeResult::Outcome::Merged);
    QVERIFY(findDuplicates(store).empty());
    QCOMPARE(raw.scalar("SELECT Id1 || ',' || Id2 FROM NotSame"), QStringLiteral("%1,%2").arg(ana).arg(other));
}

void TestDuplicateFinder::bookWithoutMergeTables()
{
    TestBook book;
    RawBook raw(book.path);
    raw.insert(person("Ana", "Ruiz"));
    raw.insert(person("Ana", "Ruiz"));
    const QString schema = raw.scalar("SELECT group_concat(name) FROM sqlite_schema");
    QCOMPARE(groupsOf(book.path).size(), std::size_t(1));
    // Finding reads the book and writes nothing, not even its tables.
    QCOMPARE(raw.scalar("SELECT group_concat(name) FROM sqlite_schema"), schema);
}

QTEST_GUILESS_MAIN(TestDuplicateFinder)
#include "tst_duplicatefinder.moc"
