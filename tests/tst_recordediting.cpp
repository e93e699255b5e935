/*
 * Tests the contact window's record editing with Qt Test. Each test builds a WindowFixture that
 * holds contacts, loads a ui::MainWindow from its folder, and drives it through click slots, box
 * texts, actions and keys. It then checks the window's mode, the name list, the six boxes and the
 * book file, which it reads through RawBook. The questions the window asks are answered from
 * fixture.answers, so each test queues its answers before acting and reads fixture.asked
 * afterwards. The helpers in the anonymous namespace fill and read the boxes by object name and
 * turn every control's state into one comparable line.
 */
#include "windowfixture.h"

#include "language/captions.h"
#include "ui/aboutbox.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace ferncard;

// QTest runs these private slots in the order they are declared, and each name_data slot adds the
// columns and rows that the same-named slot reads back with QFETCH.
class TestRecordEditing : public QObject
{
    Q_OBJECT

private slots:
    void modes_data();
    void modes();
    void newSaveAddsContact();
    void editSaveRewritesContact();
    void longStoredTextSurvivesEdit();
    void saveChecks_data();
    void saveChecks();
    void noNameQuestionInSpanish();
    void cancel_data();
    void cancel();
    void deleteContact_data();
    void deleteContact();
    void failedSaveKeepsTypedTexts();
    void lockedBookSaveKeepsTypedTexts();
    void enterPressesFocusedButton_data();
    void enterPressesFocusedButton();
    void aboutKeepsEditMode_data();
    void aboutKeepsEditMode();
    void aboutTitleFollowsLanguage();
};

namespace {

// Object names of the six boxes, in ContactRecord member order; type(), shown() and modeState()
// all walk the boxes in this order.
const char* const Fields[] = {"Fname", "Lname", "Phone", "Fax", "Address", "Email"};

// Goes through ui::boxText, so a field reads the same whether its box is a line edit or a plain
// text edit.
QString textOf(QObject* window, const char* field)
{
    return ui::boxText(named(window, field));
}

// The pointer table must follow Fields index by index, and the loop count 6 is the length of both
// arrays.
void type(QObject* window, const ContactRecord& record)
{
    const QString* texts[] = {&record.Fname, &record.Lname, &record.Phone, &record.Fax, &record.Address, &record.Email};
    for (int i = 0; i < 6; ++i)
        ui::setBoxText(named(window, Fields[i]), *texts[i]);
}

// Builds the record in the same member order as type(), so it compares directly against the typed
// record or against ContactRecord{}, whose texts are all empty.
ContactRecord shown(QObject* window)
{
    return ContactRecord{textOf(window, "Fname"), textOf(window, "Lname"),   textOf(window, "Phone"),
                         textOf(window, "Fax"),   textOf(window, "Address"), textOf(window, "Email")};
}

// What a person sees of the mode: each control's live state, as one line.
QString modeState(ui::MainWindow& window)
{
    // Hidden is tested first, so a hidden control reads '-' whatever its enabled state; a visible
    // control reads 'E' when enabled and 'd' when disabled.
    auto live = [&](const char* name) {
        QWidget* w = named(&window, name);
        return QString(w->isHidden() ? QLatin1Char('-') : w->isEnabled() ? QLatin1Char('E') : QLatin1Char('d'));
    };
    // Only an exact match with ui::LockedGrey() reads "grey"; every other Base colour reads
    // "white".
    auto base = [](QWidget* w) {
        return w->palette().color(QPalette::Base) == ui::LockedGrey() ? QStringLiteral("grey")
                                                                      : QStringLiteral("white");
    };
    QString fields;
    for (const char* name : Fields) {
        QWidget* box = named(&window, name);
        // The qobject_cast picks the box kind, and any box that is not a line edit is read as a
        // QPlainTextEdit.
        const bool locked = qobject_cast<QLineEdit*>(box) ? static_cast<QLineEdit*>(box)->isReadOnly()
                                                          : static_cast<QPlainTextEdit*>(box)->isReadOnly();
        // Each field adds a pair such as "locked grey " with a trailing space, which trimmed()
        // removes from the last pair.
        fields += (locked ? QStringLiteral("locked ") : QStringLiteral("open ")) + base(box) + QLatin1Char(' ');
    }
    // The first arg() fills markers %1 to %11 with its eleven strings, and each later arg() fills
    // the lowest marker left, so %12, %13 and %14 follow. Example: a started window with no
    // selection reads "list E white sel -1; options EE menu 1; ...".
    return QStringLiteral("list %1 %2 sel %3; options %4%5 menu %6; new %7 save %8 edit %9 delete %10 cancel %11; "
                          "file %12 help %13; fields %14")
        .arg(live("NameList"), base(named(&window, "NameList")), QString::number(selectedRow(&window)), live("Option1"),
             live("Option2"), QString::number(named<QMenu>(&window, "Options")->menuAction()->isEnabled()),
             live("NewRec"), live("SaveRec"), live("EditRec"), live("DeleteRec"), live("CancelRec"))
        .arg(named<QMenu>(&window, "File")->menuAction()->isEnabled())
        .arg(named<QMenu>(&window, "Help")->menuAction()->isEnabled())
        .arg(fields.trimmed());
}

} // namespace

