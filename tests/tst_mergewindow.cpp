// File > Merge Duplicates...: the window beside the main one, a group at a
// time with its values side by side and the differing ones marked, the
// preselected choices, the merged contact following each choice; Merge only
// after the question (Sí/No in Spanish), and the main list rebuilt after it;
// Not the same remembered; Next; refusing to merge while the main window
// edits; contacts changed meanwhile; a busy book; a screen reader's names in
// both languages and after the language switch.

#include "windowfixture.h"

#include "language/mergetexts.h"
#include "ui/mergewindow.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

// Drives the Merge Duplicates window through its main window against a real contact book on disk,
// checking its labels, preselected choices, focus order, messages and accessible names.
// MergeFixture seeds five contacts and opens the window with open(). It then reads the window back
// by object names such as Choice<field>_<n> and Merged<field>. rows() reads the book directly, so
// a test can compare it before and after an action. Tests set answers before a click and read
// asked after it. ContactRecord is declared a metatype so data rows can carry it.
Q_DECLARE_METATYPE(ferncard::ContactRecord)

using namespace ferncard;

namespace {

// Builds a ContactRecord with its fields in the order first name, last name, phone, fax, address,
// email; any left out stay empty.
ContactRecord person(const QString& first, const QString& last, const QString& phone = {}, const QString& fax = {},
                     const QString& address = {}, const QString& email = {})
{
    return ContactRecord{first, last, phone, fax, address, email};
}

// The main window on a book with Ana twice and Eva twice, and Luis once.
struct MergeFixture : WindowFixture {
    ui::MainWindow window;
    // Null until open() succeeds; every helper below dereferences it, so they are only for use
    // after open().
    ui::MergeWindow* merge = nullptr;

    // Contacts are added in this order, so the tests expect Ids 1 to 5: Ana 1 and 4, Eva 2 and 5,
    // Luis 3. Ana's pair differs in every field, the names only by letter case, while Eva's copies
    // differ only in phone and e-mail.
    explicit MergeFixture(LanguageCode code = English)
        : WindowFixture(code)
    {
        add({person("Ana", "Ruiz", "600 111 222", "", "Calle Mayor 1\nMadrid", ""), person("Eva", "Gil", "555 0101"),
             person("Luis", "Paz"), person("ANA", "RUIZ", "+34 600 111 222", "555 0102", "Vecina", "ana@example.com"),
             person("Eva", "Gil", "", "", "", "eva@example.com")});
    }

    // Returns false if the book fails to load or if the menu command leaves no visible merge
    // window, so tests wrap it in QVERIFY before touching merge.
    bool open()
    {
        if (!window.Load(folder()))
            return false;
        window.MergeDuplicatesClick();
        merge = window.mergeWindow();
        return merge && merge->isVisible();
    }

