// The window's side of synchronization, on the offscreen platform: the
// account dialog the first time and, for a bound book, the account as fixed
// text with when it last synchronized and "Change account..."; a kept
// password; what was typed kept after a failure; the progress dialog's
// Cancel; the summary in the user's language; the desktop's secret store
// missing, and said once; the main window kept from input while the store is
// asked; what a screen reader finds in the dialog; Qt's certificate words in
// Spanish. Dialogs are answered as they open; message boxes through the
// toolkit's hook. Each case runs against both servers.

#include "syncfixture.h"

#include "language/languagesetting.h"
#include "language/synctexts.h"
#include "sync/passwordstore.h"
#include "ui/applylanguage.h"
#include "ui/mainwindow.h"
#include "ui/syncdialog.h"
#include "ui/toolkit.h"

#include <QAccessible>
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
#include <QStandardPaths>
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

// No secret store: nothing is kept, and a read or write says why.
struct NoSecretStore : PasswordStore {
    int writes = 0;
    bool tried = false;

    std::optional<QString> read(const QString&) override
    {
        tried = true;
        return std::nullopt;
    }
    bool write(const QString&, const QString&) override
    {
        tried = true;
        ++writes;
        return false;
    }
    void forget(const QString&) override {}
    std::optional<StoreProblem> problem() const override
    {
        return tried ? std::optional<StoreProblem>(StoreProblem{StoreProblem::Kind::Missing, {}}) : std::nullopt;
    }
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

// Runs `act` on the modal window called `name` as soon as it is shown. A
// check that fails in `act` leaves the window unanswered: it is closed then,
// so that the test ends instead of waiting for an answer.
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
        if (QTest::currentTestFailed())
            if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
                dialog->reject();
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

QString textOf(QWidget* dialog, const char* name)
{
    if (auto* box = dialog->findChild<QLineEdit*>(name))
        return box->text();
    return dialog->findChild<QLabel*>(name)->text();
}

bool shown(QWidget* dialog, const char* name)
{
    return dialog->findChild<QWidget*>(name)->isVisibleTo(dialog);
}

// The dialog of a bound book: OK, with the password box as it is.
void confirmAccount(QWidget* dialog)
{
    dialog->findChild<QPushButton*>("SyncOk")->click();
}

void cancel(QWidget* dialog)
{
    dialog->findChild<QPushButton*>("SyncCancel")->click();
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
    void accountDialogNeedsAddressAndUser_data();
    void accountDialogNeedsAddressAndUser();
    void failureKeepsWhatWasTyped();
    void changeAccount();
    void accountDialogInSpanish();
    void screenReaderNamesEveryControl_data();
    void screenReaderNamesEveryControl();
    void noSecretStoreKeepsNothing();
    void passwordNotKeptIsSaidOnce();
    void certificateWordsInSpanish();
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
    SyncCollection collection(server(), QStringLiteral("Agenda"));
    MemoryPasswords passwords;
    ContactStore store(book.book.path);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
    firstSync(store, collection, passwords, Spanish);
    collection.put("eva.vcf", otherClientCard("eva", "Eva", "Gil"));

    // The account as fixed text, when it last synchronized, and the password
    // box empty: the kept one is used.
    m_messages.clear();
    whenShown("SyncAccount", [&](QWidget* dialog) {
        QVERIFY(!shown(dialog, "SyncServer"));
        QVERIFY(!shown(dialog, "SyncUser"));
        QVERIFY(shown(dialog, "SyncServerText") && shown(dialog, "SyncChangeAccount"));
        QCOMPARE(textOf(dialog, "SyncServerText"), collection.url.toString());
        QCOMPARE(textOf(dialog, "SyncUserText"), server().user());
        QCOMPARE(textOf(dialog, "SyncAddressBookText"), QStringLiteral("Agenda (%1)").arg(collection.url.toString()));
        // "14 de diciembre de 2026, 08:15", in this computer's time.
        const QString last = textOf(dialog, "SyncLastSync");
        const QLocale spanish(QLocale::Spanish, QLocale::Spain);
        const QDateTime when = spanish.toDateTime(last, "d 'de' MMMM 'de' yyyy, HH:mm");
        QVERIFY2(when.isValid() && when >= before && when <= QDateTime::currentDateTime(), qPrintable(last));
        auto* password = dialog->findChild<QLineEdit*>("SyncPassword");
        QVERIFY(password->text().isEmpty());
        QCOMPARE(password->placeholderText(), SyncTextFor(SyncText::PasswordKept, Spanish));
        QCOMPARE(dialog->focusWidget(), password);
        confirmAccount(dialog);
    });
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

    // The kept password is refused and forgotten; the dialog comes back at
    // once with why, and asks for the password.
    const QString refused = QStringLiteral("%1 refused the user name or password.\n"
                                           "This happened while asking the server what changed.")
                                .arg(serverName(collection.url));
    m_messages.clear();
    whenShown("SyncAccount", [&](QWidget* dialog) {
        confirmAccount(dialog);
        whenShown("SyncAccount", [&](QWidget* again) {
            QVERIFY(!passwords.kept.contains(key));
            QCOMPARE(textOf(again, "SyncProblem"), refused);
            QVERIFY(again->findChild<QLineEdit*>("SyncPassword")->placeholderText().isEmpty());
            QCOMPARE(again->focusWidget(), again->findChild<QLineEdit*>("SyncPassword"));
            again->findChild<QLineEdit*>("SyncPassword")->setText(server().password());
            confirmAccount(again);
        });
    });
    ui::synchronize(nullptr, store, English, passwords);
    QCOMPARE(m_messages.value(0), refused);
    QVERIFY2(m_messages.value(1).startsWith(QLatin1String("Synchronized with ")), qPrintable(m_messages.value(1)));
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
        state.setAccount({collection.url.toString(), server().user(), collection.url.toString(), {}, {}, {}});
    }
    ContactStore store(book.book.path);
    whenShown("SyncAccount", [](QWidget* dialog) {
        confirmAccount(dialog);
        whenShown("SyncProgress", [](QWidget* progress) { progress->findChild<QPushButton*>()->click(); });
    });
    QVERIFY(!ui::synchronize(nullptr, store, English, passwords));
    QCOMPARE(m_messages, QStringList{SyncTextFor(SyncText::Cancelled, English)});

