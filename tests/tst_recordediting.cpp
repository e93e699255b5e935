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
    void contactGoneElsewhere_data();
    void contactGoneElsewhere();
    void aboutWhileAddingKeepsEditMode();
    void aboutTitleFollowsLanguage();
};

namespace {

const char* const Fields[] = {"Fname", "Lname", "Phone", "Fax", "Address", "Email"};

QString textOf(QObject* window, const char* field)
{
    return ui::boxText(named(window, field));
}

void type(QObject* window, const ContactRecord& record)
{
    const QString* texts[] = {&record.Fname, &record.Lname, &record.Phone, &record.Fax, &record.Address, &record.Email};
    for (int i = 0; i < 6; ++i)
        ui::setBoxText(named(window, Fields[i]), *texts[i]);
}

ContactRecord shown(QObject* window)
{
    return ContactRecord{textOf(window, "Fname"), textOf(window, "Lname"),   textOf(window, "Phone"),
                         textOf(window, "Fax"),   textOf(window, "Address"), textOf(window, "Email")};
}

// What a person sees of the mode: each control's live state, as one line.
QString modeState(ui::MainWindow& window)
{
    auto live = [&](const char* name) {
        QWidget* w = named(&window, name);
        return QString(w->isHidden() ? QLatin1Char('-') : w->isEnabled() ? QLatin1Char('E') : QLatin1Char('d'));
    };
    auto base = [](QWidget* w) {
        return w->palette().color(QPalette::Base) == ui::LockedGrey() ? QStringLiteral("grey")
                                                                      : QStringLiteral("white");
    };
    QString fields;
    for (const char* name : Fields) {
        QWidget* box = named(&window, name);
        const bool locked = qobject_cast<QLineEdit*>(box) ? static_cast<QLineEdit*>(box)->isReadOnly()
                                                          : static_cast<QPlainTextEdit*>(box)->isReadOnly();
        fields += (locked ? QStringLiteral("locked ") : QStringLiteral("open ")) + base(box) + QLatin1Char(' ');
    }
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

void TestRecordEditing::modes_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("firstName");
    const QString locked = QStringLiteral("locked grey locked grey locked grey locked grey locked grey locked grey");
    const QString open = QStringLiteral("open white open white open white open white open white open white");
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
    QVERIFY(QTest::qWaitForWindowActive(&window));
    if (step != QLatin1String("start"))
        choose(&window, 0);
    if (step == QLatin1String("new"))
        window.NewRecClick();
    if (step == QLatin1String("edit"))
        window.EditRecClick();
    QCOMPARE(modeState(window), state);
    QCOMPARE(textOf(&window, "Fname"), firstName);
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
    named<QRadioButton>(&window, "Option2")->click();
    window.NewRecClick();
    QCOMPARE(window.mode(), ui::MainWindow::Mode::AddingRecord);
    const ContactRecord typed{" Ana ", "Ruiz", "555", "", "Calle 1\nMadrid", "ana@example.es"};
    type(&window, typed);
    window.SaveRecClick();

    QVERIFY(fixture.asked.empty());
    QCOMPARE(window.mode(), ui::MainWindow::Mode::Browsing);
    QCOMPARE(listed(&window), (QStringList{"Alba, Zoe", "Ruiz,  Ana "})); // rebuilt in the current order
    QCOMPARE(selectedRow(&window), -1);
    QCOMPARE(shown(&window), ContactRecord{});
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
    QCOMPARE(listed(&window), (QStringList{"Ana Ruiz", "Eva Gil"}));
    QCOMPARE(shown(&window), ContactRecord{});
    choose(&window, 1);
    QCOMPARE(textOf(&window, "Phone"), QStringLiteral("333"));
    choose(&window, 0);
    QCOMPARE(textOf(&window, "Phone"), QStringLiteral("111"));
    QCOMPARE(RawBook(fixture.book.path).scalar("SELECT count(*) FROM Data"), QStringLiteral("2"));
}

// Another tool may store names longer than the boxes let a user type: they
// are shown whole, and saving the contact again does not cut them.
void TestRecordEditing::longStoredTextSurvivesEdit()
{
    WindowFixture fixture;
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
    QTest::keyClicks(named(&window, "Fname"), QString(25, u'a'));
    QCOMPARE(textOf(&window, "Fname").size(), 20);
}

// The two checks of Save: only spaces count as blank.
void TestRecordEditing::saveChecks_data()
{
    QTest::addColumn<ContactRecord>("typed");
    QTest::addColumn<int>("answer");       // to the no-name question, if asked
    QTest::addColumn<QString>("question"); // what was asked, if anything
    QTest::addColumn<QString>("entry");    // what the list holds afterwards
    const QString empty = MessageText(Message::EmptyRecord, English);
    const QString noName = MessageText(Message::NoNameQuestion, English);
    QTest::newRow("all blank") << ContactRecord{} << 0 << empty << "";
    QTest::newRow("only spaces") << ContactRecord{"  ", " ", "   ", "", " ", "  "} << 0 << empty << "";
    QTest::newRow("address only a line break, No")
        << ContactRecord{"", "", "", "", "\n", ""} << ui::AnswerNo << noName << "";
    QTest::newRow("phone but no names, No") << ContactRecord{"", "", "555", "", "", ""} << ui::AnswerNo << noName << "";
    QTest::newRow("phone but no names, Yes")
        << ContactRecord{"", "", "555", "", "", ""} << ui::AnswerYes << noName << " ";
    QTest::newRow("names of spaces, Yes")
        << ContactRecord{" ", "", "555", "", "", ""} << ui::AnswerYes << noName << "  ";
}

void TestRecordEditing::saveChecks()
{
    QFETCH(ContactRecord, typed);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(QString, entry);
    WindowFixture fixture;
    fixture.answers = {answer};
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    window.NewRecClick();
    type(&window, typed);
    window.SaveRecClick();

    QCOMPARE(fixture.asked.size(), std::size_t(1));
    QCOMPARE(fixture.asked[0].text, question);
    QCOMPARE(fixture.asked[0].title, QStringLiteral("Ferncard"));
    QCOMPARE(fixture.asked[0].style, question == MessageText(Message::EmptyRecord, English) ? 48 : 292);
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
    fixture.answers = {ui::AnswerNo};
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    window.NewRecClick();
    ui::setBoxText(named(&window, "Phone"), QStringLiteral("555"));
    window.SaveRecClick();
    QCOMPARE(fixture.asked.at(0).text.split(QLatin1Char('\n')),
             (QStringList{"No especifico ni un Nombre ni un Apellido.", "¿Guardar de todos modos?"}));
}

void TestRecordEditing::cancel_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<int>("answer");
    QTest::newRow("adding, No") << false << ui::AnswerNo;
    QTest::newRow("adding, Yes") << false << ui::AnswerYes;
    QTest::newRow("editing, No") << true << ui::AnswerNo;
    QTest::newRow("editing, Yes") << true << ui::AnswerYes;
}

