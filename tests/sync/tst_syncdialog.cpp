// The window's side of synchronization, on the offscreen platform: the
// account dialog the first time, a kept password later, the progress dialog's
// Cancel, the summary in the user's language, the desktop's secret store
// missing, and the main window kept from input while the store is asked. Dialogs are answered as they open; message
// boxes through the toolkit's hook. Each case runs against both servers.

#include "syncfixture.h"

#include "language/languagesetting.h"
#include "language/synctexts.h"
#include "sync/passwordstore.h"
#include "ui/mainwindow.h"
#include "ui/syncdialog.h"
#include "ui/toolkit.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

using namespace ferncard;
using namespace ferncard::sync;

namespace {

// Passwords kept in memory, standing in for the desktop's secret store.
struct MemoryPasswords : PasswordStore {
    QMap<QString, QString> kept;
    int reads = 0;

    std::optional<QString> read(const QString& key) override
    {
        ++reads;
        return kept.contains(key) ? std::optional<QString>(kept.value(key)) : std::nullopt;
    }
    bool write(const QString& key, const QString& password) override
    {
        kept.insert(key, password);
        return true;
    }
    void forget(const QString& key) override { kept.remove(key); }
};

// Passwords in memory, read as the desktop's secret store answers: in an
// event loop of its own, while which `whileAsked` runs.
struct WaitingPasswords : MemoryPasswords {
    std::function<void()> whileAsked;

    std::optional<QString> read(const QString& key) override
    {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            whileAsked();
            loop.quit();
        });
        loop.exec();
        return MemoryPasswords::read(key);
    }
};

// Runs `act` on the modal window called `name` as soon as it is shown.
void whenShown(const char* name, std::function<void(QWidget*)> act)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, name, act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != QLatin1String(name))
            return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start(5);
}

void fillAccount(QWidget* dialog, const QString& server, const QString& user, const QString& password)
{
    dialog->findChild<QLineEdit*>("SyncServer")->setText(server);
    dialog->findChild<QLineEdit*>("SyncUser")->setText(user);
    dialog->findChild<QLineEdit*>("SyncPassword")->setText(password);
    dialog->findChild<QPushButton*>("SyncOk")->click();
}

} // namespace

class TestSyncDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void firstSyncAsksForTheAccount();
    void laterSyncUsesTheKeptPassword();
    void refusedPasswordIsForgotten();
    void cancelDuringSync();
    void choosingAmongAddressBooks();
    void accountDialogNeedsAddressAndUser();
    void accountDialogInSpanish();
    void noSecretStoreKeepsNothing();
    void windowTakesNoInputWhileTheStoreIsAsked();

private:
    DavServer& server();
    // The first sync of `store`, its account typed into the dialog.
    bool firstSync(ContactStore& store, const SyncCollection& collection, PasswordStore& passwords, LanguageCode code);

    ServerPair m_servers;
    QStringList m_messages;
    QList<ui::MessageStyle> m_styles;
};

void TestSyncDialog::initTestCase_data()
{
    ServerPair::addRows();
}

void TestSyncDialog::initTestCase()
{
    QVERIFY2(m_servers.start(), qPrintable(m_servers.error()));
}

void TestSyncDialog::init()
{
    m_messages.clear();
    m_styles.clear();
    ui::setAskHook([this](const ui::Question& question) {
        m_messages << question.text;
        m_styles << question.style;
        return ui::Answer::Ok;
    });
}

void TestSyncDialog::cleanup()
{
    ui::setAskHook({});
}

void TestSyncDialog::cleanupTestCase()
{
    m_servers.stop();
}

DavServer& TestSyncDialog::server()
{
    return m_servers.current();
}

bool TestSyncDialog::firstSync(ContactStore& store, const SyncCollection& collection, PasswordStore& passwords,
                               LanguageCode code)
{
    whenShown("SyncAccount", [&](QWidget* dialog) {
        QVERIFY(!dialog->findChild<QLineEdit*>("SyncServer")->isReadOnly());
        fillAccount(dialog, collection.url.toString(), server().user(), server().password());
    });
    return ui::synchronize(nullptr, store, code, passwords);
}

void TestSyncDialog::firstSyncAsksForTheAccount()
{
    SyncBook book;
    book.add(person("Ana", "Ruiz", "600"));
    SyncCollection collection(server());
    MemoryPasswords passwords;
    ContactStore store(book.book.path);

    QVERIFY(!firstSync(store, collection, passwords, English)); // only the server gained a card
    QCOMPARE(collection.rows(), QStringList{"Ana|Ruiz|600|||"});
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().startsWith(QStringLiteral("Synchronized with %1.\n").arg(serverName(collection.url))),
             qPrintable(m_messages.first()));
    QVERIFY(m_messages.first().contains(QLatin1String("On the server: 1 added, 0 changed, 0 deleted.")));
    QCOMPARE(m_styles.value(0), ui::MessageStyle::Information); // a report, not a warning
    // The password that worked is kept (here: in memory) for the bound book.
    QCOMPARE(passwords.kept.value(passwordKey(server().user(), collection.url.toString())), server().password());
}

