#include "windowfixture.h"

#include "contacts/databasepath.h"
#include "language/captions.h"
#include "ui/aboutbox.h"
#include "ui/exchangecommands.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

using namespace ferncard;

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void laterRunStartsInStoredLanguage_data();
    void laterRunStartsInStoredLanguage();
    void firstRunAsksForLanguage_data();
    void firstRunAsksForLanguage();
    void closingLanguageDialogEndsProgram();
    void languageDialogTextChoosesOption();
    void unusableBookEndsStartup();
    void emptyBookListsNothing();
    void choosingContactShowsIt();
    void chosenEntryStaysChosen_data();
    void chosenEntryStaysChosen();
    void typeAhead_data();
    void typeAhead();
    void sortCommands_data();
    void sortCommands();
    void rebuiltListShowsItsTop();
    void menuChoicesAreExclusive_data();
    void menuChoicesAreExclusive();
    void languageCommandKeepsContactShown();
    void languageNotStoredIsReported();
    void exitAndClose_data();
    void exitAndClose();
    void layoutLimits();
    void focusOrderAndSelectOnFocus();
    void shortcutsLeaveTextBoxKeys();
    void aboutShowsBookPathAsItIs();
    void bookCommandsInFileMenu_data();
    void bookCommandsInFileMenu();
    void fileMenuAccessKeys_data();
    void fileMenuAccessKeys();
    void bookCommandsOnlyWhileBrowsing_data();
    void bookCommandsOnlyWhileBrowsing();
    void importRebuildsList();
};

void TestMainWindow::laterRunStartsInStoredLanguage_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("newCaption");
    QTest::newRow("English") << 1 << "&New";
    QTest::newRow("Spanish") << 2 << "&Nuevo";
}

void TestMainWindow::laterRunStartsInStoredLanguage()
{
    QFETCH(int, stored);
    QFETCH(QString, newCaption);
    WindowFixture fixture{LanguageCode(stored)};
    fixture.add({contact(QStringLiteral("Eva"), QStringLiteral("Gil")),
                 contact(QStringLiteral("Ana"), QStringLiteral("Ruiz"))});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));

    QVERIFY(window.isVisible());
    QVERIFY(!named(&window, "Form2"));
    QCOMPARE(CurrentLanguage, stored);
    QCOMPARE(named<QAction>(&window, "English")->isChecked(), stored == 1);
    QCOMPARE(named<QAction>(&window, "Spanish")->isChecked(), stored == 2);
    QCOMPARE(named<QPushButton>(&window, "NewRec")->text(), newCaption);
    QCOMPARE(listed(&window), (QStringList{"Ana Ruiz", "Eva Gil"}));
    QCOMPARE(selectedRow(&window), -1);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(QApplication::focusWidget(), named(&window, "NameList"));
    QVERIFY(!named(&window, "EditRec")->isEnabled());
    QVERIFY(!named(&window, "DeleteRec")->isEnabled());
    QVERIFY(fixture.asked.empty());
}

void TestMainWindow::firstRunAsksForLanguage_data()
{
    QTest::addColumn<bool>("chooseSpanish");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("newCaption");
    QTest::newRow("Enter at once chooses English") << false << "1"
                                                   << "&New";
    QTest::newRow("Spanish and OK") << true << "2"
                                    << "&Nuevo";
}