void TestRecordEditing::cancel()
{
    QFETCH(bool, editing);
    QFETCH(int, answer);
    WindowFixture fixture;
    fixture.add({contact(QStringLiteral("Ana"), QStringLiteral("Ruiz"))});
    fixture.answers = {answer};
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QVERIFY(QTest::qWaitForWindowActive(&window));
    choose(&window, 0);
    editing ? window.EditRecClick() : window.NewRecClick();
    const ui::MainWindow::Mode mode = window.mode();
    ui::setBoxText(named(&window, "Fname"), QStringLiteral("Typed"));
    const QByteArray before = fileDigest(fixture.book.path);
    window.CancelRecClick();

    QCOMPARE(fixture.asked.at(0).text, MessageText(Message::CancelQuestion, English));
    QCOMPARE(fixture.asked.at(0).style, 292);
    if (answer == ui::AnswerNo) {
        QCOMPARE(window.mode(), mode);
        QCOMPARE(textOf(&window, "Fname"), QStringLiteral("Typed"));
    } else {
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
    QTest::addColumn<int>("answer");
    QTest::newRow("No keeps it") << ui::AnswerNo;
    QTest::newRow("Yes deletes it") << ui::AnswerYes;
}

void TestRecordEditing::deleteContact()
{
    QFETCH(int, answer);
    WindowFixture fixture;
    fixture.add(
        {contact(QStringLiteral("Ana"), {}), contact(QStringLiteral("Bea"), {}), contact(QStringLiteral("Eva"), {})});
    fixture.answers = {answer};
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    choose(&window, 1);
    window.DeleteRecClick();
    QCOMPARE(fixture.asked.at(0).text, MessageText(Message::DeleteQuestion, English));
    if (answer == ui::AnswerNo) {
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
    RawBook(fixture.book.path)
        .exec("CREATE TRIGGER refuse BEFORE INSERT ON Data BEGIN SELECT RAISE(ABORT, 'disk refused'); END");
    const QByteArray before = fileDigest(fixture.book.path);

    window.NewRecClick();
    const ContactRecord typed{"Eva", "Gil", "555", "556", "Calle 2", "eva@example.es"};
    type(&window, typed);
    window.SaveRecClick();

    QCOMPARE(fixture.asked.size(), std::size_t(1));
    QVERIFY(fixture.asked[0].text.startsWith(MessageText(Message::SaveFailed, English)));
    QVERIFY(fixture.asked[0].text.contains(QLatin1String("disk refused")));
    QCOMPARE(fixture.asked[0].style, 48);
    QCOMPARE(window.mode(), ui::MainWindow::Mode::AddingRecord);
    QCOMPARE(shown(&window), typed);
    QCOMPARE(fileDigest(fixture.book.path), before);
    QCOMPARE(fixture.endings, 0);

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
    RawBook other(fixture.book.path);
    QCOMPARE(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    window.SaveRecClick();
    QCOMPARE(other.exec("COMMIT"), SQLITE_OK);

    QCOMPARE(fixture.asked.size(), std::size_t(1));
    QVERIFY(fixture.asked[0].text.contains(QLatin1String("in use by another program")));
    QVERIFY(fixture.asked[0].text.contains(fixture.book.path));
    QCOMPARE(window.mode(), ui::MainWindow::Mode::EditingRecord);
    QCOMPARE(textOf(&window, "Phone"), QStringLiteral("999"));
    QCOMPARE(other.scalar("SELECT Phone FROM Data"), QString());
}

// Another copy of the program removed the contact this one lists.
void TestRecordEditing::contactGoneElsewhere_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("choose") << "choose";
    QTest::newRow("save an edit") << "save";
    QTest::newRow("delete") << "delete";
}

void TestRecordEditing::contactGoneElsewhere()
{
    QFETCH(QString, command);
    WindowFixture fixture;
    fixture.add({contact(QStringLiteral("Ana"), {}), contact(QStringLiteral("Eva"), {})});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    if (command != QLatin1String("choose"))
        choose(&window, 0);
    if (command == QLatin1String("save")) {
        window.EditRecClick();
        ui::setBoxText(named(&window, "Phone"), QStringLiteral("777"));
    }
    RawBook other(fixture.book.path);
    other.exec("DELETE FROM Data WHERE Fname = 'Ana'");

    if (command == QLatin1String("choose"))
        choose(&window, 0);
    else if (command == QLatin1String("save"))
        window.SaveRecClick();
    else
        window.DeleteRecClick();

    const QString gone = StoreErrorText(StoreError(StoreFailure::RecordGone, {}, fixture.book.path), English).trimmed();
    QVERIFY(fixture.asked.back().text.contains(gone));
    QCOMPARE(listed(&window), QStringList{"Eva "}); // rebuilt
    QCOMPARE(other.scalar("SELECT Fname || '/' || Phone FROM Data"), QStringLiteral("Eva/"));
    if (command == QLatin1String("save")) {
        // What was typed stays, and Save now adds it as a new contact.
        QCOMPARE(textOf(&window, "Phone"), QStringLiteral("777"));
        QCOMPARE(window.mode(), ui::MainWindow::Mode::AddingRecord);
        window.SaveRecClick();
        QCOMPARE(listed(&window), (QStringList{"Ana ", "Eva "}));
    }
}

void TestRecordEditing::aboutWhileAddingKeepsEditMode()
{
    WindowFixture fixture;
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    window.NewRecClick();
    ui::setBoxText(named(&window, "Fname"), QStringLiteral("Typed"));
    named<QAction>(&window, "About")->trigger();

    ui::AboutBox* about = window.aboutBox();
    QVERIFY(about->isVisible());
    QVERIFY(!window.isEnabled());
    QVERIFY(!about->isModal());
    QVERIFY(!(about->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(named<QLabel>(about, "AboutText")->text().contains(QLatin1String("fernbook.mdb")));
    QTest::keyClick(about, Qt::Key_Escape); // OK is the only way out
    QVERIFY(about->isVisible());
    QTest::keyClick(about, Qt::Key_Return);

    QVERIFY(!about->isVisible());
    QVERIFY(window.isEnabled());
    QCOMPARE(window.mode(), ui::MainWindow::Mode::AddingRecord);
    QCOMPARE(textOf(&window, "Fname"), QStringLiteral("Typed"));
}

void TestRecordEditing::aboutTitleFollowsLanguage()
{
    WindowFixture fixture;
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    window.AboutClick();
    QCOMPARE(window.aboutBox()->windowTitle(), QStringLiteral("About Ferncard"));
    window.aboutBox()->Command1Click();
    named<QAction>(&window, "Spanish")->trigger();
    QVERIFY(!window.aboutBox()->isVisible()); // setting its title does not show it
    window.AboutClick();
    QCOMPARE(window.aboutBox()->windowTitle(), QStringLiteral("Acerca de Ferncard"));
}

QTEST_MAIN(TestRecordEditing)
#include "tst_recordediting.moc"
