// What a screen reader finds in the windows, read in process through Qt's
// accessibility interfaces (the same ones its AT-SPI bridge serves): the list
// of contacts as a list of entries with its choice and focus, every text box
// named by its label, and a name for every control, in both languages.

#include "windowfixture.h"

#include "language/captions.h"
#include "ui/aboutbox.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace ferncard;

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void listIsAList_data();
    void listIsAList();
    void listFollowsItsEntries();
    void screenReaderChoosesEntries();
    void textBoxesNamedByLabels_data();
    void textBoxesNamedByLabels();
    void everyControlNamed_data();
    void everyControlNamed();
    void languageDialogOptionsNamedByTheirTexts();
};

namespace {

QAccessibleInterface* accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

QAccessibleInterface* listOf(const ui::MainWindow& window)
{
    return accessible(named(&window, "NameList"));
}

QStringList itemTexts(QAccessibleInterface* list)
{
    QStringList texts;
    for (int i = 0; i < list->childCount(); ++i)
        texts << list->child(i)->text(QAccessible::Name);
    return texts;
}

QList<int> selectedItems(QAccessibleInterface* list)
{
    QList<int> rows;
    for (int i = 0; i < list->childCount(); ++i)
        if (list->child(i)->state().selected)
            rows << i;
    return rows;
}

// The controls a person acts on, which a screen reader must be able to name.
bool actedOn(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::List:
    case QAccessible::ListItem:
    case QAccessible::EditableText:
    case QAccessible::PushButton:
    case QAccessible::RadioButton:
    case QAccessible::CheckBox:
    case QAccessible::ComboBox:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

// Every control under `root` that has no name, by role and object name.
QStringList unnamed(QAccessibleInterface* root)
{
    QStringList found;
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (!child || child->state().invisible)
            continue;
        if (actedOn(child->role()) && child->text(QAccessible::Name).trimmed().isEmpty())
            found << QStringLiteral("%1 %2")
                         .arg(int(child->role()))
                         .arg(child->object() ? child->object()->objectName() : QStringLiteral("(item)"));
        found << unnamed(child);
    }
    return found;
}

} // namespace

void TestAccessibility::listIsAList_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("name");
    QTest::newRow("English") << 1 << "Contacts";
    QTest::newRow("Spanish") << 2 << "Contactos";
}

// A list named in the user's language, one item per entry with the entry's
// text, the count, the chosen entry selected and the focused one focused.
void TestAccessibility::listIsAList()
{
    QFETCH(int, language);
    QFETCH(QString, name);
    WindowFixture fixture{LanguageCode(language)};
    fixture.add({contact(QStringLiteral("Eva"), QStringLiteral("Gil")),
                 contact(QStringLiteral("Ana"), QStringLiteral("Ruiz")),
                 contact(QStringLiteral("Íñigo"), QStringLiteral("Etxeberria"))});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QAccessibleInterface* list = listOf(window);
    QVERIFY(list && list->isValid());
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->text(QAccessible::Name), name);
    QCOMPARE(list->childCount(), 3);
    QCOMPARE(itemTexts(list), listed(&window));
    QCOMPARE(itemTexts(list), (QStringList{"Ana Ruiz", "Eva Gil", "Íñigo Etxeberria"}));
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* item = list->child(i);
        QCOMPARE(item->role(), QAccessible::ListItem);
        QCOMPARE(item->parent(), list);
        QCOMPARE(list->indexOfChild(item), i);
        QCOMPARE(item->childCount(), 0);
        QVERIFY(item->state().selectable);
    }
    QAccessibleTableInterface* table = list->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->columnCount(), 1);
    QCOMPARE(table->cellAt(2, 0), list->child(2));
    QVERIFY(table->selectedRows().isEmpty());
    QVERIFY(selectedItems(list).isEmpty());

    choose(&window, 1);
    QCOMPARE(selectedItems(list), QList<int>{1});
    QCOMPARE(table->selectedRows(), QList<int>{1});
    QCOMPARE(table->selectedCells(), QList<QAccessibleInterface*>{list->child(1)});
    QVERIFY(table->isRowSelected(1));
    QVERIFY(list->child(1)->tableCellInterface()->isSelected());

    // The focus is in the list: its current entry has it.
    QCOMPARE(QApplication::focusWidget(), named(&window, "NameList"));
    QCOMPARE(list->focusChild(), list->child(1));
    QVERIFY(list->child(1)->state().focused);
    QVERIFY(!list->child(0)->state().focused);

    // Where an entry is on the screen, and which entry is at a point.
    const QRect first = list->child(0)->rect();
    QVERIFY(!first.isEmpty());
    QVERIFY(list->rect().contains(first));
    QCOMPARE(list->childAt(first.center().x(), first.center().y()), list->child(0));
    QVERIFY(!list->child(0)->state().invisible);

    // The names follow the language.
    const LanguageCode other = language == English ? Spanish : English;
    if (other == Spanish)
        window.SpanishClick();
    else
        window.EnglishClick();
    QCOMPARE(list->text(QAccessible::Name), MainWindowAccessibleNames()[0].text(other));
}

