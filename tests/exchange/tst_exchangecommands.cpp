// The File menu's Import... and Export... as the main window calls them: file
// dialogs and the progress dialog's Cancel replaced by hooks, message boxes
// answered through the toolkit's hook; and the real file dialogs, driven as a
// person would.

#include "testbook.h"

#include "contacts/contactdirectory.h"
#include "contacts/contactstore.h"
#include "exchange/bookexchange.h"
#include "ui/applylanguage.h"
#include "ui/exchangecommands.h"
#include "ui/toolkit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace ferncard;
using namespace ferncard::ui;

// Drives importContacts and exportContacts as File > Import... and File > Export... call them. The
// fields record every file dialog request and every question the commands ask, so each test can
// compare what was shown with what it expected.
class TestExchangeCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void importShowsASummary_data();
    void importShowsASummary();
    void cancelledDialogDoesNothing();
    void cancelledImportChangesNothing();
    void unreadableFileChangesNothing();
    void fileBeyondTheLimitsIsRefused_data();
    void fileBeyondTheLimitsIsRefused();
    void reimportNamesWhatChanged_data();
    void reimportNamesWhatChanged();
    void busyBookIsReported();
    void exportWritesTheChosenFormat_data();
    void exportWritesTheChosenFormat();
    void cancelledExportWritesNoFile();
    void summaryListsEverySkippedCard();
    void fileDialogsSpeakTheLanguage_data();
    void fileDialogsSpeakTheLanguage();
    void exportAsksAboutTheRealName_data();
    void exportAsksAboutTheRealName();
    void exportAsksWhenTheNameLacksItsExtension_data();
    void exportAsksWhenTheNameLacksItsExtension();

private:
    // Installs a file dialog hook that answers with `paths` and the filter index `filter`. An
    // empty list is how cancelledDialogDoesNothing models a dialog closed without a choice. Each
    // call appends its title and its kind of choice, but m_filters keeps only the filters of the
    // latest call.
    void choose(const QStringList& paths, int filter = 0)
    {
        setFileDialogHook(
            [this, paths, filter](QWidget*, FileChoice choice, const QString& title, const QStringList& filters) {
                m_titles << title;
                m_filters = filters;
                m_choices << int(choice);
                return ChosenFiles{paths, filter};
            });
    }
    // Writes the bytes into the temporary folder and returns the full path. A failed open or a
    // short write stops the whole run, so no test ever reads a partial input file.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Holds every input and output file of a test function. QTemporaryDir removes the folder and
    // its contents when the test object is destroyed.
    QTemporaryDir m_files;
    // initTestCase points the user-scope native settings path at this folder before any dialog
    // runs.
    QTemporaryDir m_config; // Qt's file dialog keeps its state in the settings
    // The text of each question, in the order asked. The detail of each is in m_details at the
    // same index; an empty detail means the question had none.
    QStringList m_messages;
    QStringList m_details;
    // Only Confirm-style questions get this answer; the ask hook answers every other style with
    // Ok. init sets it back to Yes before each test.
    Answer m_confirm = Answer::Yes; // the answer to questions
    QList<ui::MessageStyle> m_styles;
    QStringList m_titles;
    QStringList m_filters;
    // One int(FileChoice) per file dialog request, so a test can tell an Open request from a Save
    // request.
    QList<int> m_choices;
};

namespace {

// Two version 3.0 cards. Only the first has a PHOTO property, which is why the import summary
// reports two contacts added and one photo kept.
const QByteArray TwoCards = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ruiz;Ana;;;\r\nPHOTO;ENCODING=b:AA\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Gil;Eva;;;\r\nEND:VCARD\r\n";

} // namespace

// Runs once before any test, so every file dialog in this run keeps its state under the temporary
// settings path.
void TestExchangeCommands::initTestCase()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
}