    m_messages.clear();
    whenShown("SyncAccount", confirmAccount);
    ui::synchronize(nullptr, store, English, passwords);
    QCOMPARE(collection.rows().size(), 5);
    QVERIFY(m_messages.first().contains(QLatin1String("On the server: 5 added")));
}

// The address books a server holds are offered sorted by name, as people
// sort them (accents and case aside).
void TestSyncDialog::choosingAmongAddressBooks()
{
    static int round = 0; // names are unique on the server
    ++round;
    SyncCollection first(server(), QStringLiteral("zona %1").arg(round));
    SyncCollection second(server(), QStringLiteral("Árbol %1").arg(round));
    SyncCollection third(server(), QStringLiteral("Madrid %1").arg(round));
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
            QCOMPARE(list->itemText(index), QStringLiteral("Árbol %1 (%2)").arg(round).arg(second.url.toString()));
            QVERIFY(index < list->findText(third.url.toString(), Qt::MatchContains));
            QVERIFY(list->findText(third.url.toString(), Qt::MatchContains)
                    < list->findText(first.url.toString(), Qt::MatchContains));
            // A screen reader reads the choice with the label it is labelled by.
            const auto labels = QAccessible::queryAccessibleInterface(list)->relations(QAccessible::Label);
            QCOMPARE(labels.size(), 1);
            QCOMPARE(labels.first().first->text(QAccessible::Name), SyncTextFor(SyncText::ChooseAddressBook, English));
            list->setCurrentIndex(index);
            choice->findChild<QPushButton*>("SyncOk")->click();
        });
    });
    QVERIFY(ui::synchronize(nullptr, store, English, passwords));
    QCOMPARE(book.rows(), QStringList{"Eva|Gil||||"});
    QCOMPARE(SyncEngine::boundAccount(store)->collection, second.url.toString());
}