// After a save the items stand for the new list; while a long list is read,
// items made for its first part stay valid as the rest is added.
void TestAccessibility::listFollowsItsEntries()
{
    WindowFixture fixture;
    {
        RawBook raw(fixture.book.path);
        for (int i = 0; i < 300; ++i)
            raw.insert(contact(QStringLiteral("N%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Paz")));
    }
    ui::setListFillHeld(true);
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QAccessibleInterface* list = listOf(window);
    QVERIFY(window.listFilling());
    const int firstPart = list->childCount();
    QVERIFY(firstPart > 0 && firstPart < 300);
    QAccessibleInterface* top = list->child(0);
    QCOMPARE(top->text(QAccessible::Name), QStringLiteral("N000 Paz"));
    ui::setListFillHeld(false);
    QTest::keyClick(named(&window, "NameList"), Qt::Key_Shift); // any input reads the rest
    QVERIFY(!window.listFilling());
    QCOMPARE(list->childCount(), 300);
    QVERIFY(top->isValid());
    QCOMPARE(list->child(0), top);
    QCOMPARE(list->child(299)->text(QAccessible::Name), QStringLiteral("N299 Paz"));
    // An entry scrolled out of the box is there, but not on screen.
    QVERIFY(list->child(299)->state().invisible);

    window.NewRecClick();
    named<QLineEdit>(&window, "Fname")->setText(QStringLiteral("Abel"));
    window.SaveRecClick();
    QVERIFY(!top->isValid()); // it stood for the list as it was
    QCOMPARE(list->childCount(), 301);
    QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("Abel "));
    QCOMPARE(list->child(1)->text(QAccessible::Name), QStringLiteral("N000 Paz"));
}

// A screen reader's commands choose an entry as a click does, and do
// nothing while the list is disabled.
void TestAccessibility::screenReaderChoosesEntries()
{
    WindowFixture fixture;
    fixture.add({ContactRecord{"Eva", "Gil", "555 0101", "", "", ""}, contact(QStringLiteral("Ana"), {})});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QAccessibleInterface* list = listOf(window);

    QAccessibleActionInterface* press = list->child(1)->actionInterface();
    QVERIFY(press);
    QVERIFY(press->actionNames().contains(QAccessibleActionInterface::pressAction()));
    press->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(selectedRow(&window), 1);
    QCOMPARE(named<QLineEdit>(&window, "Phone")->text(), QStringLiteral("555 0101"));
    QVERIFY(named(&window, "EditRec")->isEnabled());

    QVERIFY(list->tableInterface()->selectRow(0));
    QCOMPARE(selectedRow(&window), 0);
    QCOMPARE(named<QLineEdit>(&window, "Fname")->text(), QStringLiteral("Ana"));
    QVERIFY(!list->tableInterface()->unselectRow(0)); // the choice stays, as for a Ctrl+click
    QCOMPARE(selectedRow(&window), 0);

    window.EditRecClick();
    QVERIFY(list->child(1)->state().disabled);
    QVERIFY(!list->tableInterface()->selectRow(1));
    list->child(1)->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    QCOMPARE(selectedRow(&window), -1);
    QCOMPARE(window.mode(), ui::MainWindow::Mode::EditingRecord);
    QCOMPARE(named<QLineEdit>(&window, "Fname")->text(), QStringLiteral("Ana"));
}

