// File > Find... in the window: its menu item, results as the user types in
// the list's order with where each matched, choosing a result as a click on
// the list would, the refusal while a contact is added or edited, a window
// that follows the book, the language and the sort order, and what a screen
// reader reads of it.

#include "windowfixture.h"

#include "ui/exchangecommands.h"
#include "ui/findwindow.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QWindow>

using namespace ferncard;

namespace {

// Types `text` into `box` key by key, as a person does.
void type(QWidget* box, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(box, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

QStringList results(const ui::FindWindow* find)
{
    QStringList texts;
    for (int row = 0; row < find->resultCount(); ++row)
        texts << find->resultText(row);
    return texts;
}

// The window of a book of a few contacts, its Find window open.
struct FindFixture : WindowFixture {
    ui::MainWindow window;
    ui::FindWindow* find = nullptr;
    QLineEdit* text = nullptr;

    explicit FindFixture(LanguageCode code = English)
        : WindowFixture(code)
    {
        add({{"José", "Núñez", "+34 600 111 222", "", "Calle Mayor 12\n28013 Madrid", "jose@example.es"},
             {"Ana", "Zamora", "91 555 0101", "", "", "ana.zamora@example.es"},
             {"Jose", "Alba", "555 0202", "", "", ""},
             {"Íñigo", "Etxeberria", "", "", "", ""}});
    }

    bool open()
    {
        if (!window.Load(folder()))
            return false;
        window.FindClick();
        find = window.findWindow();
        text = find ? named<QLineEdit>(find, "FindText") : nullptr;
        return find && text && find->isVisible();
    }
};

} // namespace

class TestFindWindow : public QObject
{
    Q_OBJECT

private slots:
    void menuItem_data();
    void menuItem();
    void resultsAsYouType_data();
    void resultsAsYouType();
    void followsSortOrderAndLanguage();
    void firstScreenfulThenTheRest();
    void choosing_data();
    void choosing();
    void refusedWhileEditing_data();
    void refusedWhileEditing();
    void followsSavesDeletesAndImports();
    void followsAnotherProgram();
    void besideAndTransient();
    void escapeCloses();
    void screenReaderReadsIt();
};

void TestFindWindow::menuItem_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("caption");
    QTest::newRow("English") << 1 << "&Find...";
    QTest::newRow("Spanish") << 2 << "&Buscar...";
}

// Above Import..., with Ctrl+F, and its access key no other File item's.
void TestFindWindow::menuItem()
{
    QFETCH(int, language);
    QFETCH(QString, caption);
    WindowFixture fixture{LanguageCode(language)};
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    const QList<QAction*> items = named<QMenu>(&window, "File")->actions();
    QCOMPARE(items.first()->objectName(), QStringLiteral("Find"));
    QCOMPARE(items.at(1)->objectName(), QStringLiteral("Import"));
    QCOMPARE(items.first()->text(), caption);
    QCOMPARE(items.first()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QSet<QChar> keys;
    for (QAction* item : items) {
        const qsizetype at = item->text().indexOf(QLatin1Char('&'));
        if (at >= 0 && at + 1 < item->text().size()) {
            const QChar key = item->text().at(at + 1).toLower();
            QVERIFY2(!keys.contains(key), qPrintable(item->text()));
            keys.insert(key);
        }
    }
    QVERIFY(!window.findWindow()); // nothing of Find is made before it is used
    items.first()->trigger();
    QVERIFY(window.findWindow() && window.findWindow()->isVisible());
}

void TestFindWindow::resultsAsYouType_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("count");
    QTest::newRow("name, accents ignored, in list order")
        << "jose" << QStringList{"Jose Alba", "José Núñez"} << "2 contacts found";
    QTest::newRow("accented typed") << "ÍÑIGO" << QStringList{"Íñigo Etxeberria"} << "1 contact found";
    QTest::newRow("phone by digits") << "600111"
                                     << QStringList{QString::fromUtf8("José Núñez — Phone: +34 600 111 222")}
                                     << "1 contact found";
    QTest::newRow("address line") << "madrid"
                                  << QStringList{QString::fromUtf8("José Núñez — Address & Notes: 28013 Madrid")}
                                  << "1 contact found";
    QTest::newRow("e-mail") << "zamora@" << QStringList{QString::fromUtf8("Ana Zamora — E-mail: ana.zamora@example.es")}
                            << "1 contact found";
    QTest::newRow("nothing") << "xyzzy" << QStringList{} << "No contacts found";
}

void TestFindWindow::resultsAsYouType()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    QFETCH(QString, count);
    FindFixture f;
    QVERIFY(f.open());
    QVERIFY(named<QLabel>(f.find, "FoundCount")->text().startsWith(QStringLiteral("Type any part")));
    type(f.text, typed);
    QCOMPARE(results(f.find), shown);
    QCOMPARE(named<QLabel>(f.find, "FoundCount")->text(), count);
    QVERIFY(f.asked.empty());
}