// OK keeps the dialog open, with everything typed, until the address and
// user name are there and the address is one Ferncard can use; why is said in
// the dialog.
void TestSyncDialog::accountDialogNeedsAddressAndUser_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("problem"); // empty: accepted
    QTest::newRow("nothing typed") << ""
                                   << "" << SyncTextFor(SyncText::EmptyField, English);
    QTest::newRow("no user name") << "  dav.example.com  "
                                  << "" << SyncTextFor(SyncText::EmptyField, English);
    QTest::newRow("not a URL") << "not a url at all"
                               << "ana"
                               << "\"not a url at all\" is not a server address Ferncard can use.";
    QTest::newRow("plain http elsewhere")
        << "http://dav.example.com/"
        << "ana" << SyncTextFor(SyncText::InsecureAddress, English).arg("dav.example.com");
    QTest::newRow("address and user") << "  dav.example.com  "
                                      << "ana"
                                      << "";
}

void TestSyncDialog::accountDialogNeedsAddressAndUser()
{
    QFETCH_GLOBAL(int, kind);
    if (DavKind(kind) != DavKind::Radicale)
        QSKIP("needs no server; once is enough");
    QFETCH(QString, address);
    QFETCH(QString, user);
    QFETCH(QString, problem);
    ui::SyncAccountDialog dialog(nullptr, English, std::nullopt);
    dialog.show();
    dialog.findChild<QLineEdit*>("SyncServer")->setText(address);
    dialog.findChild<QLineEdit*>("SyncUser")->setText(user);
    dialog.findChild<QLineEdit*>("SyncPassword")->setText(QStringLiteral("s3cret"));
    dialog.findChild<QPushButton*>("SyncOk")->click();
    QCOMPARE(dialog.isVisible(), !problem.isEmpty());
    QCOMPARE(shown(&dialog, "SyncProblem"), !problem.isEmpty());
    if (!problem.isEmpty())
        QCOMPARE(textOf(&dialog, "SyncProblem"), problem);
    else
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.server(), address.trimmed());
    QCOMPARE(dialog.user(), user);
    QCOMPARE(dialog.password(), QStringLiteral("s3cret"));
    QCOMPARE(dialog.findChild<QLineEdit*>("SyncPassword")->echoMode(), QLineEdit::Password);
    QVERIFY(m_messages.isEmpty());
}

// A sync that fails brings the dialog back with everything typed, the
// password too, and why; once cancelled, the next Synchronize... offers the
// address and user name again, not the password.
void TestSyncDialog::failureKeepsWhatWasTyped()
{
    if (!server().hasAccounts())
        QSKIP("this server has no accounts");
    SyncBook book;
    SyncCollection collection(server());
    MemoryPasswords passwords;
    ContactStore store(book.book.path);
    const QString refused = QStringLiteral("%1 refused the user name or password.\n"
                                           "This happened while looking for the address book.")
                                .arg(serverName(collection.url));
    whenShown("SyncAccount", [&](QWidget* dialog) {
        fillAccount(dialog, collection.url.toString(), server().user(), QStringLiteral("wrong"));
        whenShown("SyncAccount", [&](QWidget* again) {
            QCOMPARE(textOf(again, "SyncServer"), collection.url.toString());
            QCOMPARE(textOf(again, "SyncUser"), server().user());
            QCOMPARE(textOf(again, "SyncPassword"), QStringLiteral("wrong"));
            QCOMPARE(textOf(again, "SyncProblem"), refused);
            cancel(again);
        });
    });
    QVERIFY(!ui::synchronize(nullptr, store, English, passwords));
    QCOMPARE(m_messages, QStringList{refused});
    QVERIFY(!SyncEngine::boundAccount(store));

    m_messages.clear();
    whenShown("SyncAccount", [&](QWidget* dialog) {
        QCOMPARE(textOf(dialog, "SyncServer"), collection.url.toString());
        QCOMPARE(textOf(dialog, "SyncUser"), server().user());
        QVERIFY(textOf(dialog, "SyncPassword").isEmpty());
        QVERIFY(!shown(dialog, "SyncProblem"));
        QCOMPARE(dialog->focusWidget(), dialog->findChild<QLineEdit*>("SyncPassword"));
        dialog->findChild<QLineEdit*>("SyncPassword")->setText(server().password());
        confirmAccount(dialog);
    });
    QVERIFY(!ui::synchronize(nullptr, store, English, passwords));
    QVERIFY2(m_messages.value(0).startsWith(QLatin1String("Synchronized with ")), qPrintable(m_messages.value(0)));
    QCOMPARE(SyncEngine::boundAccount(store)->collection, collection.url.toString());
}