void TestMainWindow::firstRunAsksForLanguage()
{
    QFETCH(bool, chooseSpanish);
    QFETCH(QString, stored);
    QFETCH(QString, newCaption);
    WindowFixture fixture(std::nullopt);
    fixture.add({contact(QStringLiteral("Ana"), QStringLiteral("Ruiz"))});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));

    // Only the dialog shows; the list is already filled behind it.
    QPointer<QWidget> dialog = named(&window, "Form2");
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(!window.isVisible());
    QCOMPARE(listed(&window), QStringList{"Ana Ruiz"});
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Language Setup"));
    QVERIFY(named<QRadioButton>(dialog, "Option1")->isChecked());
    QVERIFY(named<QPushButton>(dialog, "Command1")->isDefault());

    if (chooseSpanish) {
        named<QRadioButton>(dialog, "Option2")->setChecked(true);
        named<QPushButton>(dialog, "Command1")->click();
    } else {
        QTest::keyClick(dialog, Qt::Key_Return);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(!dialog); // discarded
    QVERIFY(window.isVisible());
    QCOMPARE(fixture.storedLanguageText(), stored);
    QCOMPARE(CurrentLanguage, stored.toInt());
    QCOMPARE(named<QAction>(&window, "Spanish")->isChecked(), chooseSpanish);
    QCOMPARE(named<QAction>(&window, "English")->isChecked(), !chooseSpanish);
    QCOMPARE(named<QPushButton>(&window, "NewRec")->text(), newCaption);
    QCOMPARE(fixture.endings, 0);
    QVERIFY(fixture.asked.empty());
}

void TestMainWindow::closingLanguageDialogEndsProgram()
{
    WindowFixture fixture(std::nullopt);
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    named(&window, "Form2")->close();
    QCOMPARE(fixture.endings, 1);
    QVERIFY(fixture.storedLanguageText().isEmpty());
    QVERIFY(!window.isVisible());
}

// The text beside an option chooses it, as the option's own text would.
void TestMainWindow::languageDialogTextChoosesOption()
{
    WindowFixture fixture(std::nullopt);
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QWidget* dialog = named(&window, "Form2");
    QTest::mouseClick(named(dialog, "Label4"), Qt::LeftButton);
    QVERIFY(named<QRadioButton>(dialog, "Option2")->isChecked());
    QTest::mouseClick(named(dialog, "Label3"), Qt::LeftButton);
    QVERIFY(named<QRadioButton>(dialog, "Option1")->isChecked());
    QTest::mouseClick(named(dialog, "Label4"), Qt::LeftButton);
    QTest::keyClick(dialog, Qt::Key_Return);
    QCOMPARE(fixture.storedLanguageText(), QStringLiteral("2"));
}

void TestMainWindow::unusableBookEndsStartup()
{
    WindowFixture fixture(Spanish);
    QFile::remove(fixture.book.path);
    ui::MainWindow window;
    QVERIFY(!window.Load(fixture.folder()));
    QCOMPARE(fixture.asked.size(), std::size_t(1));
    QCOMPARE(fixture.asked[0].title, QStringLiteral("Ferncard"));
    QCOMPARE(fixture.asked[0].style, ui::MessageStyle::Critical);
    // In the user's language, naming the file it looked for.
    QCOMPARE(fixture.asked[0].text, QStringLiteral("No se encontró la libreta de contactos.\n\n")
                                        + QDir::toNativeSeparators(fixture.book.path));
    QVERIFY(fixture.asked[0].detail.startsWith(fixture.book.path)); // the full path, then the engine's words
    QVERIFY(!QFile::exists(fixture.book.path));                     // nothing created
}

void TestMainWindow::emptyBookListsNothing()
{
    WindowFixture fixture;
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QVERIFY(listed(&window).isEmpty());
    QVERIFY(!named(&window, "EditRec")->isEnabled());
    QVERIFY(!named(&window, "DeleteRec")->isEnabled());
}

void TestMainWindow::choosingContactShowsIt()
{
    WindowFixture fixture;
    fixture.add({ContactRecord{"Eva", "Gil", "555", "556", "Calle 1\nMadrid", "eva@example.es"},
                 contact(QStringLiteral("Ana"), QStringLiteral("Ruiz"))});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    choose(&window, 1);
    QCOMPARE(named<QLineEdit>(&window, "Fname")->text(), QStringLiteral("Eva"));
    QCOMPARE(named<QLineEdit>(&window, "Fax")->text(), QStringLiteral("556"));
    QCOMPARE(named<QPlainTextEdit>(&window, "Address")->toPlainText(), QStringLiteral("Calle 1\nMadrid"));
    QCOMPARE(named<QLineEdit>(&window, "Email")->text(), QStringLiteral("eva@example.es"));
    QVERIFY(named(&window, "EditRec")->isEnabled());
    QVERIFY(named(&window, "DeleteRec")->isEnabled());
    QVERIFY(named<QLineEdit>(&window, "Fname")->isReadOnly());

    QTest::keyClick(named(&window, "NameList"), Qt::Key_Up); // arrow keys choose too
    QCOMPARE(named<QLineEdit>(&window, "Fname")->text(), QStringLiteral("Ana"));
}