void TestSyncDialog::laterSyncUsesTheKeptPassword()
{
    SyncBook book;
    SyncCollection collection(server());
    MemoryPasswords passwords;
    ContactStore store(book.book.path);
    firstSync(store, collection, passwords, Spanish);
    collection.put("eva.vcf", otherClientCard("eva", "Eva", "Gil"));

    // No dialog asks anything now: a dialog would wait for an answer forever.
    m_messages.clear();
    const bool changed = ui::synchronize(nullptr, store, Spanish, passwords);
    QVERIFY(changed);
    QCOMPARE(book.rows(), QStringList{"Eva|Gil||||"});
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(QStringLiteral("En este equipo: 1 añadido(s), 0 cambiado(s), 0 borrado(s).")),
             qPrintable(m_messages.first()));
    QCOMPARE(passwords.reads, 1); // the first sync had no bound book to look up
}

void TestSyncDialog::refusedPasswordIsForgotten()
{
    if (!server().hasAccounts())
        QSKIP("this server has no accounts");
    SyncBook book;
    SyncCollection collection(server());
    MemoryPasswords passwords;
    ContactStore store(book.book.path);
    firstSync(store, collection, passwords, English);
    const QString key = passwordKey(server().user(), collection.url.toString());
    passwords.kept[key] = QStringLiteral("changed on the server meanwhile");

    m_messages.clear();
    QVERIFY(!ui::synchronize(nullptr, store, English, passwords));
    QCOMPARE(m_messages, QStringList{QStringLiteral("%1 refused the user name or password.\n"
                                                    "This happened while asking the server what changed.")
                                         .arg(serverName(collection.url))});
    QVERIFY(!passwords.kept.contains(key));

    // Next time the dialog asks for the password alone.
    whenShown("SyncAccount", [&](QWidget* dialog) {
        QVERIFY(dialog->findChild<QLineEdit*>("SyncServer")->isReadOnly());
        QVERIFY(dialog->findChild<QLineEdit*>("SyncUser")->isReadOnly());
        QCOMPARE(dialog->findChild<QLineEdit*>("SyncUser")->text(), server().user());
        QCOMPARE(QApplication::focusWidget(), dialog->findChild<QLineEdit*>("SyncPassword"));
        dialog->findChild<QLineEdit*>("SyncPassword")->setText(server().password());
        dialog->findChild<QPushButton*>("SyncOk")->click();
    });
    ui::synchronize(nullptr, store, English, passwords);
    QCOMPARE(passwords.kept.value(key), server().password());
}

void TestSyncDialog::cancelDuringSync()
{
    SyncBook book;
    for (int i = 0; i < 5; ++i)
        book.add(person(QStringLiteral("P%1").arg(i), "Test"));
    SyncCollection collection(server());
    MemoryPasswords passwords;
    passwords.kept[passwordKey(server().user(), collection.url.toString())] = server().password();
    // Bind the book without sending anything yet.
    {
        ContactStore store(book.book.path);
        SyncState state(store.connection());
        state.setAccount({collection.url.toString(), server().user(), collection.url.toString(), {}});
    }
    ContactStore store(book.book.path);
    whenShown("SyncProgress", [](QWidget* dialog) { dialog->findChild<QPushButton*>()->click(); });
    QVERIFY(!ui::synchronize(nullptr, store, English, passwords));
    QCOMPARE(m_messages, QStringList{SyncTextFor(SyncText::Cancelled, English)});

    m_messages.clear();
    ui::synchronize(nullptr, store, English, passwords);
    QCOMPARE(collection.rows().size(), 5);
    QVERIFY(m_messages.first().contains(QLatin1String("On the server: 5 added")));
}

void TestSyncDialog::choosingAmongAddressBooks()
{
    SyncCollection first(server());
    SyncCollection second(server());
    second.put("eva.vcf", otherClientCard("eva", "Eva", "Gil"));
    SyncBook book;
    MemoryPasswords passwords;
    ContactStore store(book.book.path);
    whenShown("SyncAccount", [&](QWidget* dialog) {
        fillAccount(dialog, server().root().toString(), server().user(), server().password());
        whenShown("SyncChooseAddressBook", [&](QWidget* choice) {
            auto* list = choice->findChild<QComboBox*>("SyncAddressBooks");
            const int index = list->findText(second.url.toString(), Qt::MatchContains);
            QVERIFY(index >= 0);
            list->setCurrentIndex(index);
            choice->findChild<QPushButton*>("SyncOk")->click();
        });
    });
    QVERIFY(ui::synchronize(nullptr, store, English, passwords));
    QCOMPARE(book.rows(), QStringList{"Eva|Gil||||"});
    QCOMPARE(SyncEngine::boundAccount(store)->collection, second.url.toString());
}