void TestFindWindow::followsSortOrderAndLanguage()
{
    FindFixture f;
    QVERIFY(f.open());
    type(f.text, QStringLiteral("55"));
    QCOMPARE(results(f.find), (QStringList{QString::fromUtf8("Ana Zamora — Phone: 91 555 0101"),
                                           QString::fromUtf8("Jose Alba — Phone: 555 0202")}));
    f.window.Option2Click();
    QCOMPARE(results(f.find), (QStringList{QString::fromUtf8("Alba, Jose — Phone: 555 0202"),
                                           QString::fromUtf8("Zamora, Ana — Phone: 91 555 0101")}));
    f.window.SpanishClick();
    QCOMPARE(f.find->windowTitle(), QStringLiteral("Buscar"));
    QCOMPARE(named<QLabel>(f.find, "LookFor")->text(), QStringLiteral("&Buscar:"));
    QCOMPARE(named<QLabel>(f.find, "FoundCount")->text(), QStringLiteral("2 contactos encontrados"));
    QCOMPARE(results(f.find).first(), QString::fromUtf8("Alba, Jose — Fono: 555 0202"));
    QCOMPARE(named<QAction>(&f.window, "Find")->text(), QStringLiteral("&Buscar..."));
    f.window.EnglishClick();
    QCOMPARE(f.find->windowTitle(), QStringLiteral("Find"));
    QCOMPARE(results(f.find).first(), QString::fromUtf8("Alba, Jose — Phone: 555 0202"));
}

// Many results: the first screenful shows at once, the rest and the count
// right after, without moving what is shown.
void TestFindWindow::firstScreenfulThenTheRest()
{
    FindFixture f;
    addSampleContacts(f.book.path, 3000);
    QVERIFY(f.open());
    QVERIFY(waitForWholeList(f.window));
    f.text->setText(QStringLiteral("nunez"));
    QVERIFY(f.find->isCounting());
    QVERIFY(f.find->resultCount() < 3001);
    QVERIFY(named<QLabel>(f.find, "FoundCount")->text().isEmpty());
    const QStringList shownFirst = results(f.find);
    QTRY_VERIFY(!f.find->isCounting());
    QCOMPARE(f.find->resultCount(), 3001); // and José Núñez
    QCOMPARE(results(f.find).mid(0, shownFirst.size()), shownFirst);
    QCOMPARE(named<QLabel>(f.find, "FoundCount")->text(), QStringLiteral("3,001 contacts found"));
    QStringList inListOrder;
    for (const QString& entry : listed(&f.window))
        if (entry.contains(QString::fromUtf8("Núñez")))
            inListOrder << entry;
    QCOMPARE(QStringList(results(f.find).mid(0, 100)), inListOrder.mid(0, 100));
}

void TestFindWindow::choosing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Enter in the text box") << "enter-text";
    QTest::newRow("Enter in the list") << "enter-list";
    QTest::newRow("double-click") << "double-click";
}