    // contact counts from 1, as in the window's Contact 1 and Contact 2 headings; findChild gives
    // null when no choice has that name.
    QRadioButton* option(const char* field, int contact) const
    {
        return merge->findChild<QRadioButton*>(QStringLiteral("Choice%1_%2").arg(QLatin1String(field)).arg(contact));
    }
    QString merged(const char* field) const
    {
        return ui::boxText(merge->findChild<QWidget*>(QStringLiteral("Merged") + QLatin1String(field)));
    }
    QPushButton* button(const char* name) const { return named<QPushButton>(merge, name); }
    // Snapshot of the book read straight from the file, not through the window: every row as 'Id
    // Fname Lname' in Id order, joined with ', ', e.g. '1 Ana Ruiz, 2 Eva Gil, ...'. Equal
    // snapshots before and after an action show it wrote nothing.
    QString rows() const
    {
        return RawBook(book.path).scalar("SELECT group_concat(Id || ' ' || Fname || ' ' || Lname, ', ') "
                                         "FROM (SELECT * FROM Data ORDER BY Id)");
    }
};

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies rows for the slot of
// the same name, which runs once per row.
class TestMergeWindow : public QObject
{
    Q_OBJECT

private slots:
    void showsAGroupSideBySide();
    void preselection_data();
    void preselection();
    void choosingShowsTheMergedContact();
    void keyboardGoesThroughTheGroup();
    void mergeAsksFirst_data();
    void mergeAsksFirst();
    void notSameIsRemembered();
    void nextShowsTheOtherGroups();
    void aGroupSharingAMergedContactFollows();
    void noGroups();
    void refusedWhileEditing();
    void changedMeanwhile();
    void busyBookIsTold();
    void screenReaderNamesEveryControl_data();
    void screenReaderNamesEveryControl();
    void followsTheLanguage();
};

void TestMergeWindow::showsAGroupSideBySide()
{
    MergeFixture f;
    QVERIFY(f.open());
    QCOMPARE(f.merge->windowTitle(), QStringLiteral("Merge Duplicates"));
    // Two groups, Ana's and Eva's; Luis has no copy. Ana's group, Ids 1 and 4, is shown first.
    QCOMPARE(f.merge->groupsLeft(), 2);
    QCOMPARE(f.merge->shownIds(), (std::vector<std::int32_t>{1, 4}));
    QCOMPARE(named<QLabel>(f.merge, "GroupsLeft")->text(), QStringLiteral("Groups left: 2"));
    QCOMPARE(named<QLabel>(f.merge, "FoundBy")->text(),
             QStringLiteral("Found by: the same name, the same phone or fax number"));
    QCOMPARE(named<QLabel>(f.merge, "Contact1")->text(), QStringLiteral("Contact 1 (Id 1)"));
    QCOMPARE(named<QLabel>(f.merge, "Contact2")->text(), QStringLiteral("Contact 2 (Id 4)"));
    QCOMPARE(f.option("Phone", 1)->text(), QStringLiteral("600 111 222"));
    QCOMPARE(f.option("Phone", 2)->text(), QStringLiteral("+34 600 111 222"));
    QCOMPARE(f.option("Address", 1)->text(), QStringLiteral("Calle Mayor 1\nMadrid"));
    // An empty value is shown as the word (empty), here for Ana 1's missing e-mail.
    QCOMPARE(f.option("Email", 1)->text(), QStringLiteral("(empty)"));
    // Differing values are marked; equal ones (none here but the names'
    // letters) are not.
    QCOMPARE(named<QLabel>(f.merge, "FieldPhone")->text(), QStringLiteral("\u2260 Phone"));
    QVERIFY(f.option("Phone", 1)->font().bold());
    // The mark is given three ways: the ≠ before the field label, bold choices, and a description
    // a screen reader can read.
    QCOMPARE(f.option("Phone", 1)->accessibleDescription(), QStringLiteral("differs from the other contacts"));
    // Beside the main window (where the screen has room for both), which
    // stays usable.
    QVERIFY(!f.merge->isModal());
    // Waits until the window is really shown, so its handle and frame geometry are set before they
    // are compared.
    QVERIFY(QTest::qWaitForWindowExposed(f.merge));
    QCOMPARE(f.merge->windowHandle()->transientParent(), f.window.windowHandle());
    const QRect main = f.window.frameGeometry();
    const QRect mine = f.merge->frameGeometry();
    // Passes when the two frames do not overlap side to side, or when the screen is narrower than
    // both windows together and so cannot hold them apart.
    QVERIFY2(mine.left() > main.right() || mine.right() < main.left()
                 || f.window.screen()->availableGeometry().width() < main.width() + mine.width(),
             "the Merge Duplicates window covers the main window");
}

// Tab goes field by field (the choices, then the merged value) and then to
// the buttons, starting at the first field with a choice to make; the
// scrolled area is no stop of its own.
void TestMergeWindow::keyboardGoesThroughTheGroup()
{
    MergeFixture f;
    QVERIFY(f.open());
    QCOMPARE(f.merge->focusWidget(), f.option("Fname", 1)); // "Ana" and "ANA"
    QStringList stops;
    QWidget* widget = f.merge->focusWidget();
    // Walks the whole focus chain once, from the focused widget round to it again, keeping only
    // stops Tab reaches: widgets that take Tab focus and are enabled and visible. Disabled
    // choices, such as Ana 1's empty fax and e-mail, drop out this way.
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisible())
            stops << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != f.merge->focusWidget());
    // The expected order runs Email before Address, and it leaves out ChoiceEmail_1 as well as
    // ChoiceFax_1, both empty beside a value.
    const QStringList expected = QStringLiteral("ChoiceFname_1 ChoiceFname_2 MergedFname "
                                                "ChoiceLname_1 ChoiceLname_2 MergedLname "
                                                "ChoicePhone_1 ChoicePhone_2 MergedPhone "
                                                "ChoiceFax_2 MergedFax " // contact 1 has no fax to choose
                                                "ChoiceEmail_2 MergedEmail "
                                                "ChoiceAddress_1 ChoiceAddress_2 MergedAddress "
                                                "Merge NotSame Next Close")
                                     .split(QLatin1Char(' '));
    QCOMPARE(stops, expected);
}