// Once a contact is chosen the user can choose another, but not empty the
// choice: the fields would keep showing a contact that nothing names.
void TestMainWindow::chosenEntryStaysChosen_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::newRow("Ctrl+click on the chosen entry") << "ctrl+click";
    QTest::newRow("Ctrl+Space") << "ctrl+space";
    QTest::newRow("click below the last entry") << "click below";
}

void TestMainWindow::chosenEntryStaysChosen()
{
    QFETCH(QString, gesture);
    WindowFixture fixture;
    fixture.add(
        {contact(QStringLiteral("Ana"), {}), contact(QStringLiteral("Bea"), {}), contact(QStringLiteral("Eva"), {})});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* list = named<QAbstractItemView>(&window, "NameList");
    choose(&window, 1);
    if (gesture == QLatin1String("ctrl+click"))
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list->visualRect(list->model()->index(1, 0)).center());
    else if (gesture == QLatin1String("ctrl+space"))
        QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    else
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(4, list->viewport()->height() - 2));

    QCOMPARE(selectedRow(&window), 1);
    QCOMPARE(named<QLineEdit>(&window, "Fname")->text(), QStringLiteral("Bea"));
    QVERIFY(named(&window, "EditRec")->isEnabled());
    QVERIFY(named(&window, "DeleteRec")->isEnabled());
}

// Type-ahead matches the way the list is sorted: case and accents are lesser
// differences, while "ñ" is a letter of its own.
void TestMainWindow::typeAhead_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen"); // empty: nothing chosen
    QTest::newRow("i reaches Íñigo") << "i"
                                     << "Íñigo ";
    QTest::newRow("e reaches Émile") << "e"
                                     << "Émile ";
    QTest::newRow("o reaches Óscar") << "o"
                                     << "Óscar ";
    QTest::newRow("capital Z reaches Zoe") << "Z"
                                           << "Zoe ";
    QTest::newRow("n reaches Nora, not Ñandú") << "n"
                                               << "Nora ";
    QTest::newRow("ñ reaches Ñandú") << "ñ"
                                     << "Ñandú ";
    QTest::newRow("a longer start") << "íñi"
                                    << "Íñigo ";
    QTest::newRow("the same letter again steps on") << "ee"
                                                    << "Eva ";
    QTest::newRow("no entry starts so") << "x"
                                        << "";
}

void TestMainWindow::typeAhead()
{
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    WindowFixture fixture;
    fixture.add({contact(QStringLiteral("Óscar"), {}), contact(QStringLiteral("Nora"), {}),
                 contact(QStringLiteral("Íñigo"), {}), contact(QStringLiteral("Zoe"), {}),
                 contact(QStringLiteral("Ñandú"), {}), contact(QStringLiteral("Eva"), {}),
                 contact(QStringLiteral("Émile"), {}), contact(QStringLiteral("Ana"), {})});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QWidget* list = named(&window, "NameList");
    for (QChar c : typed) // one by one: keyClicks cannot type beyond ASCII
        QTest::sendKeyEvent(QTest::Click, list, Qt::Key_unknown, QString(c), Qt::NoModifier);
    const int row = selectedRow(&window);
    QCOMPARE(row < 0 ? QString() : listed(&window).at(row), chosen);
    if (!chosen.isEmpty())
        QCOMPARE(named<QLineEdit>(&window, "Fname")->text(), chosen.trimmed());
}