// The contact is chosen in the main list as a click on it would choose it:
// selected, shown in the six fields, Edit and Delete live, scrolled to.
void TestFindWindow::choosing()
{
    QFETCH(QString, how);
    FindFixture f;
    for (int i = 0; i < 40; ++i) // a list longer than the box shows at once
        f.add({contact(QStringLiteral("Zoe %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Vidal"))});
    f.add({contact(QStringLiteral("Zulema"), QStringLiteral("Ortiz"), QStringLiteral("555 0303"))});
    QVERIFY(f.open());
    type(f.text, QStringLiteral("zu"));
    QCOMPARE(results(f.find), QStringList{"Zulema Ortiz"});
    auto* list = named<QListView>(f.find, "FoundList");
    if (how == QLatin1String("enter-text")) {
        QTest::keyClick(f.text, Qt::Key_Return);
    } else if (how == QLatin1String("enter-list")) {
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Enter);
    } else {
        const QRect row = list->visualRect(list->model()->index(0, 0));
        // An item view takes a double-click only after the press of its first click.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    }
    QVERIFY(f.find->isVisible());
    QVERIFY(selectedRow(&f.window) >= 0);
    QCOMPARE(listed(&f.window).at(selectedRow(&f.window)), QStringLiteral("Zulema Ortiz"));
    QCOMPARE(named<QLineEdit>(&f.window, "Fname")->text(), QStringLiteral("Zulema"));
    QCOMPARE(named<QLineEdit>(&f.window, "Phone")->text(), QStringLiteral("555 0303"));
    QVERIFY(named(&f.window, "EditRec")->isEnabled());
    auto* names = named<QAbstractItemView>(&f.window, "NameList");
    QVERIFY(names->viewport()->rect().intersects(names->visualRect(names->model()->index(selectedRow(&f.window), 0))));
}

void TestFindWindow::refusedWhileEditing_data()
{
    QTest::addColumn<bool>("adding"); // else editing
    QTest::newRow("adding") << true;
    QTest::newRow("editing") << false;
}

void TestFindWindow::refusedWhileEditing()
{
    QFETCH(bool, adding);
    FindFixture f;
    QVERIFY(f.open());
    auto* refusal = named<QLabel>(f.find, "ChoiceRefused");
    QVERIFY(!refusal->isVisibleTo(f.find));
    if (adding) {
        f.window.NewRecClick();
    } else {
        choose(&f.window, 0);
        f.window.EditRecClick();
    }
    named<QLineEdit>(&f.window, "Fname")->setText(QStringLiteral("Typed"));
    QVERIFY(refusal->isVisibleTo(f.find));
    QVERIFY(refusal->text().contains(QStringLiteral("Save or cancel it there")));
    type(f.text, QStringLiteral("zamora")); // finding still works
    QCOMPARE(results(f.find), QStringList{"Ana Zamora"});
    QTest::keyClick(f.text, Qt::Key_Return);
    QCOMPARE(f.window.mode(), adding ? ui::MainWindow::Mode::AddingRecord : ui::MainWindow::Mode::EditingRecord);
    QCOMPARE(named<QLineEdit>(&f.window, "Fname")->text(), QStringLiteral("Typed"));
    QVERIFY(!named<QAction>(&f.window, "Find")->isEnabled());

    f.window.CancelRecClick(); // answered Yes
    QVERIFY(!refusal->isVisibleTo(f.find));
    QVERIFY(named<QAction>(&f.window, "Find")->isEnabled());
    QTest::keyClick(f.text, Qt::Key_Return);
    QCOMPARE(named<QLineEdit>(&f.window, "Fname")->text(), QStringLiteral("Ana"));
}

void TestFindWindow::followsSavesDeletesAndImports()
{
    FindFixture f;
    QVERIFY(f.open());
    type(f.text, QStringLiteral("sevilla"));
    QCOMPARE(f.find->resultCount(), 0);

    f.window.NewRecClick();
    named<QLineEdit>(&f.window, "Fname")->setText(QStringLiteral("Rocío"));
    named<QPlainTextEdit>(&f.window, "Address")->setPlainText(QStringLiteral("Triana\nSevilla"));
    f.window.SaveRecClick();
    QCOMPARE(results(f.find), QStringList{QString::fromUtf8("Rocío  — Address & Notes: Sevilla")});

    QTest::keyClick(f.text, Qt::Key_Return);
    QCOMPARE(named<QLineEdit>(&f.window, "Fname")->text(), QString::fromUtf8("Rocío"));
    f.window.DeleteRecClick(); // answered Yes
    QCOMPARE(f.find->resultCount(), 0);

    const QString cards = f.book.dir.filePath(QStringLiteral("cards.vcf"));
    {
        QFile file(cards);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Macías;Inés;;;\r\nFN:Inés Macías\r\nADR:;;Sierpes 3;Sevilla;;;\r\n"
                   "END:VCARD\r\n");
    }
    ui::setFileDialogHook([&](QWidget*, ui::FileChoice, const QString&, const QStringList&) {
        return ui::ChosenFiles{{cards}, 0};
    });
    ui::setProgressHook([](qint64, qint64) { return true; });
    f.window.ImportClick();
    ui::setFileDialogHook({});
    ui::setProgressHook({});
    QCOMPARE(f.find->resultCount(), 1);
    QVERIFY(f.find->resultText(0).startsWith(QString::fromUtf8("Inés Macías — Address & Notes: ")));
}