// Clears what the previous test function recorded. m_filters is not cleared here, because each
// call through the file dialog hook replaces it.
void TestExchangeCommands::init()
{
    m_messages.clear();
    m_details.clear();
    m_confirm = Answer::Yes;
    m_styles.clear();
    m_titles.clear();
    m_choices.clear();
    // Answers questions in place of real message boxes. Each answer is recorded first, so a test
    // can check both what was asked and how it was styled.
    setAskHook([this](const Question& question) {
        m_messages << question.text;
        m_details << question.detail;
        m_styles << question.style;
        return question.style == MessageStyle::Confirm ? m_confirm : Answer::Ok;
    });
}

// Removes all three hooks and goes back to English. Later tests that open Qt's real dialogs then
// get neither a leftover hook nor a leftover language.
void TestExchangeCommands::cleanup()
{
    setAskHook({});
    setFileDialogHook({});
    setProgressHook({});
    useQtLanguage(English);
}

// The language column holds an int, and the test casts it to LanguageCode. Title and filter are
// compared with the first file dialog request, and the summary with the only question asked.
void TestExchangeCommands::importShowsASummary_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("firstFilter");
    QTest::newRow("English") << 1 << "Import contacts"
                             << "Contacts added: 2\nPhotos kept with their contacts, not shown: 1"
                             << "vCard and CSV files (*.vcf *.vcard *.csv *.txt)";
    QTest::newRow("Spanish") << 2 << "Importar contactos"
                             << "Contactos añadidos: 2\nFotos guardadas con su contacto, sin mostrar: 1"
                             << "Archivos vCard y CSV (*.vcf *.vcard *.csv *.txt)";
}

void TestExchangeCommands::importShowsASummary()
{
    QFETCH(int, language);
    TestBook book;
    ContactStore store(book.path);
    choose({writeFile(QStringLiteral("two.vcf"), TwoCards)});
    // A successful import returns true. Each failure and cancel case below checks for false.
    QVERIFY(importContacts(nullptr, store, LanguageCode(language)));
    // Import makes exactly one request, and it is for a file to open.
    QCOMPARE(m_choices, QList<int>{int(FileChoice::Open)});
    QTEST(m_titles.value(0), "title");
    QTEST(m_filters.value(0), "firstFilter");
    QCOMPARE(m_messages.size(), 1);
    QTEST(m_messages.value(0), "summary");
    QCOMPARE(m_styles.value(0), ui::MessageStyle::Information); // a report, not a warning
    // Reads the book file directly, without the store, to count the stored rows: one for each card
    // in TwoCards.
    QCOMPARE(RawBook(book.path).scalar("SELECT count(*) FROM Data"), QStringLiteral("2"));
}

void TestExchangeCommands::cancelledDialogDoesNothing()
{
    TestBook book;
    ContactStore store(book.path);
    choose({});
    // With no file chosen, both commands return before asking anything. The return value of
    // exportContacts is not checked.
    QVERIFY(!importContacts(nullptr, store, English));
    exportContacts(nullptr, store, English);
    QVERIFY(m_messages.isEmpty());
}

void TestExchangeCommands::cancelledImportChangesNothing()
{
    TestBook book;
    QByteArray many;
    // 300 one-line-name cards give the import enough progress steps to pass the point where the
    // hook cancels.
    for (int i = 0; i < 300; ++i)
        many += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:N" + QByteArray::number(i) + ";A;;;\r\nEND:VCARD\r\n";
    const QString vcf = writeFile(QStringLiteral("many.vcf"), many);
    // A digest of the book file taken before the store opens it. The final comparison needs the
    // file byte for byte as it was.
    const QByteArray before = fileDigest(book.path);
    {
        ContactStore store(book.path);
        choose({vcf});
        // The hook returns true while done is under 100 and false from then on. The import treats
        // that false as Cancel and reports it in Spanish.
        setProgressHook([](qint64 done, qint64) { return done < 100; });
        QVERIFY(!importContacts(nullptr, store, Spanish));
        QCOMPARE(m_messages,
                 QStringList{QStringLiteral("La importación se canceló; la libreta de contactos no ha cambiado.")});
    }
    QCOMPARE(fileDigest(book.path), before);
}

