// The list of a big book shows its first screenful at once and reads the
// rest after the window has painted it. Whatever the user does meanwhile
// acts on the whole list: these tests hold the rest back (setListFillHeld),
// act through real input events, and compare the list, and the contacts its
// positions show, with what a new read of the book gives.

#include "windowfixture.h"

#include "ui/aboutbox.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>

using namespace ferncard;

namespace {

constexpr int Contacts = 3000;

// "Name0000 Ruiz 2999" and on: names that sort as their numbers do.
void addNumberedContacts(const QString& path)
{
    RawBook raw(path);
    raw.exec("BEGIN");
    for (int i = 0; i < Contacts; ++i)
        raw.insert(contact(QStringLiteral("Name%1").arg(i, 4, 10, QLatin1Char('0')),
                           QStringLiteral("Ruiz %1").arg(Contacts - 1 - i, 4, 10, QLatin1Char('0')),
                           QStringLiteral("555 %1").arg(i)));
    raw.exec("COMMIT");
}

QStringList readAfresh(const QString& path, SortOrder order)
{
    ContactStore store(path);
    return ContactDirectory(store).FillNameList(order);
}

// The list as a new read gives it, and the contact each of a few positions
// shows: the first, one in the middle and the last.
bool listIsWhole(ui::MainWindow& window, const QString& path, SortOrder order)
{
    const QStringList expected = readAfresh(path, order);
    if (window.listFilling() || listed(&window) != expected) {
        qWarning("listed %d entries, the book has %d", int(listed(&window).size()), int(expected.size()));
        return false;
    }
    for (const int row : {0, int(expected.size()) / 2, int(expected.size()) - 1}) {
        choose(&window, row);
        const QString first = named<QLineEdit>(&window, "Fname")->text();
        const QString last = named<QLineEdit>(&window, "Lname")->text();
        const QString shown =
            order == SortOrder::FirstName ? first + QLatin1Char(' ') + last : last + QStringLiteral(", ") + first;
        if (shown != expected.at(row)) {
            qWarning("position %d shows %s, listed as %s", row, qPrintable(shown), qPrintable(expected.at(row)));
            return false;
        }
    }
    return true;
}

// Loads the window with the rest of the list held back, and lets it paint:
// it shows its first screenful only.
bool loadHeld(ui::MainWindow& window, const QString& folder)
{
    ui::setListFillHeld(true);
    if (!window.Load(folder) || !QTest::qWaitForWindowExposed(&window))
        return false;
    QCoreApplication::processEvents();
    return window.listFilling() && listed(&window).size() < Contacts;
}

} // namespace

class TestListFill : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void restFollowsFirstPaint();
    void inputWaitsForWholeList_data();
    void inputWaitsForWholeList();
    void saveSortingAfterFilledPart_data();
    void saveSortingAfterFilledPart();
    void anotherProgramsChangeIsListed();
};

void TestListFill::cleanup()
{
    ui::setListFillHeld(false);
}

// Not held: the first screenful before the first paint, the rest right after.
void TestListFill::restFollowsFirstPaint()
{
    WindowFixture fixture;
    addNumberedContacts(fixture.book.path);
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QVERIFY(window.listFilling());
    const QStringList first = listed(&window);
    QVERIFY(first.size() < Contacts);
    QCOMPARE(first, readAfresh(fixture.book.path, SortOrder::FirstName).mid(0, first.size()));
    QVERIFY(waitForWholeList(window));
    QVERIFY(listIsWhole(window, fixture.book.path, SortOrder::FirstName));
    QVERIFY(fixture.asked.empty());
}

void TestListFill::inputWaitsForWholeList_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("type-ahead to a name near the end") << "type-ahead";
    QTest::newRow("a click on an entry") << "click";
    QTest::newRow("the End key") << "end";
    QTest::newRow("the last-name option") << "sort";
    QTest::newRow("About by its shortcut") << "about";
    QTest::newRow("Delete of a chosen entry") << "delete";
    QTest::newRow("the Spanish menu item") << "language";
}