// Every sort command rebuilds the list, so each ends with nothing selected
// and the fields empty; the options and the menu items always agree.
void TestMainWindow::sortCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("byLast");
    QTest::newRow("last-name option") << "Option2" << true;
    QTest::newRow("Last Name menu item") << "LNsort" << true;
    QTest::newRow("First Name menu item, already checked") << "FNsort" << false;
    QTest::newRow("first-name option, already selected") << "Option1" << false;
}

void TestMainWindow::sortCommands()
{
    QFETCH(QString, command);
    QFETCH(bool, byLast);
    WindowFixture fixture;
    fixture.add({contact(QStringLiteral("Zoe"), QStringLiteral("Alba")),
                 contact(QStringLiteral("Ana"), QStringLiteral("Zurita"))});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    choose(&window, 0);
    QVERIFY(!named<QLineEdit>(&window, "Fname")->text().isEmpty());

    if (command == QLatin1String("Option2"))
        named<QRadioButton>(&window, "Option2")->click();
    else if (command == QLatin1String("Option1"))
        window.Option1Click(); // a click on the option already selected
    else
        named<QAction>(&window, qPrintable(command))->trigger();

    const QStringList expected =
        byLast ? QStringList{"Alba, Zoe", "Zurita, Ana"} : QStringList{"Ana Zurita", "Zoe Alba"};
    QCOMPARE(listed(&window), expected);
    QCOMPARE(named<QRadioButton>(&window, "Option2")->isChecked(), byLast);
    QCOMPARE(named<QRadioButton>(&window, "Option1")->isChecked(), !byLast);
    QCOMPARE(named<QAction>(&window, "LNsort")->isChecked(), byLast);
    QCOMPARE(named<QAction>(&window, "FNsort")->isChecked(), !byLast);
    QCOMPARE(selectedRow(&window), -1);
    QVERIFY(named<QLineEdit>(&window, "Fname")->text().isEmpty());
    QVERIFY(!named(&window, "EditRec")->isEnabled());
}

void TestMainWindow::rebuiltListShowsItsTop()
{
    WindowFixture fixture;
    {
        RawBook raw(fixture.book.path);
        for (int i = 0; i < 60; ++i)
            raw.insert(contact(QStringLiteral("Name %1").arg(i, 2, 10, QLatin1Char('0')),
                               QStringLiteral("Surname %1").arg(59 - i, 2, 10, QLatin1Char('0'))));
    }
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* list = named<QAbstractItemView>(&window, "NameList");
    list->scrollToBottom();
    QCoreApplication::processEvents();
    QVERIFY(list->verticalScrollBar()->value() > 0);

    named<QRadioButton>(&window, "Option2")->click();
    QCoreApplication::processEvents();
    QCOMPARE(list->verticalScrollBar()->value(), 0);
    QCOMPARE(list->indexAt(QPoint(2, 2)).row(), 0);
}

// The sort items and the language items are each one either-or choice.
void TestMainWindow::menuChoicesAreExclusive_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("sort order") << "FNsort"
                                << "LNsort";
    QTest::newRow("language") << "English"
                              << "Spanish";
}

void TestMainWindow::menuChoicesAreExclusive()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    WindowFixture fixture;
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    auto* one = named<QAction>(&window, qPrintable(first));
    auto* other = named<QAction>(&window, qPrintable(second));
    QActionGroup* group = one->actionGroup();
    QVERIFY(group); // a menu draws the items of an exclusive group as one choice
    QCOMPARE(other->actionGroup(), group);
    QVERIFY(group->isExclusive());
    QCOMPARE(group->actions().size(), 2);
    other->trigger();
    QVERIFY(other->isChecked() && !one->isChecked());
    other->trigger(); // choosing the checked item again keeps it checked
    QVERIFY(other->isChecked());
}