void TestExchangeCommands::unreadableFileChangesNothing()
{
    TestBook book;
    const QByteArray before = fileDigest(book.path);
    ContactStore store(book.path);
    // Two files, the second of which does not exist. The import is refused as a whole, so the
    // cards in good.vcf are not stored either.
    choose({writeFile(QStringLiteral("good.vcf"), TwoCards), m_files.filePath(QStringLiteral("missing.vcf"))});
    QVERIFY(!importContacts(nullptr, store, English));
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(m_messages.first().startsWith(QStringLiteral("The file \"")));
    QVERIFY(m_messages.first().endsWith(QStringLiteral("Nothing was imported; the contact book is unchanged.")));

    // A CSV file with only its header row counts as a file with no contacts, not as an empty
    // success.
    choose({writeFile(QStringLiteral("empty.csv"), "First Name,Last Name\n")});
    QVERIFY(!importContacts(nullptr, store, English));
    QVERIFY(m_messages.last().contains(QStringLiteral("holds no contacts")));
    // Neither failed import has changed the book file.
    QCOMPARE(fileDigest(book.path), before);
}

void TestExchangeCommands::fileBeyondTheLimitsIsRefused_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("message");
    // The %1 is filled with the native form of the file's path before the comparison. The rest is
    // the exact warning text.
    QTest::newRow("English") << 1
                             << "The file \"%1\" holds no contacts that Ferncard can read.\n"
                                "  big.vcf, line 1: the card is larger than 8 MB or has more than 10,000 lines\n\n"
                                "Nothing was imported; the contact book is unchanged.";
    QTest::newRow("Spanish") << 2
                             << "El archivo \"%1\" no contiene contactos que Ferncard pueda leer.\n"
                                "  big.vcf, línea 1: la tarjeta ocupa más de 8 MB o tiene más de 10.000 líneas\n\n"
                                "No se importó nada; la libreta de contactos no ha cambiado.";
}

// A file whose only card is beyond the limits says which limit, and stores
// nothing.
void TestExchangeCommands::fileBeyondTheLimitsIsRefused()
{
    QFETCH(int, language);
    QFETCH(QString, message);
    TestBook book;
    const QByteArray before = fileDigest(book.path);
    ContactStore store(book.path);
    // The NOTE value alone is 9 MiB of 'x', so the single card passes the 8 MB limit named in the
    // message while staying under the line limit.
    const QString big =
        writeFile(QStringLiteral("big.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Big;Ann;;;\r\nNOTE:"
                                                 + QByteArray(9 * 1024 * 1024, 'x') + "\r\nEND:VCARD\r\n");
    choose({big});
    // The only card in the file is refused, so the import returns false, shows a Warning and
    // leaves the book unchanged.
    QVERIFY(!importContacts(nullptr, store, LanguageCode(language)));
    QCOMPARE(m_messages, QStringList{message.arg(QDir::toNativeSeparators(big))});
    QCOMPARE(m_styles.value(0), ui::MessageStyle::Warning);
    QCOMPARE(fileDigest(book.path), before);
}

void TestExchangeCommands::reimportNamesWhatChanged_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("summary");
    // Each group's heading is followed by the name of every contact in it, on its own indented
    // line.
    QTest::newRow("English") << 1
                             << "Contacts added: 0\nContacts updated: 1\n  Eva Gil\n"
                                "Contacts changed both here and in the file, now kept in both versions: 1\n  Ana Ruiz";
    QTest::newRow("Spanish") << 2
                             << "Contactos añadidos: 0\nContactos actualizados: 1\n  Eva Gil\n"
                                "Contactos cambiados aquí y en el archivo, ahora guardados en las dos versiones: 1\n"
                                "  Ana Ruiz";
}

