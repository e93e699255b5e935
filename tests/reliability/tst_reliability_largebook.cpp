// A book of 100,000 contacts through the window: it opens, lists every
// contact in the order SQLite's own sort gives for the program's collation,
// in both orders, and adding, editing and deleting change exactly the one row
// meant, with the list following.

#include "harness.h"

#include "contacts/databasepath.h"
#include "language/captions.h"

#include <QCryptographicHash>
#include <QRadioButton>
#include <QTest>

using namespace ferncard;

namespace {

// The list and both sorts are checked entry by entry against this count.
constexpr int ContactCount = 100000;

// Fills the book in one transaction; every (first, last) pair is unique, so
// both orders are total and can be compared entry by entry.
void generate(const QString& path)
{
    // The index (i * 7) % 20 cycles through all 20 first names, and the last names include
    // accented near-twins such as Peña and Pena.
    static const char* const firsts[] = {"Ana",      "Ángel",    "Beatriz", "Carlos", "Chloé",  "Daniel", "Émile",
                                         "Fernando", "Gabriela", "Héctor",  "Inés",   "Javier", "Lucía",  "Manuel",
                                         "Nuria",    "Óscar",    "Pilar",   "Ramón",  "Sofía",  "Zoe"};
    static const char* const lasts[] = {"Álvarez", "Muñoz", "Munro",   "Núñez",    "Ortega", "Peña", "Pena",
                                        "Ruiz",    "Smith", "O'Brien", "van Dyke", "García", "Gil",  "Zúñiga"};
    // The book at path already exists; this only adds rows to it.
    RawBook raw(path);
    // One transaction, so the 100,000 inserts commit once instead of once per row.
    QCOMPARE(raw.exec("BEGIN"), SQLITE_OK);
    const StatementHandle statement =
        raw.prepare("INSERT INTO Data (Fname, Lname, Phone, Fax, Address, Email) VALUES (?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* insert = statement.get();
    QVERIFY(insert);
    for (int i = 0; i < ContactCount; ++i) {
        const QByteArray values[] = {
            QByteArray(firsts[(i * 7) % std::size(firsts)]),
            QByteArray(lasts[(i * 11) % std::size(lasts)]) + ' ' + QByteArray::number(i),
            "555 " + QByteArray::number(100000 + i),
            QByteArray(),
            "Calle " + QByteArray::number(i % 977) + "\nMadrid",
            "c" + QByteArray::number(i) + "@example.es",
        };
        // SQLITE_TRANSIENT makes SQLite copy each value, because values is rebuilt on every pass
        // of the loop.
        for (int v = 0; v < 6; ++v)
            sqlite3_bind_text(insert, v + 1, values[v].constData(), int(values[v].size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
        // Reset so the same prepared insert can run again for the next row.
        sqlite3_reset(insert);
    }
    QCOMPARE(raw.exec("COMMIT"), SQLITE_OK);
}

// The list as SQLite sorts the table itself (no index), so the program's
// index-ordered list is checked against an independent sort.
QStringList sortedEntries(const QString& path, bool byLast)
{
    // NOT INDEXED makes SQLite sort the table itself, so a wrong index order in the program cannot
    // also appear here.
    static constexpr auto ByFirst =
        sqlText("SELECT Fname || ' ' || Lname FROM Data NOT INDEXED ORDER BY Fname COLLATE ", NameCollation,
                ", Lname COLLATE ", NameCollation);
    static constexpr auto ByLast =
        sqlText("SELECT Lname || ', ' || Fname FROM Data NOT INDEXED ORDER BY Lname COLLATE ", NameCollation,
                ", Fname COLLATE ", NameCollation);
    RawBook raw(path);
    const StatementHandle statement = raw.prepare(byLast ? ByLast.data() : ByFirst.data());
    QStringList entries;
    // A statement that failed to prepare gives an empty list, which then fails the comparison with
    // the window's list.
    while (statement && sqlite3_step(statement.get()) == SQLITE_ROW)
        entries << RawBook::text(statement.get(), 0);
    return entries;
}

// A digest of every row but `except`, to show that nothing else changed.
QByteArray othersDigest(const QString& path, qint64 except)
{
    // An except of -1 matches no row, so every row is hashed.
    RawBook raw(path);
    const StatementHandle rows =
        raw.prepare("SELECT Id, Fname, Lname, Phone, Fax, Address, Email FROM Data WHERE Id <> ? ORDER BY Id");
    sqlite3_stmt* statement = rows.get();
    sqlite3_bind_int64(statement, 1, except);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (statement && sqlite3_step(statement) == SQLITE_ROW)
        for (int column = 0; column < 7; ++column) {
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                        sqlite3_column_bytes(statement, column)));
            // A separator after each column, so text moving between two neighbouring columns
            // changes the digest.
            hash.addData(QByteArrayView("\x1f", 1));
        }
    return hash.result();
}

// Every (Fname, Lname) pair in the book is unique, so one match is enough; -1 means no such row.
qint64 idOf(const QString& path, const ContactRecord& r)
{
    RawBook raw(path);
    const StatementHandle query = raw.prepare("SELECT Id FROM Data WHERE Fname = ? AND Lname = ?");
    sqlite3_stmt* statement = query.get();
    const QByteArray first = r.Fname.toUtf8();
    const QByteArray last = r.Lname.toUtf8();
    sqlite3_bind_text(statement, 1, first.constData(), int(first.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, last.constData(), int(last.size()), SQLITE_TRANSIENT);
    return statement && sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
}

ContactRecord rowOf(const QString& path, qint64 id)
{
    const std::map<qint64, ContactRecord> rows = allRows(path);
    const auto row = rows.find(id);
    // An empty record means the row is gone, which the delete check relies on.
    return row == rows.end() ? ContactRecord{} : row->second;
}

} // namespace

class TestLargeBook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void largeBook_data();
    void largeBook();
    void cleanupTestCase();

private:
    // Generated once; each row of largeBook works on its own copy.
    TestBook m_template;
    int m_orders = 0;
    int m_changes = 0;
};

void TestLargeBook::initTestCase()
{
    generate(m_template.path);
}

void TestLargeBook::largeBook_data()
{
    QTest::addColumn<bool>("byLast");
    QTest::newRow("listed by first name") << false;
    QTest::newRow("listed by last name") << true;
}

void TestLargeBook::largeBook()
{
    QFETCH(bool, byLast);
    SettingsFolder settings;
    QTemporaryDir folder;
    const QString path = DatabasePath(folder.path());
    QVERIFY(QFile::copy(m_template.path, path));

    MessageRecorder recorder;
    ui::MainWindow window;
    QVERIFY(window.Load(folder.path()));
    QVERIFY(waitForWholeList(window));
    // Option2 switches the list to last-name order.
    if (byLast)
        named<QRadioButton>(&window, "Option2")->click();
    QVERIFY(waitForWholeList(window));
    QCOMPARE(listed(&window).size(), ContactCount);
    QCOMPARE(listed(&window), sortedEntries(path, byLast));
    ++m_orders;

    // Add: one new row, listed in its place.
    const ContactRecord added{QStringLiteral("Ñandú"),         QStringLiteral("Muñoz 999999"),
                              QStringLiteral("555 9999"),      {},
                              QStringLiteral("Calle Nueva 1"), QStringLiteral("nandu@example.es")};
    // Taken over all rows, since the new row has no Id yet.
    QByteArray digest = othersDigest(path, -1);
    window.NewRecClick();
    typeRecord(&window, added);
    window.SaveRecClick();
    const qint64 addedId = idOf(path, added);
    // The generated rows came first, so the added row's Id must be past ContactCount.
    QVERIFY(addedId > ContactCount);
    QCOMPARE(rowOf(path, addedId), added);
    QCOMPARE(othersDigest(path, addedId), digest);
    QCOMPARE(listed(&window).size(), ContactCount + 1);
    QCOMPARE(listed(&window), sortedEntries(path, byLast));

    // Edit a contact from the middle of the list: it moves to its new place.
    choose(&window, ContactCount / 2);
    const ContactRecord original = shownRecord(&window);
    const qint64 editedId = idOf(path, original);
    QVERIFY(editedId > 0);
    QCOMPARE(rowOf(path, editedId), original);
    ContactRecord edited = original;
    edited.Fname = QStringLiteral("Aarón");
    // Appending to the original last name keeps the pair unique, and the first name Aarón moves
    // the contact to the top of the first-name list.
    edited.Lname = original.Lname + QStringLiteral(" Vega");
    edited.Phone = QStringLiteral("555 0000");
    digest = othersDigest(path, editedId);
    window.EditRecClick();
    typeRecord(&window, edited);
    window.SaveRecClick();
    QCOMPARE(rowOf(path, editedId), edited);
    QCOMPARE(othersDigest(path, editedId), digest);
    QCOMPARE(listed(&window), sortedEntries(path, byLast));
    if (!byLast)
        QCOMPARE(listed(&window).first(), QStringLiteral("Aarón ") + edited.Lname);

    // Delete a contact near the end.
    choose(&window, ContactCount - 7);
    const ContactRecord doomed = shownRecord(&window);
    const qint64 doomedId = idOf(path, doomed);
    QVERIFY(doomedId > 0);
    digest = othersDigest(path, doomedId);
    window.DeleteRecClick();
    QCOMPARE(rowOf(path, doomedId), ContactRecord{});
    QCOMPARE(othersDigest(path, doomedId), digest);
    // The add and the delete cancel out, leaving the original count.
    QCOMPARE(listed(&window).size(), ContactCount);
    QCOMPARE(listed(&window), sortedEntries(path, byLast));

    // The delete question must be the only message: adding, editing and deleting raised no error.
    QCOMPARE(recorder.messages(), QStringList{MessageText(Message::DeleteQuestion, English)});
    ++m_changes;
}

void TestLargeBook::cleanupTestCase()
{
    qInfo("book of %d contacts: list orders checked against an independent sort: %d, "
          "add + edit + delete rounds with only the meant row changed: %d",
          ContactCount, m_orders, m_changes);
}

QTEST_MAIN(TestLargeBook)
#include "tst_reliability_largebook.moc"