// "Change account..." forgets the binding once confirmed, and nothing else:
// the contacts stay on both sides, and the dialog asks for an account,
// starting from the one forgotten.
void TestSyncDialog::changeAccount()
{
    SyncBook book;
    book.add(person("Ana", "Ruiz", "600"));
    SyncCollection first(server());
    SyncCollection second(server());
    MemoryPasswords passwords;
    ContactStore store(book.book.path);
    firstSync(store, first, passwords, English);
    const QString key = passwordKey(server().user(), first.url.toString());
    QVERIFY(passwords.kept.contains(key));

    QStringList questions;
    QList<ui::MessageStyle> styles;
    int answered = 0;
    ui::setAskHook([&](const ui::Question& question) {
        questions << question.text;
        styles << question.style;
        // No the first time, Yes the second.
        return question.style == ui::MessageStyle::Confirm ? (answered++ ? ui::Answer::Yes : ui::Answer::No)
                                                           : ui::Answer::Ok;
    });
    whenShown("SyncAccount", [&](QWidget* dialog) {
        auto* change = dialog->findChild<QPushButton*>("SyncChangeAccount");
        change->click();
        QVERIFY(shown(dialog, "SyncServerText")); // No: nothing changed
        QVERIFY(SyncEngine::boundAccount(store));
        change->click();
        QVERIFY(!SyncEngine::boundAccount(store));
        QVERIFY(!shown(dialog, "SyncServerText") && !shown(dialog, "SyncChangeAccount"));
        QCOMPARE(textOf(dialog, "SyncServer"), first.url.toString());
        QCOMPARE(textOf(dialog, "SyncUser"), server().user());
        QCOMPARE(dialog->findChild<QLabel*>("SyncAccountIntro")->text(), SyncTextFor(SyncText::DialogIntro, English));
        fillAccount(dialog, second.url.toString(), server().user(), server().password());
    });
    QVERIFY(!ui::synchronize(nullptr, store, English, passwords));
    ui::setAskHook({});
    QCOMPARE(questions.value(0),
             SyncTextFor(SyncText::ForgetQuestion, English).arg(first.url.toString(), server().user()));
    QVERIFY(questions.value(0).contains(QLatin1String("No contact is deleted, here or on the server.")));
    QCOMPARE(styles.value(0), ui::MessageStyle::Confirm);
    QCOMPARE(questions.size(), 3); // asked twice, then the summary
    QVERIFY2(questions.value(2).contains(QLatin1String("On the server: 1 added")), qPrintable(questions.value(2)));
    QCOMPARE(SyncEngine::boundAccount(store)->collection, second.url.toString());
    QCOMPARE(book.rows(), QStringList{"Ana|Ruiz|600|||"});
    QCOMPARE(first.rows(), QStringList{"Ana|Ruiz|600|||"});
    QCOMPARE(second.rows(), QStringList{"Ana|Ruiz|600|||"});
    QVERIFY(!passwords.kept.contains(key));
}