// File > Import... of a file imported before, after an edit in the window:
// the edit stays, what changed only in the file comes in, and the summary
// names them.
void TestExchangeCommands::reimportNamesWhatChanged()
{
    QFETCH(int, language);
    TestBook book;
    ContactStore store(book.path);
    // First import: Ana with 600 and Eva with 700, each with a UID that the second file repeats.
    choose({writeFile(QStringLiteral("first.vcf"),
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nN:Ruiz;Ana;;;\r\nTEL:600\r\nEND:VCARD\r\n"
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:e\r\nN:Gil;Eva;;;\r\nTEL:700\r\nEND:VCARD\r\n")});
    QVERIFY(importContacts(nullptr, store, LanguageCode(language)));
    ContactDirectory directory(store);
    // Sorted by first name, Ana comes before Eva, so row 0 is Ana.
    directory.FillNameList(SortOrder::FirstName);
    ContactRecord ana = directory.ShowRecord(0);
    // Ana is edited in the window (600 becomes 611) before the second file also changes her (to
    // 601).
    ana.Phone = QStringLiteral("611");
    directory.WriteRecord(ana, false, 0);
    // Only questions asked by the second import remain, so value(0) is its summary.
    m_messages.clear();
    choose({writeFile(QStringLiteral("second.vcf"),
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nN:Ruiz;Ana;;;\r\nTEL:601\r\nEND:VCARD\r\n"
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:e\r\nN:Gil;Eva;;;\r\nTEL:701\r\nEND:VCARD\r\n")});
    QVERIFY(importContacts(nullptr, store, LanguageCode(language))); // the list must be read again
    QTEST(m_messages.value(0), "summary");
    // Ordered by Id, the rows are Ana's edit (611), Eva updated from the file (701, since only the
    // file changed her), and a new row for Ana's file version (601). Ana's is the conflict kept in
    // both versions.
    QCOMPARE(RawBook(book.path).scalar("SELECT group_concat(Phone, ' ') FROM (SELECT * FROM Data ORDER BY Id)"),
             QStringLiteral("611 701 601"));
}

void TestExchangeCommands::busyBookIsReported()
{
    TestBook book;
    ContactStore store(book.path, 50);
    RawBook other(book.path);
    // A second connection takes the write lock with BEGIN IMMEDIATE and holds it while the store
    // tries to import.
    QCOMPARE(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    choose({writeFile(QStringLiteral("two.vcf"), TwoCards)});
    QVERIFY(!importContacts(nullptr, store, English));
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(m_messages.first().startsWith(QStringLiteral("The contacts were not imported")));
    QVERIFY(m_messages.first().contains(QStringLiteral("is in use by another program")));
    // Releases the lock before the book is removed at the end of the test.
    other.exec("ROLLBACK");
}

void TestExchangeCommands::exportWritesTheChosenFormat_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("start");
    // The filter index picks the format. For filter 0 the name "out" has no suffix, and the file
    // written is out.vcf.
    QTest::newRow("vCard 4.0, suffix added") << 0 << "out"
                                             << "out.vcf" << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\n");
    QTest::newRow("vCard 3.0") << 1 << "out.vcf"
                               << "out.vcf" << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\n");
    QTest::newRow("CSV") << 2 << "out.csv"
                         << "out.csv" << QByteArray("\xEF\xBB\xBF\"First Name\"");
}

void TestExchangeCommands::exportWritesTheChosenFormat()
{
    QFETCH(int, filter);
    QFETCH(QString, name);
    QFETCH(QString, written);
    QFETCH(QByteArray, start);
    TestBook book;
    // One contact is stored directly, so the result message reports a count of 1.
    RawBook(book.path).insert(contact(QStringLiteral("Ana"), QStringLiteral("Ruiz"), QStringLiteral("600")));
    ContactStore store(book.path);
    choose({m_files.filePath(name)}, filter);
    exportContacts(nullptr, store, English);
    // Export makes exactly one request, for a file to save, offering three filters.
    QCOMPARE(m_choices, QList<int>{int(FileChoice::Save)});
    QCOMPARE(m_filters.size(), 3);
    QFile file(m_files.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Only the first bytes are compared. They are enough to tell vCard 4.0, vCard 3.0 and CSV
    // apart.
    QVERIFY(file.readAll().startsWith(start));
    QCOMPARE(
        m_messages,
        QStringList{
            QStringLiteral("Contacts exported to \"%1\": 1").arg(QDir::toNativeSeparators(m_files.filePath(written)))});
}

void TestExchangeCommands::cancelledExportWritesNoFile()
{
    TestBook book;
    {
        // RawBook is closed at the end of this block, before the store opens the same book.
        RawBook raw(book.path);
        for (int i = 0; i < 150; ++i)
            raw.insert(contact(QStringLiteral("A%1").arg(i), QStringLiteral("B")));
    }
    ContactStore store(book.path);
    const QString path = m_files.filePath(QStringLiteral("cancelled.vcf"));
    choose({path});
    // The hook returns true only for the first report, when done is 0. The next report cancels the
    // export, and no partial file may remain at the chosen path.
    setProgressHook([](qint64 done, qint64) { return done == 0; });
    exportContacts(nullptr, store, English);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(m_messages, QStringList{QStringLiteral("The export was cancelled; no file was written.")});
}

// A summary names the first ten skipped cards; when there are more, its
// detail lists every one of them.
void TestExchangeCommands::summaryListsEverySkippedCard()
{
    TestBook book;
    ContactStore store(book.path);
    auto cardsSkipping = [](int skipped) {
        QByteArray cards = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ruiz;Ana;;;\r\nEND:VCARD\r\n";
        for (int i = 0; i < skipped; ++i)
            cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n"; // nothing to keep
        return cards;
    };
    choose({writeFile(QStringLiteral("phone.vcf"), cardsSkipping(23))});
    QVERIFY(importContacts(nullptr, store, Spanish));
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(m_messages[0].contains(QStringLiteral("phone.vcf, línea 5: ")));
    const QStringList detail = m_details[0].split(u'\n');
    QCOMPARE(detail.size(), 23);
    for (int i = 0; i < 23; ++i)
        QCOMPARE(detail[i], QStringLiteral("phone.vcf, línea %1: ").arg(5 + 3 * i)
                                + exchange::skipReasonText(exchange::SkipReason::Empty, Spanish));

    // Exactly ten skipped cards: all of them fit in the summary, so the question has no detail.
    choose({writeFile(QStringLiteral("few.vcf"), cardsSkipping(10))});
    importContacts(nullptr, store, English); // Ana is in the book already
    QCOMPARE(m_details.last(), QString());   // all named in the summary itself
}

namespace {

// Runs `then` on the modal widget of type T as soon as one shows.
template <typename T>
void whenShown(std::function<void(T*)> then)
{
    // Polls every 10 ms and reschedules itself until a visible modal widget of type T is active;
    // it has no limit. The timer fires inside the modal dialog's own event loop, while the command
    // that opened the dialog is still blocked in it.
    QTimer::singleShot(10, [then] {
        if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget()); widget && widget->isVisible())
            then(widget);
        else
            whenShown<T>(then);
    });
}

} // namespace

void TestExchangeCommands::fileDialogsSpeakTheLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("exporting");
    QTest::addColumn<QStringList>("labels");   // look in, file name, files of type
    QTest::addColumn<QStringList>("buttons");  // accept, cancel
    QTest::addColumn<QStringList>("headings"); // of the file list
    QTest::addColumn<QString>("folderType");   // what a folder is, in the file list
    // In the order of the object names read below: look in, file name, files of type.
    const QStringList english = {"Look in:", "File &name:", "Files of type:"};
    const QStringList spanish = {"Ver en:", "&Nombre de fichero:", "Ficheros de tipo:"};
    const QStringList englishHeadings = {"Name", "Size", "Type", "Date Modified"};
    const QStringList spanishHeadings = {"Nombre", "Tamaño", "Tipo", "Última modificación"};
    // The int is cast to LanguageCode. The buttons are the accept and cancel buttons of the
    // dialog's button box.
    QTest::newRow("Export, English") << 1 << true << english << QStringList{"&Save", "Cancel"} << englishHeadings
                                     << "Folder";
    QTest::newRow("Export, Spanish") << 2 << true << spanish << QStringList{"&Guardar", "Cancelar"} << spanishHeadings
                                     << "Carpeta";
    QTest::newRow("Import, Spanish") << 2 << false << spanish << QStringList{"&Abrir", "Cancelar"} << spanishHeadings
                                     << "Carpeta";
}

// Qt's file dialogs, as Import... and Export... open them, in the language
// the program is in.
void TestExchangeCommands::fileDialogsSpeakTheLanguage()
{
    QFETCH(int, language);
    QFETCH(bool, exporting);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, headings);
    QFETCH(QString, folderType);
    // Switches Qt's own translations, which the real QFileDialog uses. cleanup switches back to
    // English.
    useQtLanguage(LanguageCode(language));
    // A subfolder gives the file list at least one folder row, whose Type column shows the
    // translated word for folder.
    QVERIFY(QDir(m_files.path()).mkpath(QStringLiteral("sub")));
    TestBook book;
    // No file dialog hook is set here, so the commands open Qt's real QFileDialog.
    ContactStore store(book.path);

    QStringList shownLabels, shownButtons, shownHeadings;
    QString shownType;
    // Runs inside the dialog's event loop. The dialog is pointed at the temporary folder so that
    // `sub` appears in its list.
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        dialog->setDirectory(m_files.path());
        // These are the object names of the widgets inside Qt's own file dialog. findChild finds
        // them by these names.
        for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
            shownLabels << dialog->findChild<QLabel*>(QLatin1String(name))->text();
        auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        for (QAbstractButton* button : box->buttons())
            shownButtons << button->text();
        auto* files = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        // The first four header columns give the name, size, type and modification date headings.
        for (int column = 0; column < 4; ++column)
            shownHeadings << files->model()->headerData(column, Qt::Horizontal).toString();
        // The folder's kind is checked below; a dialog that never lists it leaves it empty.
        (void)QTest::qWaitFor([&] {
            const QAbstractItemModel* model = files->model();
            for (int row = 0; row < model->rowCount(files->rootIndex()); ++row)
                if (model->index(row, 0, files->rootIndex()).data().toString() == QLatin1String("sub"))
                    shownType = model->index(row, 2, files->rootIndex()).data().toString();
            return !shownType.isEmpty();
        });
        // Closes the dialog as a cancel. Import then returns false, and neither command asks
        // anything.
        dialog->reject();
    });
    if (exporting)
        exportContacts(nullptr, store, LanguageCode(language));
    else
        QVERIFY(!importContacts(nullptr, store, LanguageCode(language)));

    QCOMPARE(shownLabels, labels);
    // Both lists are sorted because the order of a button box depends on the platform's layout.
    shownButtons.sort();
    buttons.sort();
    QCOMPARE(shownButtons, buttons);
    QCOMPARE(shownHeadings, headings);
    QCOMPARE(shownType, folderType);
    QVERIFY(m_messages.isEmpty());
}

void TestExchangeCommands::exportAsksAboutTheRealName_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("buttons");
    const QString english = QStringLiteral("agenda.vcf already exists.\nDo you want to replace it?");
    const QString spanish = QStringLiteral("El fichero agenda.vcf ya existe.\n¿Desea reemplazarlo?");
    // The question and the button texts come from Qt's own overwrite question, in the language set
    // with useQtLanguage.
    QTest::newRow("English, replaced") << 1 << true << english << QStringList{"&No", "&Yes"};
    QTest::newRow("English, kept") << 1 << false << english << QStringList{"&No", "&Yes"};
    QTest::newRow("Spanish, replaced") << 2 << true << spanish << QStringList{"&No", "&Sí"};
    QTest::newRow("Spanish, kept") << 2 << false << spanish << QStringList{"&No", "&Sí"};
}