// Each row gives two contacts and, per field in the order Fname, Lname, Phone, Fax, Address,
// Email, which contact starts chosen and whether contact 1's choice is enabled.
void TestMergeWindow::preselection_data()
{
    QTest::addColumn<ContactRecord>("a");
    QTest::addColumn<ContactRecord>("b");
    QTest::addColumn<QList<bool>>("second");    // whether contact 2's value is chosen, field by field
    QTest::addColumn<QList<bool>>("choosable"); // whether contact 1's value may be chosen
    // A value that is not empty wins over an empty one, and the empty one cannot be chosen; e.g.
    // contact 1's empty phone is disabled. Where both are empty, as for the e-mail, contact 1
    // stays chosen and enabled.
    QTest::newRow("the value that is not empty")
        << person("Ana", "Ruiz", "", "555 0101") << person("Ana", "Ruiz", "600 111 222", "", "Vecina")
        << QList<bool>{false, false, true, false, true, false} << QList<bool>{true, true, false, true, false, true};
    QTest::newRow("the longer of two") << person("Ana", "Ruiz", "600111222", "", "", "ana@example.com")
                                       << person("Ana María", "Ruiz", "+34 600 111 222", "", "", "a@example.com")
                                       << QList<bool>{true, false, true, false, false, false}
                                       << QList<bool>{true, true, true, true, true, true};
}

void TestMergeWindow::preselection()
{
    QFETCH(ContactRecord, a);
    QFETCH(ContactRecord, b);
    QFETCH(QList<bool>, second);
    QFETCH(QList<bool>, choosable);
    MergeFixture f;
    // Empties the fixture's five rows, so the window finds only this row's pair.
    RawBook(f.book.path).exec("DELETE FROM Data");
    f.add({a, b});
    QVERIFY(f.open());
    const char* fields[] = {"Fname", "Lname", "Phone", "Fax", "Address", "Email"};
    // Exactly one of the two choices is checked per field.
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(f.option(fields[i], 2)->isChecked(), second[i]);
        QCOMPARE(f.option(fields[i], 1)->isChecked(), !second[i]);
        QCOMPARE(f.option(fields[i], 1)->isEnabled(), choosable[i]);
    }
}

