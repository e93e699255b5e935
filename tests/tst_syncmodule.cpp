// File > Synchronize... through the real module, loaded as the program loads
// it (this test program sits beside the module, as the program does), in one
// process with the window: the module's message boxes are the program's own.
// The test's hook answers them, and a real box reads its buttons in the
// window's language, because the module uses the program's libraries instead
// of copies of its own.

#include "windowfixture.h"

#include "contacts/storeerror.h"
#include "language/captions.h"

#include <QAbstractButton>
#include <QAction>
#include <QMessageBox>
#include <QTimer>

using namespace ferncard;

namespace {

// A book whose sync state cannot be read: tables of those names, but not
// the program's, so the module's first read of them is refused.
void breakSyncState(const QString& path)
{
    QCOMPARE(RawBook(path).exec("CREATE TABLE SyncAccount (Id INTEGER PRIMARY KEY);"
                                "CREATE TABLE SyncItems (ContactId INTEGER PRIMARY KEY)"),
             SQLITE_OK);
}

// Whatever modal window opens while this lives is looked at (`look`) and
// closed, so that a box nobody was meant to see cannot hang the test.
class ModalWatch
{
public:
    explicit ModalWatch(std::function<void(QWidget*)> look)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, look] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            ++seen;
            look(modal);
            modal->close();
        });
        m_timer.start(20);
    }
    int seen = 0;

private:
    QTimer m_timer;
};

} // namespace

class TestSyncModule : public QObject
{
    Q_OBJECT

private slots:
    void messagesGoThroughTheProgramsHook_data();
    void messagesGoThroughTheProgramsHook();
    void messageBoxReadsTheWindowsLanguage();
};

void TestSyncModule::messagesGoThroughTheProgramsHook_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("English") << int(English);
    QTest::newRow("Spanish") << int(Spanish);
}

void TestSyncModule::messagesGoThroughTheProgramsHook()
{
    QFETCH(int, code);
    WindowFixture fixture{LanguageCode(code)};
    breakSyncState(fixture.book.path);
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    const ModalWatch watch([](QWidget*) {});

    named<QAction>(&window, "Synchronize")->trigger();

    QCOMPARE(watch.seen, 0); // no box of the module's own
    QCOMPARE(fixture.asked.size(), std::size_t(1));
    QCOMPARE(fixture.asked[0].style, ui::MessageStyle::Warning);
    QCOMPARE(fixture.asked[0].text, StoreErrorText(StoreError(StoreFailure::Other, {}, {}), LanguageCode(code)));
    QVERIFY2(fixture.asked[0].detail.startsWith(fixture.book.path), qPrintable(fixture.asked[0].detail));
}

void TestSyncModule::messageBoxReadsTheWindowsLanguage()
{
    WindowFixture fixture{Spanish};
    breakSyncState(fixture.book.path);
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    ui::setAskHook({}); // the real message box
    QStringList buttons;
    const ModalWatch watch([&buttons](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            for (const QAbstractButton* button : box->buttons())
                buttons << button->text();
    });

    named<QAction>(&window, "Synchronize")->trigger();

    QCOMPARE(watch.seen, 1);
    buttons.sort();
    QCOMPARE(buttons,
             QStringList({MessageText(Message::ShowDetails, Spanish), MessageText(Message::ButtonOk, Spanish)}));
}

QTEST_MAIN(TestSyncModule)
#include "tst_syncmodule.moc"