void TestSyncDialog::accountDialogInSpanish()
{
    QFETCH_GLOBAL(int, kind);
    if (DavKind(kind) != DavKind::Radicale)
        QSKIP("needs no server; once is enough");
    ui::SyncAccountDialog dialog(nullptr, Spanish, std::nullopt);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Sincronizar"));
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (label->isVisibleTo(&dialog))
            labels << label->text();
    QVERIFY(labels.contains(QStringLiteral("&Dirección del servidor:")));
    QVERIFY(labels.contains(QStringLiteral("&Usuario:")));
    QVERIFY(labels.contains(QStringLiteral("&Contraseña:")));
    QCOMPARE(dialog.findChild<QPushButton*>("SyncOk")->text(), QStringLiteral("Aceptar"));
    QCOMPARE(dialog.findChild<QPushButton*>("SyncCancel")->text(), QStringLiteral("Cancelar"));

    SyncAccount account{"https://dav.example.com/", "ana", "https://dav.example.com/ana/libreta/", {}, "Libreta", {}};
    dialog.setBound(account);
    labels.clear();
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (label->isVisibleTo(&dialog))
            labels << label->text();
    for (const char* text : {"Dirección del servidor:", "Usuario:", "Libreta de direcciones:", "Última sincronización:",
                             "todavía no", "&Contraseña:"})
        QVERIFY2(labels.contains(QString::fromUtf8(text)), text);
    QVERIFY(labels.contains(SyncTextFor(SyncText::BoundIntro, Spanish)));
    QCOMPARE(dialog.findChild<QPushButton*>("SyncChangeAccount")->text(), QStringLiteral("Ca&mbiar de cuenta..."));
}

// Every control of the dialog has a name a screen reader speaks: the boxes
// their labels', the fixed texts their captions (and their values as the
// description), the buttons their texts; in both languages and both kinds.
void TestSyncDialog::screenReaderNamesEveryControl_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<QStringList>("names"); // the visible controls' names; "name=description" for fixed texts
    QTest::newRow("English, first time") << 1 << false
                                         << QStringList{"Server address:", "User name:", "Password:", "OK", "Cancel"};
    QTest::newRow("Spanish, first time") << 2 << false
                                         << QStringList{"Dirección del servidor:", "Usuario:", "Contraseña:", "Aceptar",
                                                        "Cancelar"};
    QTest::newRow("English, bound") << 1 << true
                                    << QStringList{"Server address=https://dav.example.com/",
                                                   "User name=ana",
                                                   "Address book=Libreta (https://dav.example.com/ana/libreta/)",
                                                   "Last synchronized=not yet",
                                                   "Password:",
                                                   "OK",
                                                   "Cancel",
                                                   "Change account..."};
    QTest::newRow("Spanish, bound") << 2 << true
                                    << QStringList{
                                           "Dirección del servidor=https://dav.example.com/",
                                           "Usuario=ana",
                                           "Libreta de direcciones=Libreta (https://dav.example.com/ana/libreta/)",
                                           "Última sincronización=todavía no",
                                           "Contraseña:",
                                           "Aceptar",
                                           "Cancelar",
                                           "Cambiar de cuenta..."};
}

void TestSyncDialog::screenReaderNamesEveryControl()
{
    QFETCH_GLOBAL(int, kind);
    if (DavKind(kind) != DavKind::Radicale)
        QSKIP("needs no server; once is enough");
    QFETCH(int, language);
    QFETCH(bool, bound);
    QFETCH(QStringList, names);
    std::optional<SyncAccount> account;
    if (bound)
        account =
            SyncAccount{"https://dav.example.com/", "ana", "https://dav.example.com/ana/libreta/", {}, "Libreta", {}};
    ui::SyncAccountDialog dialog(nullptr, LanguageCode(language), account);
    dialog.show();
    QStringList found;
    for (const char* name : {"SyncServer", "SyncUser", "SyncServerText", "SyncUserText", "SyncAddressBookText",
                             "SyncLastSync", "SyncPassword", "SyncOk", "SyncCancel", "SyncChangeAccount"}) {
        QWidget* control = dialog.findChild<QWidget*>(name);
        QVERIFY2(control, name);
        if (!control->isVisible())
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible);
        QString spoken = accessible->text(QAccessible::Name);
        if (qobject_cast<QLabel*>(control))
            spoken += "=" + accessible->text(QAccessible::Description);
        found << spoken;
    }
    QCOMPARE(found, names);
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