void TestMergeWindow::choosingShowsTheMergedContact()
{
    MergeFixture f;
    QVERIFY(f.open());
    // Preselected, contact 2's longer phone is chosen. Contact 1's phone is then kept as a
    // labelled last line of the address, after contact 1's chosen address and contact 2's unchosen
    // 'Vecina'.
    QCOMPARE(f.merged("Phone"), QStringLiteral("+34 600 111 222"));
    QCOMPARE(f.merged("Address"), QStringLiteral("Calle Mayor 1\nMadrid\nVecina\nPhone: 600 111 222"));
    // Choosing the other phone swaps which number lands in the address.
    f.option("Phone", 1)->click();
    QCOMPARE(f.merged("Phone"), QStringLiteral("600 111 222"));
    QVERIFY(f.merged("Address").endsWith(QStringLiteral("Phone: +34 600 111 222")));
    // Choosing contact 2's address puts 'Vecina' first and the other address after it.
    f.option("Address", 2)->click();
    QVERIFY(f.merged("Address").startsWith(QStringLiteral("Vecina\nCalle Mayor 1\nMadrid")));
    // choices() holds a zero-based contact index per field in Fname, Lname, Phone, Fax, Address,
    // Email order. Contact 1 is chosen for the names and the clicked phone, contact 2 for the fax,
    // the clicked address and the e-mail.
    QCOMPARE(f.merge->choices(), (exchange::FieldChoices{0, 0, 0, 1, 1, 1}));
    QCOMPARE(f.merged("Email"), QStringLiteral("ana@example.com"));
    QVERIFY(!f.option("Email", 1)->isEnabled()); // never an empty value over one
}

void TestMergeWindow::mergeAsksFirst_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("question");
    QTest::newRow("English") << 1
                             << "Merge these 2 contacts into one?\nThe values not chosen are kept in Address & Notes.";
    QTest::newRow("Spanish") << 2
                             << QString::fromUtf8("¿Combinar estos 2 contactos en uno?\nLos valores no elegidos se "
                                                  "guardan en Dirección & Apuntes.");
}

void TestMergeWindow::mergeAsksFirst()
{
    QFETCH(int, language);
    QFETCH(QString, question);
    // The row's int becomes the LanguageCode the fixture starts in: 1 for the English row, 2 for
    // the Spanish.
    MergeFixture f{LanguageCode(language)};
    QVERIFY(f.open());
    const QString before = f.rows();
    // Answer the first question No; the book, the list and the group count must then all stay as
    // they were.
    f.answers = {ui::Answer::No};
    f.button("Merge")->click();
    QCOMPARE(f.messages(), QStringList{question});
    QCOMPARE(f.asked.front().style, ui::MessageStyle::Confirm);
    QCOMPARE(f.asked.front().title, QStringLiteral("Ferncard"));
    QCOMPARE(f.rows(), before);
    QCOMPARE(f.merge->groupsLeft(), 2);

    f.button("Merge")->click(); // answered Yes
    // Id 4 is gone and Id 1 is kept, with the preselected longer phone, as checked below.
    QCOMPARE(f.rows(), QStringLiteral("1 Ana Ruiz, 2 Eva Gil, 3 Luis Paz, 5 Eva Gil"));
    // The main window's list is rebuilt: four names in name order, Eva still twice.
    QCOMPARE(listed(&f.window), (QStringList{"Ana Ruiz", "Eva Gil", "Eva Gil", "Luis Paz"}));
    QCOMPARE(f.merge->groupsLeft(), 1);
    // With Ana's group done, Eva's Ids 2 and 5 are shown and one group remains.
    QCOMPARE(f.merge->shownIds(), (std::vector<std::int32_t>{2, 5}));
    QCOMPARE(RawBook(f.book.path).scalar("SELECT Phone FROM Data WHERE Id = 1"), QStringLiteral("+34 600 111 222"));
}

void TestMergeWindow::notSameIsRemembered()
{
    MergeFixture f;
    QVERIFY(f.open());
    const QString before = f.rows();
    // Not the same asks nothing and writes no row; it only drops the pair from the groups.
    f.button("NotSame")->click();
    QVERIFY(f.asked.empty());
    QCOMPARE(f.merge->groupsLeft(), 1);
    QCOMPARE(f.merge->shownIds(), (std::vector<std::int32_t>{2, 5}));
    QCOMPARE(f.rows(), before);
    // Opened again, the window never offers that pair again.
    f.window.MergeDuplicatesClick();
    QCOMPARE(f.merge->groupsLeft(), 1);
    QCOMPARE(f.merge->shownIds(), (std::vector<std::int32_t>{2, 5}));
}

