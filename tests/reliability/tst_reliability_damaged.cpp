// A book damaged inside (a name index page, or a page of the table,
// overwritten as a failing disk or a stray write would) is never shown as a
// shorter book: a list that cannot be read whole, at start-up or on a
// re-sort, ends the program after one message in the user's language that
// names the book, says it is damaged and how to get the contacts back; the
// file stays byte for byte as it was. A damaged table page the list does not
// read leaves the list whole, and the contact behind it is met with the same
// message.

#include "harness.h"

#include "contacts/databasepath.h"

#include <QRadioButton>
#include <QTest>

using namespace ferncard;

namespace {

constexpr int Contacts = 400;

QString sampleBook(const QTemporaryDir& folder)
{
    const QString bookPath = DatabasePath(folder.path());
    createBook(bookPath);
    addSampleContacts(bookPath, Contacts);
    return bookPath;
}

} // namespace

class TestDamagedBook : public QObject
{
    Q_OBJECT

private slots:
    void damagedIndex_data();
    void damagedIndex();
    void damagedTablePage_data();
    void damagedTablePage();
    void cleanupTestCase();

private:
    int m_tried = 0;
    int m_cameThrough = 0;
};

void TestDamagedBook::damagedIndex_data()
{
    QTest::addColumn<QString>("index");
    QTest::addColumn<bool>("atStartup"); // else on a re-sort to the damaged index's order
    QTest::addColumn<int>("language");
    QTest::newRow("Fname index, at start-up") << "Fname" << true << 1;
    QTest::newRow("Lname index, on a re-sort") << "Lname" << false << 2;
    QTest::newRow("Fname index, header of a page, at start-up") << "Fname" << true << 2;
}

void TestDamagedBook::damagedIndex()
{
    QFETCH(QString, index);
    QFETCH(bool, atStartup);
    QFETCH(int, language);
    ++m_tried;
    const auto code = LanguageCode(language);
    SettingsFolder settings(SettingsFolder::storing(code));
    QTemporaryDir folder;
    const QString bookPath = sampleBook(folder);
    const PagePart part = QByteArray(QTest::currentDataTag()).contains("header") ? PagePart::Header : PagePart::Middle;
    QVERIFY(damagePage(bookPath, index, part));
    QVERIFY(!bookIsSound(bookPath)); // SQLite's own check sees the damage
    const QByteArray digest = fileDigest(bookPath);
    const QStringList entries = folderEntries(folder.path());

    MessageRecorder recorder;
    int listedWhenTold = -1;
    ui::MainWindow window;
    recorder.whenAsked = [&] { listedWhenTold = int(listed(&window).size()); };
    const bool loaded = window.Load(folder.path());
    if (loaded) {
        QVERIFY(waitForWholeList(window));
        if (!atStartup) {
            QCOMPARE(listed(&window).size(), Contacts); // the order whose index is sound
            QVERIFY(recorder.asked.empty());
            QTest::mouseClick(named(&window, "Option2"), Qt::LeftButton);
            QVERIFY(waitForWholeList(window));
        }
        QCOMPARE(recorder.endings, 1);
    }
    QCOMPARE(recorder.asked.size(), std::size_t(1));
    QCOMPARE(recorder.asked[0].style, ui::MessageStyle::Critical);
    QCOMPARE(recorder.asked[0].text, damagedBookMessage(bookPath, code));
    QVERIFY(recorder.asked[0].detail.startsWith(bookPath));
    QCOMPARE(listedWhenTold, 0); // no part of the book shown as the whole of it
    QVERIFY(listed(&window).isEmpty());
    QCOMPARE(fileDigest(bookPath), digest);
    QCOMPARE(folderEntries(folder.path()), entries);
    ++m_cameThrough;
}

// The list reads only the name indexes, so it is whole; choosing a contact
// whose row is on the damaged page tells the user as above and ends.
void TestDamagedBook::damagedTablePage_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("English") << 1;
    QTest::newRow("Spanish") << 2;
}

void TestDamagedBook::damagedTablePage()
{
    QFETCH(int, language);
    ++m_tried;
    const auto code = LanguageCode(language);
    SettingsFolder settings(SettingsFolder::storing(code));
    QTemporaryDir folder;
    const QString bookPath = sampleBook(folder);
    QVERIFY(damagePage(bookPath, QStringLiteral("Data"), PagePart::Header));
    const QByteArray digest = fileDigest(bookPath);

    MessageRecorder recorder;
    ui::MainWindow window;
    QVERIFY(window.Load(folder.path()));
    QVERIFY(waitForWholeList(window));
    QCOMPARE(listed(&window).size(), Contacts);
    named<QRadioButton>(&window, "Option2")->click();
    QVERIFY(waitForWholeList(window));
    QCOMPARE(listed(&window).size(), Contacts);
    QVERIFY(recorder.asked.empty());

    int chosen = 0;
    while (recorder.asked.empty() && chosen < Contacts)
        choose(&window, chosen++);
    QVERIFY2(chosen < Contacts, "every contact could be read");
    QCOMPARE(recorder.asked.size(), std::size_t(1));
    QCOMPARE(recorder.asked[0].text, damagedBookMessage(bookPath, code));
    QCOMPARE(recorder.endings, 1);
    QCOMPARE(fileDigest(bookPath), digest);
    ++m_cameThrough;
}

void TestDamagedBook::cleanupTestCase()
{
    qInfo("damaged books (a name index page, a page header, a table page) tried: %d, never shown shorter, told how "
          "to get the contacts back, file unchanged: %d",
          m_tried, m_cameThrough);
}

QTEST_MAIN(TestDamagedBook)
#include "tst_reliability_damaged.moc"