// Each row names the step that modes() applies, the full modeState line it expects, and the text
// the Fname box should hold afterwards.
void TestRecordEditing::modes_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("firstName");
    // Six field pairs, one per box, matching what modeState builds for a window whose boxes are
    // all locked or all open.
    const QString locked = QStringLiteral("locked grey locked grey locked grey locked grey locked grey locked grey");
    const QString open = QStringLiteral("open white open white open white open white open white open white");
    // With no row selected, Edit and Delete are visible but disabled, and Save and Cancel are
    // hidden.
    QTest::newRow("browsing, nothing selected")
        << "start"
        << "list E white sel -1; options EE menu 1; new E save - edit d delete d cancel -; file 1 help 1; fields "
               + locked
        << "";
    QTest::newRow("browsing, entry selected")
        << "choose"
        << "list E white sel 0; options EE menu 1; new E save - edit E delete E cancel -; file 1 help 1; fields "
               + locked
        << "Ana";
    // Entering an edit mode greys and disables the list and clears its selection to -1, disables
    // both options and their menu, hides New and Delete, and shows Save and Cancel; File and Help
    // stay enabled. The editing row expects the same line but keeps "Ana" in the boxes.
    QTest::newRow("adding")
        << "new"
        << "list d grey sel -1; options dd menu 0; new - save E edit d delete - cancel E; file 1 help 1; fields " + open
        << "";
    QTest::newRow("editing")
        << "edit"
        << "list d grey sel -1; options dd menu 0; new - save E edit d delete - cancel E; file 1 help 1; fields " + open
        << "Ana";
}

void TestRecordEditing::modes()
{
    QFETCH(QString, step);
    QFETCH(QString, state);
    QFETCH(QString, firstName);
    WindowFixture fixture;
    fixture.add({contact(QStringLiteral("Ana"), QStringLiteral("Ruiz"))});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    // Focus is only reported for an active window, and the focus check further down depends on it.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Every step except "start" selects row 0 first, so Edit has a contact to open.
    if (step != QLatin1String("start"))
        choose(&window, 0);
    if (step == QLatin1String("new"))
        window.NewRecClick();
    if (step == QLatin1String("edit"))
        window.EditRecClick();
    QCOMPARE(modeState(window), state);
    QCOMPARE(textOf(&window, "Fname"), firstName);
    // On entering either edit mode, focus is on Fname with all of its text selected: nothing for a
    // new contact, "Ana" when editing.
    if (step == QLatin1String("new") || step == QLatin1String("edit")) {
        QCOMPARE(QApplication::focusWidget(), named(&window, "Fname"));
        QCOMPARE(named<QLineEdit>(&window, "Fname")->selectedText(), firstName);
    }
}