void TestMergeWindow::nextShowsTheOtherGroups()
{
    MergeFixture f;
    QVERIFY(f.open());
    QVERIFY(f.button("Next")->isEnabled());
    f.button("Next")->click();
    // Next moves on to Eva's group without settling Ana's, so two groups are still left.
    QCOMPARE(f.merge->shownIds(), (std::vector<std::int32_t>{2, 5}));
    QCOMPARE(f.merge->groupsLeft(), 2);
    QCOMPARE(f.option("Email", 2)->text(), QStringLiteral("eva@example.com"));
    f.button("Next")->click();
    // From the last group, Next goes round to the first.
    QCOMPARE(f.merge->shownIds(), (std::vector<std::int32_t>{1, 4}));
    // Not the same on Ana's pair leaves Eva's as the only group.
    f.button("NotSame")->click();
    QVERIFY(!f.button("Next")->isEnabled()); // the last group left
}

// Ana's copy shares an e-mail with a third contact: after Ana and her copy
// are merged, the third is offered with the merged Ana.
void TestMergeWindow::aGroupSharingAMergedContactFollows()
{
    MergeFixture f;
    // The five fixture rows are deleted first, and the test expects the new contacts as Ids 6, 7
    // and 8.
    RawBook(f.book.path).exec("DELETE FROM Data");
    f.add({person("Ana", "Ruiz", "600 111 222"), person("ANA", "RUIZ", "+34 600 111 222", "", "", "ana@example.com"),
           person("A.", "R.", "", "", "", "ana@example.com")});
    QVERIFY(f.open());
    QCOMPARE(f.merge->groupsLeft(), 2);
    // Ids 6 and 7 share the name, and 8 is tied only to 7 by the e-mail; two groups are counted,
    // with the name pair shown first.
    QCOMPARE(f.merge->shownIds(), (std::vector<std::int32_t>{6, 7}));
    f.button("Merge")->click();
    QCOMPARE(f.merge->groupsLeft(), 1);
    // Merging keeps Id 6 and removes 7, so the e-mail group now pairs 6 with 8, and 6 shows the
    // e-mail it took from 7.
    QCOMPARE(f.merge->shownIds(), (std::vector<std::int32_t>{6, 8}));
    QCOMPARE(f.option("Email", 1)->text(), QStringLiteral("ana@example.com"));
    f.button("Merge")->click();
    QCOMPARE(f.merge->groupsLeft(), 0);
    // Only Id 6 is left.
    QCOMPARE(f.rows(), QStringLiteral("6 Ana Ruiz"));
}

void TestMergeWindow::noGroups()
{
    // A Spanish book with no duplicates, set up without MergeFixture, whose contacts would form
    // groups.
    WindowFixture f{Spanish};
    f.add({person("Ana", "Ruiz"), person("Eva", "Gil")});
    ui::MainWindow window;
    QVERIFY(window.Load(f.folder()));
    window.MergeDuplicatesClick();
    ui::MergeWindow* merge = window.mergeWindow();
    // With nothing to show, the window still opens and says so, and only Close stays enabled.
    QCOMPARE(merge->groupsLeft(), 0);
    QCOMPARE(named<QLabel>(merge, "GroupsLeft")->text(), QStringLiteral("No quedan duplicados que combinar."));
    for (const char* name : {"Merge", "NotSame", "Next"})
        QVERIFY(!named<QPushButton>(merge, name)->isEnabled());
    QVERIFY(named<QPushButton>(merge, "Close")->isEnabled());
    named<QPushButton>(merge, "Close")->click();
    QVERIFY(!merge->isVisible());
}