void TestListFill::inputWaitsForWholeList()
{
    QFETCH(QString, input);
    WindowFixture fixture;
    addNumberedContacts(fixture.book.path);
    ui::MainWindow window;
    QVERIFY(loadHeld(window, fixture.folder()));
    auto* list = named<QAbstractItemView>(&window, "NameList");
    SortOrder order = SortOrder::FirstName;

    if (input == QLatin1String("type-ahead")) {
        QTest::keyClicks(list, QStringLiteral("name2998"));
        QCOMPARE(selectedRow(&window), 2998);
        QCOMPARE(named<QLineEdit>(&window, "Fname")->text(), QStringLiteral("Name2998"));
    } else if (input == QLatin1String("click")) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
        QCOMPARE(named<QLineEdit>(&window, "Fname")->text(), QStringLiteral("Name0001"));
    } else if (input == QLatin1String("end")) {
        list->setFocus();
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(selectedRow(&window), Contacts - 1);
        QCOMPARE(named<QLineEdit>(&window, "Fname")->text(), QStringLiteral("Name2999"));
    } else if (input == QLatin1String("sort")) {
        QTest::mouseClick(named(&window, "Option2"), Qt::LeftButton);
        QVERIFY(named<QRadioButton>(&window, "Option2")->isChecked());
        order = SortOrder::LastName;
        QVERIFY(window.listFilling()); // the new order's first screenful, held
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(named<QLineEdit>(&window, "Lname")->text(), QStringLiteral("Ruiz 0000"));
    } else if (input == QLatin1String("about")) {
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(window.aboutBox()->isVisible());
        window.aboutBox()->Command1Click();
    } else if (input == QLatin1String("delete")) {
        choose(&window, 5);                                             // by the program: no input yet
        QTest::mouseClick(named(&window, "DeleteRec"), Qt::LeftButton); // answered Yes
        QCOMPARE(RawBook(fixture.book.path).scalar("SELECT count(*) FROM Data"), QString::number(Contacts - 1));
        QVERIFY(!listed(&window).contains(QStringLiteral("Name0005 Ruiz 2994")));
    } else if (input == QLatin1String("language")) {
        QMenuBar* bar = window.menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(named<QMenu>(&window, "Options")->menuAction()).center());
        named<QAction>(&window, "Spanish")->trigger();
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        QCOMPARE(named<QPushButton>(&window, "NewRec")->text(), QStringLiteral("&Nuevo"));
    }
    QVERIFY(!window.listFilling() || order == SortOrder::LastName);
    QVERIFY(waitForWholeList(window));
    QVERIFY(listIsWhole(window, fixture.book.path, order));
}

// A Save while the list is still being read, of a contact that sorts after
// the part read so far: it is written once, and listed in its place in the
// whole list; so is an edit that moves a contact there.
void TestListFill::saveSortingAfterFilledPart_data()
{
    QTest::addColumn<bool>("byClick"); // else Save is called as its handler
    QTest::addColumn<bool>("editing"); // else adding
    QTest::newRow("adding, Save clicked") << true << false;
    QTest::newRow("adding, Save called") << false << false;
    QTest::newRow("editing, Save clicked") << true << true;
}

void TestListFill::saveSortingAfterFilledPart()
{
    QFETCH(bool, byClick);
    QFETCH(bool, editing);
    WindowFixture fixture;
    addNumberedContacts(fixture.book.path);
    ui::MainWindow window;
    QVERIFY(loadHeld(window, fixture.folder()));
    if (editing) {
        choose(&window, 3);
        window.EditRecClick();
    } else {
        window.NewRecClick();
    }
    named<QLineEdit>(&window, "Fname")->setText(QStringLiteral("Name2500x"));
    named<QLineEdit>(&window, "Lname")->setText(QStringLiteral("Zapata"));
    if (byClick)
        QTest::mouseClick(named(&window, "SaveRec"), Qt::LeftButton);
    else
        window.SaveRecClick();

    QCOMPARE(window.mode(), ui::MainWindow::Mode::Browsing);
    QVERIFY(fixture.asked.empty());
    QCOMPARE(RawBook(fixture.book.path).scalar("SELECT count(*) FROM Data WHERE Fname = 'Name2500x'"),
             QStringLiteral("1"));
    QCOMPARE(RawBook(fixture.book.path).scalar("SELECT count(*) FROM Data"),
             QString::number(editing ? Contacts : Contacts + 1));
    QVERIFY(waitForWholeList(window));
    const int row = int(listed(&window).indexOf(QStringLiteral("Name2500x Zapata")));
    QCOMPARE(row, editing ? 2500 : 2501);
    QVERIFY(listIsWhole(window, fixture.book.path, SortOrder::FirstName));
}

// Another program adds a contact while this one shows its list: the next
// save lists both, as a new read does.
void TestListFill::anotherProgramsChangeIsListed()
{
    WindowFixture fixture;
    addNumberedContacts(fixture.book.path);
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QVERIFY(waitForWholeList(window));
    RawBook(fixture.book.path).insert(contact(QStringLiteral("Aaron"), QStringLiteral("Other")));
    window.NewRecClick();
    named<QLineEdit>(&window, "Fname")->setText(QStringLiteral("Bea"));
    window.SaveRecClick();
    QVERIFY(waitForWholeList(window));
    QCOMPARE(listed(&window).first(), QStringLiteral("Aaron Other"));
    QVERIFY(listed(&window).contains(QStringLiteral("Bea ")));
    QVERIFY(listIsWhole(window, fixture.book.path, SortOrder::FirstName));
}

QTEST_MAIN(TestListFill)
#include "tst_listfill.moc"