void TestMainWindow::languageCommandKeepsContactShown()
{
    WindowFixture fixture;
    fixture.add({contact(QStringLiteral("Ana"), QStringLiteral("Ruiz"), QStringLiteral("555"))});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    choose(&window, 0);
    named<QAction>(&window, "Spanish")->trigger();

    QCOMPARE(CurrentLanguage, Spanish);
    QCOMPARE(fixture.storedLanguageText(), QStringLiteral("2"));
    QVERIFY(named<QAction>(&window, "Spanish")->isChecked());
    QVERIFY(!named<QAction>(&window, "English")->isChecked());
    QCOMPARE(named<QLabel>(&window, "PH")->text(), QStringLiteral("Fono"));
    QCOMPARE(selectedRow(&window), 0);
    QCOMPARE(named<QLineEdit>(&window, "Phone")->text(), QStringLiteral("555"));
    QVERIFY(named(&window, "EditRec")->isEnabled());
    QVERIFY(named(&window, "DeleteRec")->isEnabled());

    named<QAction>(&window, "English")->trigger();
    QCOMPARE(fixture.storedLanguageText(), QStringLiteral("1"));
    QCOMPARE(named<QLabel>(&window, "PH")->text(), QStringLiteral("Phone"));
}

void TestMainWindow::languageNotStoredIsReported()
{
    WindowFixture fixture;
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    // Block the settings file: a folder where the file belongs.
    const QString file = fixture.config.filePath(QStringLiteral("Ferncard/Ferncard.conf"));
    QFile::remove(file);
    QVERIFY(QDir().mkpath(file));
    named<QAction>(&window, "Spanish")->trigger();
    QCOMPARE(fixture.asked.size(), std::size_t(1));
    QCOMPARE(fixture.asked[0].text, MessageText(Message::LanguageNotStored, Spanish));
    QCOMPARE(named<QLabel>(&window, "PH")->text(), QStringLiteral("Fono")); // and the program goes on
}

void TestMainWindow::exitAndClose_data()
{
    QTest::addColumn<QString>("mode");  // browsing, adding or editing
    QTest::addColumn<QString>("typed"); // into Phone; empty: nothing typed
    QTest::addColumn<QString>("how");   // Exit, Ctrl+X on the focused Save button, or the close box
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("answer");    // to the question, when asked
    QTest::addColumn<QString>("asked"); // the question; empty: none
    QTest::addColumn<bool>("ends");
    const QString english = QStringLiteral("Discard the changes to this contact?");
    const QString spanish = QStringLiteral("¿Descartar los cambios de este contacto?");
    const int yes = int(ui::Answer::Yes), no = int(ui::Answer::No);
    QTest::newRow("Exit while browsing") << "browsing"
                                         << ""
                                         << "exit" << 1 << yes << "" << true;
    QTest::newRow("close box while browsing") << "browsing"
                                              << ""
                                              << "close" << 2 << yes << "" << true;
    QTest::newRow("Exit while adding, nothing typed") << "adding"
                                                      << ""
                                                      << "exit" << 1 << yes << "" << true;
    QTest::newRow("Exit while editing, nothing changed") << "editing"
                                                         << ""
                                                         << "exit" << 2 << yes << "" << true;
    QTest::newRow("Ctrl+X while adding, nothing typed") << "adding"
                                                        << ""
                                                        << "ctrl+x" << 1 << yes << "" << true;
    QTest::newRow("Exit while adding, typed, Yes") << "adding"
                                                   << "555"
                                                   << "exit" << 1 << yes << english << true;
    QTest::newRow("Exit while adding, typed, No") << "adding"
                                                  << "555"
                                                  << "exit" << 1 << no << english << false;
    QTest::newRow("close box while editing, changed, No") << "editing"
                                                          << "555"
                                                          << "close" << 2 << no << spanish << false;
    QTest::newRow("close box while editing, changed, Yes") << "editing"
                                                           << "555"
                                                           << "close" << 2 << yes << spanish << true;
    QTest::newRow("Ctrl+X on a button while editing, changed, No") << "editing"
                                                                   << "555"
                                                                   << "ctrl+x" << 1 << no << english << false;
    QTest::newRow("Ctrl+X on a button while adding, typed, Yes") << "adding"
                                                                 << "555"
                                                                 << "ctrl+x" << 2 << yes << spanish << true;
}