// A name typed without an extension is the file the export writes with its
// format's extension: the dialog asks about that file before it is replaced,
// in the program's language, and No leaves it as it was.
void TestExchangeCommands::exportAsksAboutTheRealName()
{
    QFETCH(int, language);
    QFETCH(bool, replace);
    QFETCH(QString, question);
    QFETCH(QStringList, buttons);
    useQtLanguage(LanguageCode(language));
    // The earlier contents of agenda.vcf. When the answer is No, the file must still hold exactly
    // these bytes.
    const QByteArray kept = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Kept\r\nEND:VCARD\r\n";
    const QString existing = writeFile(QStringLiteral("agenda.vcf"), kept);
    TestBook book;
    RawBook(book.path).insert(contact(QStringLiteral("Ana"), QStringLiteral("Ruiz")));
    ContactStore store(book.path);

    QString asked;
    QStringList shownButtons;
    bool dialogStayed = false;
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        dialog->setDirectory(m_files.path());
        // The name is typed without an extension. The overwrite question must name agenda.vcf, the
        // file that would be replaced.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("agenda"));
        // Set up before accept is called, because the message box appears inside that call and
        // runs its own event loop.
        whenShown<QMessageBox>([&](QMessageBox* box) {
            asked = box->text();
            for (QAbstractButton* button : box->buttons())
                shownButtons << button->text();
            // Clicks Yes or No by role, so the click works whatever the language of the button
            // texts.
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == (replace ? QMessageBox::YesRole : QMessageBox::NoRole))
                    button->click();
        });
        // accept returns only after the overwrite question has been answered. With No, the dialog
        // stays open.
        QMetaObject::invokeMethod(dialog, "accept");
        dialogStayed = dialog->isVisible();
        // Closing the dialog still open after No makes the export see a cancel, so nothing is
        // written or reported.
        if (dialogStayed)
            dialog->reject();
    });
    exportContacts(nullptr, store, LanguageCode(language));

    QCOMPARE(asked, question);
    shownButtons.sort();
    QCOMPARE(shownButtons, buttons);
    QCOMPARE(dialogStayed, !replace);
    QFile file(existing);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray now = file.readAll();
    if (replace) {
        QVERIFY(now.contains("FN:Ana Ruiz"));
        QCOMPARE(m_messages.size(), 1); // the export's result
    } else {
        QCOMPARE(now, kept);
        QVERIFY(m_messages.isEmpty());
    }
    // Only agenda.vcf is in the folder, so nothing was written under the bare name "agenda".
    QCOMPARE(QDir(m_files.path()).entryList({QStringLiteral("agenda*")}), QStringList{"agenda.vcf"});
}