// Another program (here a connection of its own) changes the book: the next
// search finds what it wrote, and the main list is read again to show it.
void TestFindWindow::followsAnotherProgram()
{
    FindFixture f;
    QVERIFY(f.open());
    type(f.text, QStringLiteral("zamora"));
    QCOMPARE(f.find->resultCount(), 1);
    RawBook(f.book.path).insert({"Pilar", "Zamora", "", "", "", ""});
    QTest::keyClick(f.text, Qt::Key_Backspace);
    QVERIFY(QTest::qWaitFor([&] { return f.find->resultCount() == 2; }));
    QCOMPARE(results(f.find), (QStringList{"Ana Zamora", "Pilar Zamora"}));
    QVERIFY(listed(&f.window).contains(QStringLiteral("Pilar Zamora")));
}

void TestFindWindow::besideAndTransient()
{
    FindFixture f;
    QVERIFY(f.open());
    QVERIFY(!f.find->isModal());
    QCOMPARE(f.find->parentWidget(), &f.window);
    QVERIFY(QTest::qWaitForWindowExposed(f.find));
    QCOMPARE(f.find->windowHandle()->transientParent(), f.window.windowHandle());
    const QRect main = f.window.frameGeometry();
    const QRect mine = f.find->frameGeometry();
    QVERIFY2(mine.left() > main.right() || mine.right() < main.left() || !main.intersects(mine.adjusted(8, 8, -8, -8))
                 || f.window.screen()->availableGeometry().width() < main.width() + mine.width(),
             "the Find window covers the main window");
    QVERIFY(f.text->hasFocus());
}

void TestFindWindow::escapeCloses()
{
    FindFixture f;
    QVERIFY(f.open());
    type(f.text, QStringLiteral("ana"));
    QTest::keyClick(f.text, Qt::Key_Escape);
    QVERIFY(!f.find->isVisible());
    QVERIFY(f.window.isVisible());
    f.window.FindClick(); // the same window again, with what was typed
    QCOMPARE(f.window.findWindow(), f.find);
    QVERIFY(f.find->isVisible());
    QCOMPARE(f.text->text(), QStringLiteral("ana"));
}

// The text box and the list are named by their labels in the current
// language; the list's items are the results as shown.
void TestFindWindow::screenReaderReadsIt()
{
    FindFixture f{Spanish};
    QVERIFY(f.open());
    type(f.text, QStringLiteral("jose"));

    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(f.text);
    QVERIFY(box);
    QCOMPARE(box->role(), QAccessible::EditableText);
    QCOMPARE(box->text(QAccessible::Name), QStringLiteral("Buscar:"));

    auto* listView = named<QListView>(f.find, "FoundList");
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(listView);
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Resultados:"));
    QCOMPARE(list->childCount(), f.find->resultCount());
    QStringList items;
    for (int i = 0; i < list->childCount(); ++i)
        if (QAccessibleInterface* item = list->child(i); item && item->role() == QAccessible::ListItem)
            items << item->text(QAccessible::Name);
    QCOMPARE(items, results(f.find));
    QCOMPARE(items, (QStringList{"Jose Alba", QString::fromUtf8("José Núñez")}));

    // Every button of the window, the text box's own clear button included,
    // has a name to be read by.
    for (QAbstractButton* button : f.find->findChildren<QAbstractButton*>()) {
        QAccessibleInterface* named = QAccessible::queryAccessibleInterface(button);
        QVERIFY(named);
        QVERIFY2(!named->text(QAccessible::Name).isEmpty(), qPrintable(button->metaObject()->className()));
    }

    f.window.EnglishClick();
    QCOMPARE(box->text(QAccessible::Name), QStringLiteral("Look for:"));
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Results:"));
    for (QAbstractButton* button : f.text->findChildren<QAbstractButton*>())
        QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), QStringLiteral("Clear"));
}

QTEST_MAIN(TestFindWindow)
#include "tst_findwindow.moc"
