#include "contacts/storeerror.h"
#include "language/captions.h"
#include "ui/aboutbox.h"
#include "ui/applylanguage.h"
#include "ui/mainwindow.h"
#include "ui/toolkit.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace ferncard;

class TestCaptions : public QObject
{
    Q_OBJECT

private slots:
    void everyControlExists();
    void applyingLanguageChangesCaptionsOnly_data();
    void applyingLanguageChangesCaptionsOnly();
    void otherCodesChangeNothing();
    void addressLabelShowsOneAmpersand_data();
    void addressLabelShowsOneAmpersand();
    void messages_data();
    void messages();
    void lineBreaksAreNewlines();
    void storeRefusals_data();
    void storeRefusals();
    void qtWordsFollowLanguage_data();
    void qtWordsFollowLanguage();
};

namespace {

// The caption a control shows, whatever kind of control it is.
QString shownCaption(QObject* control)
{
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text();
    if (auto* menu = qobject_cast<QMenu*>(control))
        return menu->title();
    if (auto* action = qobject_cast<QAction*>(control))
        return action->text();
    return qobject_cast<QWidget*>(control)->windowTitle();
}

QObject* find(QWidget* window, const char* name)
{
    return window->objectName() == QLatin1String(name) ? window : window->findChild<QObject*>(QLatin1String(name));
}

// Everything ApplyLanguage must leave alone, as one comparable text.
QString stateOf(ui::MainWindow& window)
{
    QStringList state;
    for (QWidget* widget : window.findChildren<QWidget*>())
        state << widget->objectName() + QString::number(widget->isEnabled()) + QString::number(widget->isVisible());
    for (QAction* action : window.findChildren<QAction*>())
        state << action->objectName() + QString::number(action->isChecked()) + QString::number(action->isEnabled());
    for (QLineEdit* edit : window.findChildren<QLineEdit*>())
        state << edit->text();
    state << QString::number(window.aboutBox()->isVisible());
    return state.join(QLatin1Char('|'));
}

} // namespace

void TestCaptions::everyControlExists()
{
    ui::MainWindow window;
    for (const Caption& caption : MainWindowCaptions())
        QVERIFY2(find(&window, caption.control), caption.control);
    for (const Caption& caption : AboutBoxCaptions())
        QVERIFY2(find(window.aboutBox(), caption.control), caption.control);
    for (const Caption& name : MainWindowAccessibleNames())
        QVERIFY2(qobject_cast<QWidget*>(find(&window, name.control)), name.control);
    for (const Caption& name : AboutBoxAccessibleNames())
        QVERIFY2(qobject_cast<QWidget*>(find(window.aboutBox(), name.control)), name.control);
}

void TestCaptions::applyingLanguageChangesCaptionsOnly_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("Spanish then English") << 2 << 1;
    QTest::newRow("English then Spanish") << 1 << 2;
}

void TestCaptions::applyingLanguageChangesCaptionsOnly()
{
    QFETCH(int, first);
    QFETCH(int, second);
    ui::MainWindow window;
    window.show();
    window.findChild<QLineEdit*>(QStringLiteral("Phone"))->setText(QStringLiteral("555"));
    window.findChild<QAction*>(QStringLiteral("Spanish"))->setChecked(true);
    const QString before = stateOf(window);

    ui::ApplyLanguage(LanguageCode(first), &window, window.aboutBox());
    ui::ApplyLanguage(LanguageCode(second), &window, window.aboutBox());

    for (const Caption& caption : MainWindowCaptions()) {
        QObject* control = find(&window, caption.control);
        const QString expected = caption.text(LanguageCode(second));
        const QString shown = shownCaption(control);
        QVERIFY2(shown == expected || shown == ui::plainCaption(expected), caption.control);
    }
    QCOMPARE(window.aboutBox()->windowTitle(), AboutBoxCaptions()[0].text(LanguageCode(second)));
    QCOMPARE(stateOf(window), before);
}

void TestCaptions::otherCodesChangeNothing()
{
    ui::MainWindow window;
    ui::ApplyLanguage(Spanish, &window, nullptr);
    const QString before = find(&window, "NewRec")->property("text").toString();
    for (const LanguageCode code : {LanguageCode(0), LanguageCode(3), LanguageCode(-1)})
        ui::ApplyLanguage(code, &window, nullptr);
    QCOMPARE(find(&window, "NewRec")->property("text").toString(), before);
    QCOMPARE(before, QStringLiteral("&Nuevo"));
}

void TestCaptions::addressLabelShowsOneAmpersand_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("shown");
    QTest::newRow("English") << 1 << "Address & Notes";
    QTest::newRow("Spanish") << 2 << "Dirección & Apuntes";
}

// The label names its box for a screen reader (it is the box's buddy), yet
// looks exactly as a plain label with one "&" would, and has no access key.
void TestCaptions::addressLabelShowsOneAmpersand()
{
    QFETCH(int, code);
    QFETCH(QString, shown);
    ui::MainWindow window;
    ui::ApplyLanguage(LanguageCode(code), &window, nullptr);
    auto* label = window.findChild<QLabel*>(QStringLiteral("AD"));
    QCOMPARE(label->buddy(), window.findChild<QWidget*>(QStringLiteral("Address")));
    QCOMPARE(QKeySequence::mnemonic(label->text()), QKeySequence()); // no access key
    QLabel plain(shown, label->parentWidget());
    plain.setGeometry(label->geometry());
    plain.setFont(label->font());
    plain.setAlignment(label->alignment());
    QCOMPARE(label->grab().toImage(), plain.grab().toImage());
}