void TestRecordEditing::newSaveAddsContact()
{
    WindowFixture fixture;
    fixture.add({contact(QStringLiteral("Zoe"), QStringLiteral("Alba"))});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    // Switches to the second order before adding, so the list shows entries as "Lname, Fname".
    named<QRadioButton>(&window, "Option2")->click();
    window.NewRecClick();
    QCOMPARE(window.mode(), ui::MainWindow::Mode::AddingRecord);
    // The spaces around " Ana ", the empty Fax and the line break in Address check that each text
    // is stored exactly as typed.
    const ContactRecord typed{" Ana ", "Ruiz", "555", "", "Calle 1\nMadrid", "ana@example.es"};
    type(&window, typed);
    window.SaveRecClick();

    // Both names are present, so no question is asked.
    QVERIFY(fixture.asked.empty());
    QCOMPARE(window.mode(), ui::MainWindow::Mode::Browsing);
    QCOMPARE(listed(&window), (QStringList{"Alba, Zoe", "Ruiz,  Ana "})); // rebuilt in the current order
    QCOMPARE(selectedRow(&window), -1);
    // After a save the selection is cleared and every box is empty.
    QCOMPARE(shown(&window), ContactRecord{});
    // "Ruiz" sorts after "Alba", so the new contact is row 1.
    choose(&window, 1);
    QCOMPARE(shown(&window), typed); // stored untrimmed
}

void TestRecordEditing::editSaveRewritesContact()
{
    WindowFixture fixture;
    fixture.add({contact(QStringLiteral("Ana"), QStringLiteral("Ruiz"), QStringLiteral("111")),
                 contact(QStringLiteral("Eva"), QStringLiteral("Gil"), QStringLiteral("222"))});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    choose(&window, 1);
    window.EditRecClick();
    QCOMPARE(window.mode(), ui::MainWindow::Mode::EditingRecord);
    ui::setBoxText(named(&window, "Phone"), QStringLiteral("333"));
    window.SaveRecClick();
    // The entries read "Fname Lname" and keep their places, since only the phone changed.
    QCOMPARE(listed(&window), (QStringList{"Ana Ruiz", "Eva Gil"}));
    QCOMPARE(shown(&window), ContactRecord{});
    choose(&window, 1);
    QCOMPARE(textOf(&window, "Phone"), QStringLiteral("333"));
    choose(&window, 0);
    QCOMPARE(textOf(&window, "Phone"), QStringLiteral("111"));
    // Still two rows, so the save rewrote Eva's row and did not add one.
    QCOMPARE(RawBook(fixture.book.path).scalar("SELECT count(*) FROM Data"), QStringLiteral("2"));
}

// Another tool may store names longer than the boxes let a user type: they
// are shown whole, and saving the contact again does not cut them.
void TestRecordEditing::longStoredTextSurvivesEdit()
{
    WindowFixture fixture;
    // This name is 31 characters long, more than the 20 the Fname box lets a user type.
    const QString longName = QStringLiteral("Maria de los Ángeles Inmaculada");
    fixture.add({contact(longName, QStringLiteral("Ruiz"))});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    choose(&window, 0);
    QCOMPARE(textOf(&window, "Fname"), longName);
    window.EditRecClick();
    ui::setBoxText(named(&window, "Phone"), QStringLiteral("555"));
    window.SaveRecClick();
    QCOMPARE(RawBook(fixture.book.path).scalar("SELECT Fname FROM Data"), longName);

    window.NewRecClick(); // an emptied box has its limit again
    // Typing 25 characters keeps 20, which shows the box's limit again.
    QTest::keyClicks(named(&window, "Fname"), QString(25, u'a'));
    QCOMPARE(textOf(&window, "Fname").size(), 20);
}

// The two checks of Save: only spaces count as blank.
void TestRecordEditing::saveChecks_data()
{
    QTest::addColumn<ContactRecord>("typed");
    QTest::addColumn<ui::Answer>("answer"); // to the no-name question, if asked
    QTest::addColumn<QString>("question");  // what was asked, if anything
    QTest::addColumn<QString>("entry");     // what the list holds afterwards
    const QString empty = MessageText(Message::EmptyRecord, English);
    const QString noName = MessageText(Message::NoNameQuestion, English);
    // The first two rows get the EmptyRecord warning, answered with Ok, and nothing is saved; an
    // empty entry marks the rows that stay unsaved.
    QTest::newRow("all blank") << ContactRecord{} << ui::Answer::Ok << empty << "";
    QTest::newRow("only spaces") << ContactRecord{"  ", " ", "   ", "", " ", "  "} << ui::Answer::Ok << empty << "";
    // A line break is not a space, so this record passes the empty check, but both names are blank
    // and the no-name question follows.
    QTest::newRow("address only a line break, No")
        << ContactRecord{"", "", "", "", "\n", ""} << ui::Answer::No << noName << "";
    QTest::newRow("phone but no names, No")
        << ContactRecord{"", "", "555", "", "", ""} << ui::Answer::No << noName << "";
    // After Yes the entry is the empty first and last names joined by one space; in the next row
    // the Fname " " makes it two spaces.
    QTest::newRow("phone but no names, Yes")
        << ContactRecord{"", "", "555", "", "", ""} << ui::Answer::Yes << noName << " ";
    QTest::newRow("names of spaces, Yes")
        << ContactRecord{" ", "", "555", "", "", ""} << ui::Answer::Yes << noName << "  ";
}