void TestMergeWindow::refusedWhileEditing()
{
    MergeFixture f;
    QVERIFY(f.open());
    const QString before = f.rows();
    // Starting a new contact puts the main window into editing.
    f.window.NewRecClick();
    // While it edits, the menu command is disabled and the open window shows MergeRefused; Merge
    // then asks nothing and writes nothing.
    QVERIFY(!named<QAction>(&f.window, "MergeDuplicates")->isEnabled());
    QVERIFY(named<QLabel>(f.merge, "MergeRefused")->isVisible());
    f.button("Merge")->click();
    QVERIFY(f.asked.empty());
    QCOMPARE(f.rows(), before);
    f.window.CancelRecClick(); // answered Yes
    // The cancel's own question is cleared, so only the merge's question is counted below.
    f.asked.clear();
    QVERIFY(!named<QLabel>(f.merge, "MergeRefused")->isVisible());
    f.button("Merge")->click();
    QCOMPARE(f.asked.size(), std::size_t(1));
    QVERIFY(f.rows() != before);
}

void TestMergeWindow::changedMeanwhile()
{
    MergeFixture f;
    QVERIFY(f.open());
    // Changes Ana's copy behind the window, after the group was shown.
    RawBook(f.book.path).exec("UPDATE Data SET Phone = '699 000 000' WHERE Id = 4");
    const QString before = f.rows();
    f.button("Merge")->click(); // Yes, then told
    // Two messages: the merge question answered Yes, then the Changed warning. The book stays as
    // it was.
    QCOMPARE(f.asked.size(), std::size_t(2));
    QCOMPARE(f.asked.back().text, mergeText(MergeText::Changed, English));
    QCOMPARE(f.asked.back().style, ui::MessageStyle::Warning);
    QCOMPARE(f.rows(), before);
    // The group is shown again as the book holds it now.
    QCOMPARE(f.option("Phone", 2)->text(), QStringLiteral("699 000 000"));
    // With Id 4 deleted, the Merge click leaves Ana's single contact and shows Eva's group; the
    // questions are not counted here.
    RawBook(f.book.path).exec("DELETE FROM Data WHERE Id = 4");
    f.button("Merge")->click();
    QCOMPARE(f.merge->shownIds(), (std::vector<std::int32_t>{2, 5})); // Ana's group has one contact left
    QCOMPARE(f.merge->groupsLeft(), 1);
}

void TestMergeWindow::busyBookIsTold()
{
    MergeFixture f;
    QVERIFY(f.open());
    const QString before = f.rows();
    // A second connection takes the write lock with BEGIN IMMEDIATE and holds it through the
    // click, so the merge cannot write.
    RawBook other(f.book.path);
    QCOMPARE(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    f.button("Merge")->click(); // Yes; the book stays locked past the wait
    QCOMPARE(f.asked.size(), std::size_t(2));
    // The failure message is compared by its start only, and the whole text is printed if it
    // differs.
    QVERIFY2(f.asked.back().text.startsWith(mergeText(MergeText::MergeFailed, English)),
             qPrintable(f.asked.back().text));
    // The lock is released before the rows are read back; nothing was written and both groups
    // remain.
    QCOMPARE(other.exec("ROLLBACK"), SQLITE_OK);
    QCOMPARE(f.rows(), before);
    QCOMPARE(f.merge->groupsLeft(), 2);
    QCOMPARE(f.endings, 0);
}

void TestMergeWindow::screenReaderNamesEveryControl_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("names"); // of the controls named below, in this order
    // Multi-line values are read with ' / ' between their lines, and empty ones as each language's
    // word for empty.
    QTest::newRow("English") << 1
                             << QStringList{"Phone of contact 2: +34 600 111 222",
                                            "Address & Notes of contact 1: Calle Mayor 1 / Madrid",
                                            "Email address of contact 1: (empty)",
                                            "Phone of the merged contact",
                                            "Address & Notes of the merged contact",
                                            "Merge",
                                            "Not the same"};
    QTest::newRow("Spanish") << 2
                             << QStringList{"Fono del contacto 2: +34 600 111 222",
                                            "Dirección & Apuntes del contacto 1: Calle Mayor 1 / Madrid",
                                            "Correo electrónico del contacto 1: (vacío)",
                                            "Fono del contacto combinado",
                                            "Dirección & Apuntes del contacto combinado",
                                            "Combinar",
                                            "No son el mismo"};
}