// Exit, Ctrl+X and the close box end the program at once, unless what was
// typed into a contact would be lost: then they ask first, in the user's
// language, with the program's Yes and No (No the default). Nothing is saved
// either way.
void TestMainWindow::exitAndClose()
{
    QFETCH(QString, mode);
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(int, language);
    QFETCH(int, answer);
    QFETCH(QString, asked);
    QFETCH(bool, ends);
    WindowFixture fixture{LanguageCode(language)};
    fixture.add({ContactRecord{"Ana", "Ruiz", "600", "", "", ""}});
    const QByteArray before = fileDigest(fixture.book.path);
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QVERIFY(QTest::qWaitForWindowActive(&window));
    if (mode == QLatin1String("adding")) {
        window.NewRecClick();
    } else if (mode == QLatin1String("editing")) {
        choose(&window, 0);
        window.EditRecClick();
    }
    auto* phone = named<QLineEdit>(&window, "Phone");
    if (!typed.isEmpty()) {
        phone->setFocus();
        QTest::keyClicks(phone, typed);
    }
    const QString phoneBefore = phone->text();
    fixture.answers.push_back(ui::Answer(answer));

    if (how == QLatin1String("exit")) {
        named<QAction>(&window, "Exit")->trigger();
    } else if (how == QLatin1String("ctrl+x")) {
        QWidget* button = named(&window, mode == QLatin1String("browsing") ? "NewRec" : "SaveRec");
        button->setFocus();
        QTest::keyClick(button, Qt::Key_X, Qt::ControlModifier);
    } else {
        QCOMPARE(window.close(), ends);
    }

    QCOMPARE(fixture.messages(), asked.isEmpty() ? QStringList() : QStringList{asked});
    if (!asked.isEmpty())
        QCOMPARE(fixture.asked[0].style, ui::MessageStyle::Confirm);
    QCOMPARE(fixture.endings, ends ? 1 : 0);
    if (!ends) { // back to the edit, as it was
        QVERIFY(window.isVisible());
        QCOMPARE(window.mode(), mode == QLatin1String("adding") ? ui::MainWindow::Mode::AddingRecord
                                                                : ui::MainWindow::Mode::EditingRecord);
        QCOMPARE(phone->text(), phoneBefore);
    }
    QCOMPARE(fileDigest(fixture.book.path), before); // nothing saved
}

void TestMainWindow::layoutLimits()
{
    WindowFixture fixture;
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QCOMPARE(window.windowTitle(), QStringLiteral("Ferncard"));
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    // The list keeps its place and shows the whole rows its designed height holds.
    auto* list = named<QAbstractItemView>(&window, "NameList");
    const QRect designed(ui::twips(240), ui::twips(840), ui::twips(4215), ui::twips(1230));
    QCOMPARE(list->geometry().topLeft(), designed.topLeft());
    QCOMPARE(list->width(), designed.width());
    QVERIFY(list->height() <= designed.height());
    QVERIFY(list->height() > designed.height() - list->fontMetrics().height() - 4);
    QCOMPARE(named(&window, "SaveRec")->geometry(), named(&window, "NewRec")->geometry());
    QCOMPARE(named(&window, "CancelRec")->geometry(), named(&window, "DeleteRec")->geometry());
    for (const auto& [name, limit] : {std::pair{"Fname", 20}, {"Lname", 20}, {"Phone", 16}, {"Fax", 16}, {"Email", 50}})
        QCOMPARE(named<QLineEdit>(&window, name)->maxLength(), limit);

    window.NewRecClick();
    auto* fname = named<QLineEdit>(&window, "Fname");
    QTest::keyClicks(fname, QString(21, u'a'));
    QCOMPARE(fname->text().size(), 20); // the 21st character is refused
}