void TestRecordEditing::saveChecks()
{
    QFETCH(ContactRecord, typed);
    QFETCH(ui::Answer, answer);
    QFETCH(QString, question);
    QFETCH(QString, entry);
    WindowFixture fixture;
    // Exactly one answer is queued, because every row asks exactly one question.
    fixture.answers = {answer};
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    window.NewRecClick();
    type(&window, typed);
    window.SaveRecClick();

    QCOMPARE(fixture.asked.size(), std::size_t(1));
    QCOMPARE(fixture.asked[0].text, question);
    QCOMPARE(fixture.asked[0].title, QStringLiteral("Ferncard"));
    // The empty-record message is a warning; the no-name question is a confirmation.
    QCOMPARE(fixture.asked[0].style, question == MessageText(Message::EmptyRecord, English)
                                         ? ui::MessageStyle::Warning
                                         : ui::MessageStyle::Confirm);
    // An empty expected entry means the save was refused or declined: the window stays in
    // AddingRecord with the typed texts and an empty list.
    if (entry.isEmpty()) {
        QCOMPARE(window.mode(), ui::MainWindow::Mode::AddingRecord); // the mode and the texts stay
        QCOMPARE(shown(&window), typed);
        QVERIFY(listed(&window).isEmpty());
    } else {
        QCOMPARE(window.mode(), ui::MainWindow::Mode::Browsing);
        QCOMPARE(listed(&window), QStringList{entry});
    }
}

void TestRecordEditing::noNameQuestionInSpanish()
{
    WindowFixture fixture(Spanish);
    fixture.answers = {ui::Answer::No};
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    window.NewRecClick();
    ui::setBoxText(named(&window, "Phone"), QStringLiteral("555"));
    window.SaveRecClick();
    // The question is two lines, split here on its line break.
    QCOMPARE(fixture.asked.at(0).text.split(QLatin1Char('\n')),
             (QStringList{"No especifico ni un Nombre ni un Apellido.", "¿Guardar de todos modos?"}));
}

void TestRecordEditing::cancel_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<ui::Answer>("answer");
    QTest::newRow("adding, No") << false << ui::Answer::No;
    QTest::newRow("adding, Yes") << false << ui::Answer::Yes;
    QTest::newRow("editing, No") << true << ui::Answer::No;
    QTest::newRow("editing, Yes") << true << ui::Answer::Yes;
}

void TestRecordEditing::cancel()
{
    QFETCH(bool, editing);
    QFETCH(ui::Answer, answer);
    WindowFixture fixture;
    fixture.add({contact(QStringLiteral("Ana"), QStringLiteral("Ruiz"))});
    fixture.answers = {answer};
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    // The window must be active for the focus check after a Yes answer.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    choose(&window, 0);
    editing ? window.EditRecClick() : window.NewRecClick();
    // Saved so that after No the test can check the window is still in the same edit mode.
    const ui::MainWindow::Mode mode = window.mode();
    ui::setBoxText(named(&window, "Fname"), QStringLiteral("Typed"));
    // The digest is taken after typing and before Cancel, and both answers must leave the file
    // byte for byte the same.
    const QByteArray before = fileDigest(fixture.book.path);
    window.CancelRecClick();

    QCOMPARE(fixture.asked.at(0).text, MessageText(Message::CancelQuestion, English));
    QCOMPARE(fixture.asked.at(0).style, ui::MessageStyle::Confirm);
    if (answer == ui::Answer::No) {
        QCOMPARE(window.mode(), mode);
        QCOMPARE(textOf(&window, "Fname"), QStringLiteral("Typed"));
    } else {
        // After Yes the window browses again with empty boxes, no selection, Delete disabled,
        // focus on the list, and Ana's entry unchanged by the typed "Typed".
        QCOMPARE(window.mode(), ui::MainWindow::Mode::Browsing);
        QCOMPARE(shown(&window), ContactRecord{});
        QCOMPARE(selectedRow(&window), -1);
        QVERIFY(!named(&window, "DeleteRec")->isEnabled());
        QCOMPARE(QApplication::focusWidget(), named(&window, "NameList"));
        QCOMPARE(listed(&window), QStringList{"Ana Ruiz"});
    }
    QCOMPARE(fileDigest(fixture.book.path), before); // nothing written
}