void TestMergeWindow::screenReaderNamesEveryControl()
{
    QFETCH(int, language);
    QFETCH(QStringList, names);
    MergeFixture f{LanguageCode(language)};
    QVERIFY(f.open());
    QStringList found;
    for (QObject* control : std::initializer_list<QObject*>{
             f.option("Phone", 2), f.option("Address", 1), f.option("Email", 1), named(f.merge, "MergedPhone"),
             named(f.merge, "MergedAddress"), f.button("Merge"), f.button("NotSame")}) {
        // Reads each control's name as assistive software would, through its QAccessibleInterface.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible);
        found << accessible->text(QAccessible::Name);
    }
    QCOMPARE(found, names);
    // Choices read as radio buttons and merged values as editable text.
    QCOMPARE(QAccessible::queryAccessibleInterface(f.option("Phone", 2))->role(), QAccessible::RadioButton);
    QCOMPARE(QAccessible::queryAccessibleInterface(named(f.merge, "MergedPhone"))->role(), QAccessible::EditableText);

    // Every control a person acts on has a name.
    std::function<void(QAccessibleInterface*)> check = [&](QAccessibleInterface* node) {
        // Recurses through the accessible tree from the window, skipping children that are null or
        // invisible. Each visible radio button, push button or editable text needs a name that is
        // not blank, and a failure prints the control's object name.
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (!child || child->state().invisible)
                continue;
            const QAccessible::Role role = child->role();
            if (role == QAccessible::RadioButton || role == QAccessible::PushButton
                || role == QAccessible::EditableText)
                QVERIFY2(!child->text(QAccessible::Name).trimmed().isEmpty(),
                         qPrintable(child->object() ? child->object()->objectName() : QString()));
            check(child);
        }
    };
    check(QAccessible::queryAccessibleInterface(f.merge));
}

void TestMergeWindow::followsTheLanguage()
{
    MergeFixture f;
    QVERIFY(f.open());
    // Choose contact 1's phone before switching, so the test can see the choice survive the change
    // of language.
    f.option("Phone", 1)->click();
    // The switch is made on the main window; the open merge window follows it without being
    // reopened.
    f.window.SpanishClick();
    QCOMPARE(f.merge->windowTitle(), QStringLiteral("Combinar duplicados"));
    QCOMPARE(named<QLabel>(f.merge, "GroupsLeft")->text(), QStringLiteral("Grupos pendientes: 2"));
    QCOMPARE(f.button("Next")->text(), QStringLiteral("&Siguiente"));
    QCOMPARE(named<QLabel>(f.merge, "FieldPhone")->text(), QStringLiteral("\u2260 Fono"));
    QCOMPARE(f.option("Email", 1)->text(), QStringLiteral("(vacío)"));
    // The main window's menu command is renamed too.
    QCOMPARE(named<QAction>(&f.window, "MergeDuplicates")->text(), QStringLiteral("&Combinar duplicados..."));
    // The choice made stays; the merged contact's lines speak Spanish now.
    QVERIFY(f.option("Phone", 1)->isChecked());
    QVERIFY(f.merged("Address").endsWith(QStringLiteral("Teléfono: +34 600 111 222")));
    // And back: the title returns to English.
    f.window.EnglishClick();
    QCOMPARE(f.merge->windowTitle(), QStringLiteral("Merge Duplicates"));
}

QTEST_MAIN(TestMergeWindow)
#include "tst_mergewindow.moc"