void TestMainWindow::focusOrderAndSelectOnFocus()
{
    WindowFixture fixture;
    fixture.add({ContactRecord{"Ana", "Ruiz", "555", "556", "Calle 1", "ana@example.es"}});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    choose(&window, 0);
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QStringList order;
    for (int i = 0; i < 12; ++i) {
        order << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
            QVERIFY2(box->selectedText() == box->text(), qPrintable(box->objectName()));
        if (auto* address = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()))
            QVERIFY(!address->textCursor().hasSelection());
    }
    // Hidden SaveRec and CancelRec are skipped; the option group is one stop.
    QCOMPARE(order, (QStringList{"NameList", "Option1", "Fname", "Lname", "Phone", "Fax", "Address", "Email", "NewRec",
                                 "EditRec", "DeleteRec", "NameList"}));

    window.NewRecClick(); // the program moves the focus: Fname, whole text selected
    QCOMPARE(QApplication::focusWidget(), named(&window, "Fname"));
}

// Ctrl+X and Ctrl+A belong to a text box where they mean something there;
// elsewhere they are Exit and About.
void TestMainWindow::shortcutsLeaveTextBoxKeys()
{
    WindowFixture fixture;
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.NewRecClick();
    auto* fname = named<QLineEdit>(&window, "Fname");
    fname->setText(QStringLiteral("Ana Maria"));
    QTest::keyClick(fname, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(fname->selectedText(), QStringLiteral("Ana Maria"));
    QVERIFY(!window.aboutBox()->isVisible());
    QTest::keyClick(fname, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(fname->text(), QString());
    QCOMPARE(fixture.endings, 0);

    window.CancelRecClick(); // answered Yes
    QTest::keyClick(named(&window, "NameList"), Qt::Key_A, Qt::ControlModifier);
    QVERIFY(window.aboutBox()->isVisible());
    window.aboutBox()->Command1Click();
    QTest::keyClick(named(&window, "NameList"), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(fixture.endings, 1);
}

// The About box names the book by its real path, wrapped to fit, and it
// copies exactly: no invisible characters in it.
void TestMainWindow::aboutShowsBookPathAsItIs()
{
    WindowFixture fixture;
    const QString folder =
        fixture.folder() + QStringLiteral("/Documentos de la oficina central/Agenda-telefonica-2026");
    QVERIFY(QDir().mkpath(folder));
    createBook(DatabasePath(folder));
    ui::MainWindow window;
    QVERIFY(window.Load(folder));
    window.AboutClick();
    auto* text = named<QPlainTextEdit>(window.aboutBox(), "AboutText");
    QVERIFY(QTest::qWaitForWindowExposed(window.aboutBox()));

    const QString path = DatabasePath(folder);
    QVERIFY(!text->toPlainText().contains(QChar(0x200b)));
    const QTextBlock block = text->document()->findBlockByNumber(
        int(text->toPlainText().left(text->toPlainText().indexOf(path)).count(QLatin1Char('\n'))));
    QCOMPARE(block.text(), path);
    QVERIFY(block.layout()->lineCount() > 1); // wrapped, not cut
    for (int i = 0; i < block.layout()->lineCount(); ++i)
        QVERIFY(block.layout()->lineAt(i).naturalTextWidth() <= text->viewport()->width());

    text->selectAll();
    text->copy();
    QVERIFY(QGuiApplication::clipboard()->text().split(QLatin1Char('\n')).contains(path));
}

// Find..., Import..., Export..., Synchronize... and Merge Duplicates... sit
// above Exit, apart from it, with captions in the user's language.
void TestMainWindow::bookCommandsInFileMenu_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("English") << 1
                             << QStringList{
                                    "&Find...", "&Import...", "&Export...", "&Synchronize...", "&Merge Duplicates...",
                                    "",         "Exit"};
    QTest::newRow("Spanish")
        << 2 << QStringList{"&Buscar...", "&Importar...", "&Exportar...", "&Sincronizar...", "&Combinar duplicados...",
                            "",           "Salir"};
}

void TestMainWindow::bookCommandsInFileMenu()
{
    QFETCH(int, language);
    QFETCH(QStringList, captions);
    WindowFixture fixture{LanguageCode(language)};
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QStringList shown;
    QStringList names;
    for (QAction* action : named<QMenu>(&window, "File")->actions()) {
        shown << action->text();
        names << action->objectName();
    }
    QCOMPARE(shown, captions);
    QCOMPARE(names, (QStringList{"Find", "Import", "Export", "Synchronize", "MergeDuplicates", "", "Exit"}));
    QVERIFY(named<QMenu>(&window, "File")->actions().at(5)->isSeparator());
}

void TestMainWindow::fileMenuAccessKeys_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("English") << 1;
    QTest::newRow("Spanish") << 2;
}

// Inside the open File menu a letter reaches each book command; no letter
// stands for two commands. Exit keeps its caption without one.
void TestMainWindow::fileMenuAccessKeys()
{
    QFETCH(int, language);
    WindowFixture fixture{LanguageCode(language)};
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QStringList keys;
    for (QAction* action : named<QMenu>(&window, "File")->actions()) {
        if (action->isSeparator())
            continue;
        const QKeySequence key = QKeySequence::mnemonic(action->text());
        if (action->objectName() == QLatin1String("Exit")) {
            QVERIFY(key.isEmpty());
            continue;
        }
        QVERIFY2(!key.isEmpty(), qPrintable(action->objectName()));
        QVERIFY2(!keys.contains(key.toString()), qPrintable(action->text()));
        keys << key.toString();
    }
    QVERIFY(keys.size() >= 3);
}

void TestMainWindow::bookCommandsOnlyWhileBrowsing_data()
{
    QTest::addColumn<bool>("adding"); // else editing
    QTest::newRow("adding") << true;
    QTest::newRow("editing") << false;
}

void TestMainWindow::bookCommandsOnlyWhileBrowsing()
{
    QFETCH(bool, adding);
    WindowFixture fixture;
    fixture.add({contact(QStringLiteral("Ana"), QStringLiteral("Ruiz"))});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    const char* commands[] = {"Find", "Import", "Export", "Synchronize", "MergeDuplicates"};
    auto live = [&] {
        QList<bool> states;
        for (const char* name : commands)
            states << named<QAction>(&window, name)->isEnabled();
        return states;
    };
    QCOMPARE(live(), (QList<bool>{true, true, true, true, true}));
    if (adding) {
        window.NewRecClick();
    } else {
        choose(&window, 0);
        window.EditRecClick();
    }
    QCOMPARE(live(), (QList<bool>{false, false, false, false, false}));
    window.AboutClick();
    window.aboutBox()->Command1Click();
    QCOMPARE(live(), (QList<bool>{false, false, false, false, false}));
    window.ImportClick(); // as a shortcut would: nothing happens under an edit
    QVERIFY(fixture.asked.empty());
    window.CancelRecClick(); // answered Yes
    QCOMPARE(live(), (QList<bool>{true, true, true, true, true}));
}

// Import... through its hooks: the imported contacts show in the rebuilt
// list, in the current order, with nothing chosen.
void TestMainWindow::importRebuildsList()
{
    WindowFixture fixture;
    fixture.add({contact(QStringLiteral("Eva"), QStringLiteral("Gil"))});
    const QString cards = fixture.book.dir.filePath(QStringLiteral("cards.vcf"));
    {
        QFile file(cards);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ruiz;Ana;;;\r\nFN:Ana Ruiz\r\nEND:VCARD\r\n");
    }
    ui::setFileDialogHook([&](QWidget*, ui::FileChoice, const QString&, const QStringList&) {
        return ui::ChosenFiles{{cards}, 0};
    });
    ui::setProgressHook([](qint64, qint64) { return true; });
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    named<QRadioButton>(&window, "Option2")->click();
    choose(&window, 0);
    named<QAction>(&window, "Import")->trigger();
    ui::setFileDialogHook({});
    ui::setProgressHook({});

    QCOMPARE(fixture.asked.size(), std::size_t(1)); // the summary
    QCOMPARE(listed(&window), (QStringList{"Gil, Eva", "Ruiz, Ana"}));
    QCOMPARE(selectedRow(&window), -1);
    QVERIFY(named<QLineEdit>(&window, "Fname")->text().isEmpty());
    QVERIFY(!named(&window, "EditRec")->isEnabled());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