void TestRecordEditing::deleteContact_data()
{
    QTest::addColumn<ui::Answer>("answer");
    QTest::newRow("No keeps it") << ui::Answer::No;
    QTest::newRow("Yes deletes it") << ui::Answer::Yes;
}

void TestRecordEditing::deleteContact()
{
    QFETCH(ui::Answer, answer);
    WindowFixture fixture;
    // The empty last names make the entries read "Ana ", "Bea " and "Eva ".
    fixture.add(
        {contact(QStringLiteral("Ana"), {}), contact(QStringLiteral("Bea"), {}), contact(QStringLiteral("Eva"), {})});
    fixture.answers = {answer};
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    choose(&window, 1);
    window.DeleteRecClick();
    QCOMPARE(fixture.asked.at(0).text, MessageText(Message::DeleteQuestion, English));
    // After No, Bea stays selected and shown, Delete stays enabled and all three contacts remain.
    if (answer == ui::Answer::No) {
        QCOMPARE(selectedRow(&window), 1);
        QCOMPARE(textOf(&window, "Fname"), QStringLiteral("Bea"));
        QVERIFY(named(&window, "DeleteRec")->isEnabled());
        QCOMPARE(listed(&window).size(), 3);
    } else {
        QCOMPARE(listed(&window), (QStringList{"Ana ", "Eva "}));
        QCOMPARE(selectedRow(&window), -1);
        QCOMPARE(shown(&window), ContactRecord{});
        QVERIFY(!named(&window, "DeleteRec")->isEnabled());
    }
}

// The store refuses the write: the user is told, stays in the edit mode with
// every typed text, and the book is unchanged.
void TestRecordEditing::failedSaveKeepsTypedTexts()
{
    WindowFixture fixture;
    fixture.add({contact(QStringLiteral("Ana"), QStringLiteral("Ruiz"))});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    // The trigger is added after Load and makes every insert into Data abort with the text "disk
    // refused".
    RawBook(fixture.book.path)
        .exec("CREATE TRIGGER refuse BEFORE INSERT ON Data BEGIN SELECT RAISE(ABORT, 'disk refused'); END");
    // The digest is taken after the trigger exists, so only a write by Save could change it.
    const QByteArray before = fileDigest(fixture.book.path);

    window.NewRecClick();
    const ContactRecord typed{"Eva", "Gil", "555", "556", "Calle 2", "eva@example.es"};
    type(&window, typed);
    window.SaveRecClick();

    QCOMPARE(fixture.asked.size(), std::size_t(1));
    // The user's text starts with the SaveFailed message, while the engine's own words appear only
    // in the detail.
    QVERIFY(fixture.asked[0].text.startsWith(MessageText(Message::SaveFailed, English)));
    QVERIFY(!fixture.asked[0].text.contains(QLatin1String("disk refused"))); // the engine's words are the detail
    QVERIFY(fixture.asked[0].detail.contains(QLatin1String("disk refused")));
    QCOMPARE(fixture.asked[0].style, ui::MessageStyle::Warning);
    QCOMPARE(window.mode(), ui::MainWindow::Mode::AddingRecord);
    QCOMPARE(shown(&window), typed);
    QCOMPARE(fileDigest(fixture.book.path), before);
    QCOMPARE(fixture.endings, 0);

    // With the trigger gone, the same typed texts save on the next try and the list shows both
    // contacts in first-name order.
    RawBook(fixture.book.path).exec("DROP TRIGGER refuse");
    window.SaveRecClick(); // and the user can try again
    QCOMPARE(window.mode(), ui::MainWindow::Mode::Browsing);
    QCOMPARE(listed(&window), (QStringList{"Ana Ruiz", "Eva Gil"}));
}