void TestAccessibility::textBoxesNamedByLabels_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("names"); // Fname, Lname, Phone, Fax, Address, Email
    QTest::newRow("English") << 1 << QStringList{"First name", "Last name",       "Phone",
                                                 "Fax",        "Address & Notes", "Email address"};
    QTest::newRow("Spanish") << 2
                             << QStringList{
                                    "Nombre", "Apellido", "Fono", "Fax", "Dirección & Apuntes", "Correo electrónico"};
}

// Each box is named by the label above it, as shown, and points to it.
void TestAccessibility::textBoxesNamedByLabels()
{
    QFETCH(int, language);
    QFETCH(QStringList, names);
    WindowFixture fixture{LanguageCode(language)};
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    const std::pair<const char*, const char*> boxes[] = {{"Fname", "FN"}, {"Lname", "LN"},   {"Phone", "PH"},
                                                         {"Fax", "FX"},   {"Address", "AD"}, {"Email", "EM"}};
    for (int i = 0; i < 6; ++i) {
        const auto [box, label] = boxes[i];
        QAccessibleInterface* field = accessible(named(&window, box));
        QCOMPARE(field->role(), QAccessible::EditableText);
        QCOMPARE(field->text(QAccessible::Name), names[i]);
        const auto labels = field->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->object(), named(&window, label));
    }
}

void TestAccessibility::everyControlNamed_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("English") << 1;
    QTest::newRow("Spanish") << 2;
}

// No control of the main window or the About box, in any mode, is left
// without a name; the About box's text has one in the user's language.
void TestAccessibility::everyControlNamed()
{
    QFETCH(int, language);
    WindowFixture fixture{LanguageCode(language)};
    fixture.add({contact(QStringLiteral("Ana"), QStringLiteral("Ruiz"))});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    choose(&window, 0);
    QCOMPARE(unnamed(accessible(&window)), QStringList());
    window.EditRecClick();
    QCOMPARE(unnamed(accessible(&window)), QStringList());

    window.AboutClick();
    QVERIFY(QTest::qWaitForWindowExposed(window.aboutBox()));
    QCOMPARE(unnamed(accessible(window.aboutBox())), QStringList());
    QAccessibleInterface* text = accessible(named(window.aboutBox(), "AboutText"));
    QCOMPARE(text->text(QAccessible::Name), AboutBoxAccessibleNames()[0].text(LanguageCode(language)));
    QVERIFY(text->textInterface()->text(0, text->textInterface()->characterCount()).contains(window.databasePath()));
    window.aboutBox()->Command1Click();
}

// The two options have no text of their own: each is named by the text
// beside it, which shows as before.
void TestAccessibility::languageDialogOptionsNamedByTheirTexts()
{
    WindowFixture fixture(std::nullopt);
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QWidget* dialog = named(&window, "Form2");
    QVERIFY(dialog);
    QCOMPARE(accessible(named(dialog, "Option1"))->text(QAccessible::Name), QStringLiteral("English  (Ingles)"));
    QCOMPARE(accessible(named(dialog, "Option2"))->text(QAccessible::Name), QStringLiteral("Spanish (Español)"));
    QCOMPARE(accessible(named(dialog, "Option1"))->role(), QAccessible::RadioButton);
    QCOMPARE(named<QLabel>(dialog, "Label3")->text(), QStringLiteral("English  (Ingles)"));
    QCOMPARE(unnamed(accessible(dialog)), QStringList());
    dialog->close();
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