void TestExchangeCommands::exportAsksWhenTheNameLacksItsExtension_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("question");
    QTest::newRow("English, Yes") << 1 << int(Answer::Yes) << "kept.vcf already exists.\nDo you want to replace it?";
    // Each row's answer is given to the program's own Confirm question, through the ask hook.
    QTest::newRow("Spanish, No") << 2 << int(Answer::No) << "El archivo kept.vcf ya existe.\n¿Desea reemplazarlo?";
}

// A file dialog that names the file without its extension (a desktop's own
// dialog may) asked about another file: the program asks about the one it
// writes.
void TestExchangeCommands::exportAsksWhenTheNameLacksItsExtension()
{
    QFETCH(int, language);
    QFETCH(int, answer);
    QFETCH(QString, question);
    const QByteArray kept = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Kept\r\nEND:VCARD\r\n";
    const QString existing = writeFile(QStringLiteral("kept.vcf"), kept);
    TestBook book;
    RawBook(book.path).insert(contact(QStringLiteral("Ana"), QStringLiteral("Ruiz")));
    ContactStore store(book.path);
    m_confirm = Answer(answer);
    // The hook returns a name without its extension, as a desktop's own dialog may. The program
    // must then ask about kept.vcf itself.
    choose({m_files.filePath(QStringLiteral("kept"))});
    exportContacts(nullptr, store, LanguageCode(language));
    QCOMPARE(m_messages.value(0), question);
    // The question is the program's own, styled Confirm, so the ask hook returns m_confirm as the
    // answer.
    QCOMPARE(m_styles.value(0), MessageStyle::Confirm);
    QFile file(existing);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Yes replaces kept.vcf. No leaves it byte for byte as written above.
    QCOMPARE(file.readAll() == kept, answer == int(Answer::No));
    // With Yes, the export also reports its result, giving two questions in all. With No, the
    // confirmation is the only one.
    QCOMPARE(m_messages.size(), answer == int(Answer::No) ? 1 : 2); // then the export's result
}

// Creates the QApplication that the real dialogs need, then runs each private slot, with init and
// cleanup around every test function.
QTEST_MAIN(TestExchangeCommands)
#include "tst_exchangecommands.moc"