// Another program holds the book longer than the busy timeout.
void TestRecordEditing::lockedBookSaveKeepsTypedTexts()
{
    WindowFixture fixture;
    fixture.add({contact(QStringLiteral("Ana"), QStringLiteral("Ruiz"))});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    choose(&window, 0);
    window.EditRecClick();
    ui::setBoxText(named(&window, "Phone"), QStringLiteral("999"));
    // A second connection to the same file; its exclusive transaction holds the lock until COMMIT,
    // so the Save in between meets a locked book.
    RawBook other(fixture.book.path);
    QCOMPARE(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    window.SaveRecClick();
    QCOMPARE(other.exec("COMMIT"), SQLITE_OK);

    QCOMPARE(fixture.asked.size(), std::size_t(1));
    QVERIFY(fixture.asked[0].text.contains(QLatin1String("in use by another program")));
    // The detail starts with the path of the locked book.
    QVERIFY(fixture.asked[0].detail.startsWith(fixture.book.path));
    QCOMPARE(window.mode(), ui::MainWindow::Mode::EditingRecord);
    QCOMPARE(textOf(&window, "Phone"), QStringLiteral("999"));
    // The stored phone is still not "999", so the failed save wrote nothing.
    QCOMPARE(other.scalar("SELECT Phone FROM Data"), QString());
}

// Enter presses the command button that has the focus, as on the classic
// desktop (Qt's buttons outside a dialog take only Space).
void TestRecordEditing::enterPressesFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    // Stored as an int and cast back to Qt::Key when the key is sent.
    QTest::addColumn<int>("key");
    QTest::addColumn<ui::MainWindow::Mode>("mode");
    QTest::addColumn<QString>("question"); // asked, if anything
    const QString none;
    // New and Edit only enter their modes; Delete and Cancel ask their questions and end in
    // Browsing; Save asks nothing because a first name is given.
    QTest::newRow("Enter on New") << "NewRec" << int(Qt::Key_Return) << ui::MainWindow::Mode::AddingRecord << none;
    QTest::newRow("keypad Enter on Edit")
        << "EditRec" << int(Qt::Key_Enter) << ui::MainWindow::Mode::EditingRecord << none;
    QTest::newRow("Enter on Delete") << "DeleteRec" << int(Qt::Key_Return) << ui::MainWindow::Mode::Browsing
                                     << MessageText(Message::DeleteQuestion, English);
    QTest::newRow("Enter on Save") << "SaveRec" << int(Qt::Key_Return) << ui::MainWindow::Mode::Browsing << none;
    QTest::newRow("Enter on Cancel") << "CancelRec" << int(Qt::Key_Return) << ui::MainWindow::Mode::Browsing
                                     << MessageText(Message::CancelQuestion, English);
}

void TestRecordEditing::enterPressesFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(ui::MainWindow::Mode, mode);
    QFETCH(QString, question);
    WindowFixture fixture;
    fixture.add({contact(QStringLiteral("Ana"), QStringLiteral("Ruiz")), contact(QStringLiteral("Eva"), {})});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QVERIFY(QTest::qWaitForWindowActive(&window));
    choose(&window, 0);
    // Save and Cancel are only visible in an edit mode, so New is clicked first and a first name
    // is typed, which spares Save the no-name question.
    if (button == QLatin1String("SaveRec") || button == QLatin1String("CancelRec")) {
        window.NewRecClick();
        ui::setBoxText(named(&window, "Fname"), QStringLiteral("Luis"));
    }
    QWidget* pressed = named(&window, qPrintable(button));
    pressed->setFocus();
    QCOMPARE(QApplication::focusWidget(), pressed);
    // The key goes to the focused button itself, with no click.
    QTest::keyClick(pressed, Qt::Key(key));

    QCOMPARE(window.mode(), mode);
    QCOMPARE(fixture.messages(), question.isEmpty() ? QStringList() : QStringList{question});
    if (button == QLatin1String("SaveRec"))
        QCOMPARE(listed(&window), (QStringList{"Ana Ruiz", "Eva ", "Luis "}));
    if (button == QLatin1String("DeleteRec"))
        QCOMPARE(listed(&window), QStringList{"Eva "});
}