// With no secret store, the dialog says once in a run why the password is
// asked again: not when the password is first typed, then the next time,
// then no more.
void TestSyncDialog::passwordNotKeptIsSaidOnce()
{
    QFETCH_GLOBAL(int, kind);
    if (DavKind(kind) != DavKind::Radicale)
        QSKIP("the note is said once in a run: once is enough");
    SyncBook book;
    SyncCollection collection(server());
    NoSecretStore passwords;
    ContactStore store(book.book.path);
    whenShown("SyncAccount", [&](QWidget* dialog) {
        QVERIFY(!shown(dialog, "SyncNote"));
        fillAccount(dialog, collection.url.toString(), server().user(), server().password());
    });
    ui::synchronize(nullptr, store, Spanish, passwords);
    QCOMPARE(passwords.writes, 1);

    QStringList notes;
    for (int time = 0; time < 2; ++time) {
        whenShown("SyncAccount", [&](QWidget* dialog) {
            notes << (shown(dialog, "SyncNote") ? textOf(dialog, "SyncNote") : QString());
            QVERIFY(dialog->findChild<QLineEdit*>("SyncPassword")->placeholderText().isEmpty());
            dialog->findChild<QLineEdit*>("SyncPassword")->setText(server().password());
            confirmAccount(dialog);
        });
        ui::synchronize(nullptr, store, Spanish, passwords);
    }
    QCOMPARE(notes, (QStringList{QStringLiteral("No se pudo guardar la contraseña: no hay ningún servicio de depósito "
                                                "de claves en este escritorio. Se pide en cada sincronización."),
                                 QString()}));
}

// Qt Network's own words about a certificate come in the program's language
// inside its refusal, through the one translator of Qt's words.
void TestSyncDialog::certificateWordsInSpanish()
{
    QFETCH_GLOBAL(int, kind);
    if (DavKind(kind) != DavKind::Radicale)
        QSKIP("needs no CardDAV server; once is enough");
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("openssl is not installed");
    SelfSignedServer tls(openssl);
    QVERIFY2(tls.start(), qPrintable(tls.error()));
    SyncBook book;
    MemoryPasswords passwords;
    ContactStore store(book.book.path);
    ui::useQtLanguage(Spanish);
    whenShown("SyncAccount", [&](QWidget* dialog) {
        fillAccount(dialog, tls.url().toString(), QStringLiteral("ana"), QStringLiteral("secret"));
        whenShown("SyncAccount", cancel);
    });
    ui::synchronize(nullptr, store, Spanish, passwords);
    ui::useQtLanguage(English);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().startsWith(
                 QStringLiteral("No se pudo verificar la identidad de %1, así que Ferncard no le envió nada: ")
                     .arg(serverName(tls.url()))),
             qPrintable(m_messages.first()));
    QVERIFY2(m_messages.first().contains(QStringLiteral("autofirmado")), qPrintable(m_messages.first()));
    QVERIFY(!m_messages.first().contains(QLatin1String("self-signed")));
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
            .setAccount({collection.url.toString(), server().user(), collection.url.toString(), {}, {}, {}});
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
    whenShown("SyncAccount", confirmAccount);
    ui::synchronize(&window, store, English, passwords);

    QVERIFY(asked);
    QCOMPARE(passwords.reads, 1);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().startsWith(QStringLiteral("Synchronized with ")), qPrintable(m_messages.first()));
}

QTEST_MAIN(TestSyncDialog)
#include "tst_syncdialog.moc"