void TestCaptions::messages_data()
{
    QTest::addColumn<int>("message");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    const int noName = int(Message::NoNameQuestion);
    QTest::newRow("no name, English") << noName << 1 << "You didn't specify a First Name and Last Name.\nSave anyway?";
    QTest::newRow("no name, Spanish") << noName << 2
                                      << "No especifico ni un Nombre ni un Apellido.\n¿Guardar de todos modos?";
    QTest::newRow("empty, Spanish") << int(Message::EmptyRecord) << 2 << "¡No puede guardar un registro vacio!";
    QTest::newRow("cancel, Spanish") << int(Message::CancelQuestion) << 2 << "¿Cancelar operación?";
    QTest::newRow("delete, English") << int(Message::DeleteQuestion) << 1 << "Delete this record?";
    QTest::newRow("unknown language reads English") << int(Message::DeleteQuestion) << 0 << "Delete this record?";
}

void TestCaptions::messages()
{
    QFETCH(int, message);
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(MessageText(Message(message), LanguageCode(code)), text);
}

// A message box breaks its lines at "\n"; a "\r" would show as a stray mark.
void TestCaptions::lineBreaksAreNewlines()
{
    for (const LanguageCode code : {English, Spanish})
        for (int message = int(Message::DeleteQuestion); message <= int(Message::HideDetails); ++message)
            QVERIFY2(!MessageText(Message(message), code).contains(QLatin1Char('\r')),
                     qPrintable(MessageText(Message(message), code)));
}

// Each kind of refusal the store tells apart has its own few words in each
// language, with no engine text or path in them; those go to the detail.
void TestCaptions::storeRefusals_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("English") << 1;
    QTest::newRow("Spanish") << 2;
}

void TestCaptions::storeRefusals()
{
    QFETCH(int, code);
    const QString path = QStringLiteral("/home/ana/Ferncard/fernbook.mdb");
    const QString engineWords = QStringLiteral("attempt to write a readonly database");
    QStringList texts;
    for (StoreFailure kind :
         {StoreFailure::Missing, StoreFailure::NotABook, StoreFailure::OldEngine, StoreFailure::WrongShape,
          StoreFailure::Damaged, StoreFailure::ReadOnly, StoreFailure::Busy, StoreFailure::DiskFull,
          StoreFailure::DiskError, StoreFailure::NoCurrentRecord, StoreFailure::RecordGone, StoreFailure::Other}) {
        const StoreError error(kind, engineWords, path);
        const QString text = StoreErrorText(error, LanguageCode(code));
        QVERIFY(!text.isEmpty());
        QVERIFY2(!text.contains(path) && !text.contains(engineWords), qPrintable(text));
        QCOMPARE(text, StoreErrorText(error, LanguageCode(code)).trimmed());
        QCOMPARE(StoreErrorDetail(error), path + QStringLiteral("\n\n") + engineWords);
        texts << text;
    }
    texts.removeDuplicates();
    QCOMPARE(texts.size(), 12);
    if (code == Spanish) // not one English text left
        for (const QString& text : texts)
            QVERIFY2(!text.contains(QLatin1String("contact book")), qPrintable(text));
}

// Qt's own words (its file dialogs, its standard buttons) switch with the
// language as the program's do: Spanish from Qt's catalogue, English with no
// translation at all.
void TestCaptions::qtWordsFollowLanguage_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("spanish");
    QTest::newRow("file dialog") << QByteArray("QFileDialog") << QByteArray("Look in:") << "Ver en:";
    QTest::newRow("replace question") << QByteArray("QFileDialog")
                                      << QByteArray("%1 already exists.\nDo you want to replace it?")
                                      << "El fichero %1 ya existe.\n¿Desea reemplazarlo?";
    QTest::newRow("standard button") << QByteArray("QPlatformTheme") << QByteArray("&Yes") << "&Sí";
    QTest::newRow("column heading") << QByteArray("QFileSystemModel") << QByteArray("Date Modified")
                                    << "Última modificación";
    // Qt 6 asks in a context of its own that the catalogue lacks.
    QTest::newRow("type of a folder") << QByteArray("QAbstractFileIconProvider") << QByteArray("Folder") << "Carpeta";
    QTest::newRow("type of a file") << QByteArray("QAbstractFileIconProvider") << QByteArray("%1 File") << "Archivo %1";
    // The program's own words where it has them.
    QTest::newRow("detail button") << QByteArray("QMessageBox") << QByteArray("Show Details...")
                                   << MessageText(Message::ShowDetails, Spanish);
}

void TestCaptions::qtWordsFollowLanguage()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);
    QFETCH(QString, spanish);
    QVERIFY2(QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_es.qm")),
             "Qt's Spanish catalogue is missing: scripts/install-deps installs qt6-translations-l10n");
    ui::MainWindow window;
    auto translated = [&] { return QCoreApplication::translate(context.constData(), source.constData()); };
    ui::ApplyLanguage(English, &window, nullptr);
    QCOMPARE(translated(), QString::fromUtf8(source));
    ui::ApplyLanguage(Spanish, &window, nullptr);
    QCOMPARE(translated(), spanish);
    ui::ApplyLanguage(Spanish, &window, nullptr); // applied again: still one translation, the same
    QCOMPARE(translated(), spanish);
    ui::ApplyLanguage(English, &window, nullptr);
    QCOMPARE(translated(), QString::fromUtf8(source));
    ui::ApplyLanguage(LanguageCode(3), &window, nullptr);
    QCOMPARE(translated(), QString::fromUtf8(source));
}

QTEST_MAIN(TestCaptions)
#include "tst_captions.moc"