// About, then OK, in an edit mode: the window is back in that mode with
// every control as the mode has it (the Options menu stays disabled, though
// the whole window was disabled and enabled again), no sort command can move
// the list under the edit, and Save writes the contact being edited, no other.
void TestRecordEditing::aboutKeepsEditMode_data()
{
    QTest::addColumn<bool>("editing");
    QTest::newRow("adding") << false;
    QTest::newRow("editing") << true;
}

void TestRecordEditing::aboutKeepsEditMode()
{
    QFETCH(bool, editing);
    WindowFixture fixture;
    // The last names order the contacts as Alba, Gil, Zurita, the reverse of Ana, Eva, Zoe, so any
    // last-name sort would visibly reorder the list.
    fixture.add({contact(QStringLiteral("Ana"), QStringLiteral("Zurita"), QStringLiteral("111")),
                 contact(QStringLiteral("Eva"), QStringLiteral("Gil"), QStringLiteral("222")),
                 contact(QStringLiteral("Zoe"), QStringLiteral("Alba"), QStringLiteral("333"))});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QStringList names = listed(&window);
    choose(&window, 1); // Eva Gil
    editing ? window.EditRecClick() : window.NewRecClick();
    if (!editing)
        ui::setBoxText(named(&window, "Fname"), QStringLiteral("Luis"));
    ui::setBoxText(named(&window, "Phone"), QStringLiteral("999"));
    // Snapshots of the control states and box texts, taken before About opens, for the checks made
    // after it closes.
    const QString state = modeState(window);
    const ContactRecord typed = shown(&window);

    named<QAction>(&window, "About")->trigger();
    ui::AboutBox* about = window.aboutBox();
    QVERIFY(about->isVisible());
    // The box is not modal, yet the main window is disabled while it is shown.
    QVERIFY(!window.isEnabled());
    QVERIFY(!about->isModal());
    QVERIFY(!(about->windowFlags() & Qt::WindowCloseButtonHint));
    QTest::keyClick(about, Qt::Key_Escape); // OK is the only way out
    QVERIFY(about->isVisible());
    // Return closes the box and enables the main window again.
    QTest::keyClick(about, Qt::Key_Return);
    QVERIFY(!about->isVisible());
    QVERIFY(window.isEnabled());
    QCOMPARE(modeState(window), state);

    // Tries all three ways to sort by last name: the menu action, the option button slot and the
    // sort slot.
    named<QAction>(&window, "LNsort")->trigger();
    window.Option2Click();
    window.LNsortClick();
    QCOMPARE(window.sortOrder(), SortOrder::FirstName);
    QCOMPARE(listed(&window), names);
    QCOMPARE(modeState(window), state);
    QCOMPARE(shown(&window), typed);

    window.SaveRecClick();
    QVERIFY(fixture.asked.empty());
    const RawBook raw(fixture.book.path);
    // Rows are read in Id order. Editing must change only Eva's phone, and adding must append Luis
    // after the three others, which proves Save wrote the contact that was being edited.
    QCOMPARE(raw.scalar("SELECT group_concat(Fname || ' ' || Phone, ', ') FROM (SELECT * FROM Data ORDER BY Id)"),
             editing ? QStringLiteral("Ana 111, Eva 999, Zoe 333")
                     : QStringLiteral("Ana 111, Eva 222, Zoe 333, Luis 999"));
}

void TestRecordEditing::aboutTitleFollowsLanguage()
{
    WindowFixture fixture;
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    window.AboutClick();
    // The title is first checked in the default language.
    QCOMPARE(window.aboutBox()->windowTitle(), QStringLiteral("About Ferncard"));
    window.aboutBox()->Command1Click();
    // The language changes while the box is hidden, and the next About shows the Spanish title.
    named<QAction>(&window, "Spanish")->trigger();
    QVERIFY(!window.aboutBox()->isVisible()); // setting its title does not show it
    window.AboutClick();
    QCOMPARE(window.aboutBox()->windowTitle(), QStringLiteral("Acerca de Ferncard"));
}

// QTEST_MAIN supplies main(), which creates the application and runs every slot; the .moc include
// is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestRecordEditing)
#include "tst_recordediting.moc"