void TestSyncDialog::accountDialogNeedsAddressAndUser()
{
    ui::SyncAccountDialog dialog(nullptr, English, {}, {}, false);
    dialog.show();
    auto* problem = dialog.findChild<QLabel*>("SyncProblem");
    dialog.findChild<QPushButton*>("SyncOk")->click();
    QVERIFY(dialog.isVisible());
    QVERIFY(!problem->isHidden());
    QCOMPARE(problem->text(), SyncTextFor(SyncText::EmptyField, English));
    dialog.findChild<QLineEdit*>("SyncServer")->setText(QStringLiteral("  dav.example.com  "));
    dialog.findChild<QPushButton*>("SyncOk")->click();
    QVERIFY(dialog.isVisible());
    dialog.findChild<QLineEdit*>("SyncUser")->setText(QStringLiteral("ana"));
    dialog.findChild<QPushButton*>("SyncOk")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.server(), QStringLiteral("dav.example.com"));
    QCOMPARE(dialog.findChild<QLineEdit*>("SyncPassword")->echoMode(), QLineEdit::Password);
}

void TestSyncDialog::accountDialogInSpanish()
{
    ui::SyncAccountDialog dialog(nullptr, Spanish, {}, {}, false);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Sincronizar"));
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        labels << label->text();
    QVERIFY(labels.contains(QStringLiteral("&Dirección del servidor:")));
    QVERIFY(labels.contains(QStringLiteral("&Usuario:")));
    QVERIFY(labels.contains(QStringLiteral("&Contraseña:")));
    QCOMPARE(dialog.findChild<QPushButton*>("SyncOk")->text(), QStringLiteral("Aceptar"));
    QCOMPARE(dialog.findChild<QPushButton*>("SyncCancel")->text(), QStringLiteral("Cancelar"));
}

void TestSyncDialog::noSecretStoreKeepsNothing()
{
    QFETCH_GLOBAL(int, kind);
    if (DavKind(kind) != DavKind::Radicale)
        QSKIP("needs no server; once is enough");
    // No session bus and no display to start one: no secret store at all.
    // Nothing may be kept then, and above all not in a file instead.
    QTemporaryDir config;
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray home = qgetenv("XDG_CONFIG_HOME");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    KeychainPasswordStore passwords;
    const bool written = passwords.write(QStringLiteral("ana@https://dav.example.com/"), QStringLiteral("secret"));
    const std::optional<QString> read = passwords.read(QStringLiteral("ana@https://dav.example.com/"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    qputenv("DISPLAY", display);
    qputenv("XDG_CONFIG_HOME", home);
    QVERIFY(!written);
    QVERIFY(!read);
    QVERIFY(QDir(config.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// The secret store answers in an event loop of its own; meanwhile the main
// window must not be live, or File > Synchronize... could start a second
// sync over the first.
void TestSyncDialog::windowTakesNoInputWhileTheStoreIsAsked()
{
    QFETCH_GLOBAL(int, kind);
    if (DavKind(kind) != DavKind::Radicale)
        QSKIP("once is enough");
    SyncBook book;
    SyncCollection collection(server());
    {
        ContactStore bound(book.book.path);
        SyncState(bound.connection())
            .setAccount({collection.url.toString(), server().user(), collection.url.toString(), {}});
    }
    QTemporaryDir config;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    QVERIFY(StoreLanguage(English));
    ui::MainWindow window;
    QVERIFY(window.Load(book.book.dir.path()));
    ContactStore store(book.book.path);
    WaitingPasswords passwords;
    passwords.kept[passwordKey(server().user(), collection.url.toString())] = server().password();

    bool asked = false;
    passwords.whileAsked = [&] {
        asked = true;
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        QCOMPARE(modal->objectName(), QStringLiteral("SyncProgress"));
        // The user clicks File, to choose Synchronize... again, and New.
        const auto click = [&window](QWidget* control, const QRect& area) {
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, control->mapTo(&window, area.center()));
            QCoreApplication::processEvents();
        };
        QMenuBar* bar = window.menuBar();
        click(bar, bar->actionGeometry(window.findChild<QMenu*>(QStringLiteral("File"))->menuAction()));
        QWidget* menu = QApplication::activePopupWidget();
        if (menu)
            menu->close();
        QVERIFY2(!menu, "the File menu opened");
        auto* newRec = window.findChild<QWidget*>(QStringLiteral("NewRec"));
        click(newRec, newRec->rect());
        QCOMPARE(window.mode(), ui::MainWindow::Mode::Browsing);
    };
    ui::synchronize(&window, store, English, passwords);

    QVERIFY(asked);
    QCOMPARE(passwords.reads, 1);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().startsWith(QStringLiteral("Synchronized with ")), qPrintable(m_messages.first()));
}

QTEST_MAIN(TestSyncDialog)
#include "tst_syncdialog.moc"
