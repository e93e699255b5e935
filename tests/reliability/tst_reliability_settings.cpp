// Settings the program cannot use, met through the windows: the first-run
// Language Setup dialog must show, its OK must show the main window in the
// chosen language, and when the choice cannot be stored the user is told, in
// that language, that it will not be remembered. The same holds for the
// language menu afterwards. (Reading the setting itself is covered by
// tst_languagesetting.)

#include "harness.h"

#include "language/captions.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace ferncard;

namespace {

enum class Setup { GarbageLines, OtherNumber, FolderIsFile, FileIsFolder };

QString captionOf(const char* control, LanguageCode code)
{
    for (const Caption& caption : MainWindowCaptions())
        if (qstrcmp(caption.control, control) == 0)
            return caption.text(code);
    return {};
}

} // namespace

class TestBadSettings : public QObject
{
    Q_OBJECT

private slots:
    void firstRun_data();
    void firstRun();
    void cleanupTestCase();

private:
    int m_tried = 0;
    int m_shown = 0;
};

void TestBadSettings::firstRun_data()
{
    QTest::addColumn<int>("setup");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<bool>("remembered");
    QTest::newRow("garbage lines, English chosen") << int(Setup::GarbageLines) << 1 << true;
    QTest::newRow("a language number other than 1 or 2, Spanish chosen") << int(Setup::OtherNumber) << 2 << true;
    QTest::newRow("a file where the settings folder belongs, Spanish chosen") << int(Setup::FolderIsFile) << 2 << false;
    QTest::newRow("a folder where the settings file belongs, English chosen") << int(Setup::FileIsFolder) << 1 << false;
}

void TestBadSettings::firstRun()
{
    QFETCH(int, setup);
    QFETCH(int, chosen);
    QFETCH(bool, remembered);
    ++m_tried;
    const auto code = LanguageCode(chosen);
    const auto other = code == English ? Spanish : English;

    QByteArray content;
    if (Setup(setup) == Setup::GarbageLines)
        content = QByteArray("\x01\x02 garbage\n=\n[[[\n[Config]\nLanguage=English\nLanguage\n");
    else if (Setup(setup) == Setup::OtherNumber)
        content = QByteArray("[Config]\nLanguage=3\n");
    SettingsFolder settings(content);
    const QString blocker =
        Setup(setup) == Setup::FolderIsFile ? settings.path() + QStringLiteral("/Ferncard") : settings.filePath();
    if (Setup(setup) == Setup::FolderIsFile) {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a folder\n");
    } else if (Setup(setup) == Setup::FileIsFolder) {
        QVERIFY(QDir().mkpath(blocker));
    }
    const QByteArray blockerDigest = fileDigest(blocker);

    TestBook book;
    RawBook(book.path).insert(contact(QStringLiteral("Ana"), QStringLiteral("Ruiz")));
    CurrentLanguage = 0;
    MessageRecorder recorder;
    ui::MainWindow window;
    QVERIFY(window.Load(book.dir.path()));

    QWidget* dialog = window.findChild<QWidget*>(QStringLiteral("Form2"));
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!window.isVisible());
    if (code == Spanish)
        named<QRadioButton>(dialog, "Option2")->setChecked(true);
    named<QPushButton>(dialog, "Command1")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(window.isVisible());
    QVERIFY(!window.findChild<QWidget*>(QStringLiteral("Form2")));
    QCOMPARE(recorder.endings, 0);
    QCOMPARE(CurrentLanguage, code);
    QCOMPARE(named<QPushButton>(&window, "NewRec")->text(), captionOf("NewRec", code));
    QCOMPARE(listed(&window), QStringList{QStringLiteral("Ana Ruiz")});
    QStringList expected;
    if (!remembered)
        expected << MessageText(Message::LanguageNotStored, code);
    QCOMPARE(recorder.messages(), expected);
    QCOMPARE(ReadStoredLanguage().value_or(0), remembered ? code : 0);

    // The language menu afterwards: the same promise, in the new language.
    other == Spanish ? window.SpanishClick() : window.EnglishClick();
    if (!remembered)
        expected << MessageText(Message::LanguageNotStored, other);
    QCOMPARE(recorder.messages(), expected);
    QCOMPARE(CurrentLanguage, other);
    QCOMPARE(named<QPushButton>(&window, "NewRec")->text(), captionOf("NewRec", other));
    QCOMPARE(ReadStoredLanguage().value_or(0), remembered ? other : 0);
    if (!remembered) {
        QCOMPARE(fileDigest(blocker), blockerDigest);
        QCOMPARE(QFileInfo(blocker).isDir(), Setup(setup) == Setup::FileIsFolder);
    }
    ++m_shown;
}

void TestBadSettings::cleanupTestCase()
{
    qInfo("unusable settings tried at first run: %d, main window shown in the chosen language "
          "with the right message: %d",
          m_tried, m_shown);
}

QTEST_MAIN(TestBadSettings)
#include "tst_reliability_settings.moc"
