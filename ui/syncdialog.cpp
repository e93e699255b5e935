#include "ui/syncdialog.h"

#include "contacts/contactstore.h"
#include "language/captions.h"
#include "language/synctexts.h"
#include "sync/passwordstore.h"
#include "sync/serveraddress.h"
#include "sync/syncengine.h"
#include "ui/toolkit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

namespace ferncard::ui {
namespace {

const QString Ferncard = QStringLiteral("Ferncard");

// Two buttons, OK (the default) and Cancel, with the program's texts.
QDialogButtonBox* okCancel(QDialog* dialog, LanguageCode code)
{
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(SyncTextFor(SyncText::OkButton, code), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(SyncTextFor(SyncText::CancelButton, code), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("SyncOk"));
    ok->setDefault(true);
    cancel->setObjectName(QStringLiteral("SyncCancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// The progress of one sync, and the choice among several address books. The
// dialog is modal for the whole program while it shows: the book must not
// change under the sync from the window that owns it, and no second sync may
// start. A Cancel (or Escape) is kept until the engine can be told.
class SyncProgress : public sync::SyncObserver
{
public:
    SyncProgress(QWidget* parent, LanguageCode code)
        : m_code(code)
        , m_dialog(parent)
    {
        m_dialog.setObjectName(QStringLiteral("SyncProgress"));
        m_dialog.setWindowTitle(SyncTextFor(SyncText::DialogTitle, code));
        m_dialog.setCancelButtonText(SyncTextFor(SyncText::CancelButton, code));
        m_dialog.setWindowModality(Qt::ApplicationModal);
        m_dialog.setAutoReset(false);
        m_dialog.setAutoClose(false);
        m_dialog.setMinimumDuration(0);
        m_dialog.setRange(0, 0);
        m_dialog.setMinimumWidth(twips(6000));
        QObject::connect(&m_dialog, &QProgressDialog::canceled, [this] { m_stopped = true; });
        QObject::connect(&m_dialog, &QDialog::rejected, [this] { m_stopped = true; }); // Escape
    }

    QProgressDialog& dialog() { return m_dialog; }
    bool stopped() const { return m_stopped; }

    void progress(const QString& step, int done, int total) override
    {
        m_dialog.setLabelText(step);
        if (total > 0) {
            m_dialog.setRange(0, total);
            m_dialog.setValue(done);
        } else {
            m_dialog.setRange(0, 0);
        }
    }

    int chooseAddressBook(const QList<sync::AddressBookInfo>& books) override
    {
        QDialog choice(&m_dialog);
        choice.setObjectName(QStringLiteral("SyncChooseAddressBook"));
        choice.setWindowTitle(SyncTextFor(SyncText::DialogTitle, m_code));
        auto* layout = new QVBoxLayout(&choice);
        auto* label = new QLabel(SyncTextFor(SyncText::ChooseAddressBook, m_code), &choice);
        auto* list = new QComboBox(&choice);
        list->setObjectName(QStringLiteral("SyncAddressBooks"));
        for (const sync::AddressBookInfo& book : books)
            list->addItem(book.name.isEmpty() ? book.url.toString()
                                              : QStringLiteral("%1 (%2)").arg(book.name, book.url.toString()));
        label->setBuddy(list);
        layout->addWidget(label);
        layout->addWidget(list);
        layout->addWidget(okCancel(&choice, m_code));
        return choice.exec() == QDialog::Accepted ? list->currentIndex() : -1;
    }

private:
    LanguageCode m_code;
    QProgressDialog m_dialog;
    bool m_stopped = false;
};

} // namespace

SyncAccountDialog::SyncAccountDialog(QWidget* parent, LanguageCode code, const QString& server, const QString& user,
                                     bool bound)
    : QDialog(parent)
    , m_code(code)
    , m_server(new QLineEdit(server, this))
    , m_user(new QLineEdit(user, this))
    , m_password(new QLineEdit(this))
    , m_problem(new QLabel(this))
{
    setObjectName(QStringLiteral("SyncAccount"));
    setWindowTitle(SyncTextFor(SyncText::DialogTitle, code));
    m_server->setObjectName(QStringLiteral("SyncServer"));
    m_user->setObjectName(QStringLiteral("SyncUser"));
    m_password->setObjectName(QStringLiteral("SyncPassword"));
    m_server->setPlaceholderText(QStringLiteral("https://"));
    m_server->setMinimumWidth(twips(5000));
    m_password->setEchoMode(QLineEdit::Password);
    m_server->setReadOnly(bound);
    m_user->setReadOnly(bound);
    m_problem->setObjectName(QStringLiteral("SyncProblem"));
    m_problem->setWordWrap(true);
    m_problem->hide();

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(SyncTextFor(SyncText::DialogIntro, code), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    form->addRow(SyncTextFor(SyncText::ServerLabel, code), m_server);
    form->addRow(SyncTextFor(SyncText::UserLabel, code), m_user);
    form->addRow(SyncTextFor(SyncText::PasswordLabel, code), m_password);
    layout->addLayout(form);
    layout->addWidget(m_problem);
    layout->addWidget(okCancel(this, code));
    (bound ? m_password : m_server)->setFocus();
}

QString SyncAccountDialog::server() const
{
    return m_server->text().trimmed();
}

QString SyncAccountDialog::user() const
{
    return m_user->text();
}

QString SyncAccountDialog::password() const
{
    return m_password->text();
}

void SyncAccountDialog::accept()
{
    if (server().isEmpty() || user().isEmpty()) {
        m_problem->setText(SyncTextFor(SyncText::EmptyField, m_code));
        m_problem->show();
        (server().isEmpty() ? m_server : m_user)->setFocus();
        return;
    }
    QDialog::accept();
}

bool synchronize(QWidget* parent, ContactStore& store, LanguageCode code)
{
    sync::KeychainPasswordStore passwords;
    return synchronize(parent, store, code, passwords);
}

bool synchronize(QWidget* parent, ContactStore& store, LanguageCode code, sync::PasswordStore& passwords)
{
    std::optional<SyncAccount> account;
    try {
        account = sync::SyncEngine::boundAccount(store);
    } catch (const StoreError& error) {
        ask(StoreErrorText(error, code), MessageStyle::Warning, Ferncard, StoreErrorDetail(error));
        return false;
    }

    sync::SyncOptions options;
    options.language = code;
    options.textLanguage = code;
    SyncProgress progress(parent, code);
    QString key;
    bool typed = true;
    if (account) {
        // The desktop's secret store answers in an event loop of its own (it
        // may even ask the user to unlock it): the progress dialog shows
        // first, so that meanwhile the window takes no input.
        progress.progress(SyncTextFor(SyncText::Connecting, code).arg(sync::serverName(QUrl(account->collection))), 0,
                          0);
        progress.dialog().show();
        key = sync::passwordKey(account->user, account->collection);
        const std::optional<QString> kept = passwords.read(key);
        if (progress.stopped())
            return false;
        if (kept) {
            options.password = *kept;
            typed = false;
        }
    }
    if (typed) {
        progress.dialog().hide();
        SyncAccountDialog dialog(parent, code, account ? account->server : QString(),
                                 account ? account->user : QString(), account.has_value());
        if (dialog.exec() != QDialog::Accepted)
            return false;
        if (!account) {
            options.server = dialog.server();
            options.user = dialog.user();
        }
        options.password = dialog.password();
    }

    sync::SyncSummary summary;
    {
        progress.dialog().show();
        sync::SyncEngine engine(store, options, &progress);
        QObject::connect(&progress.dialog(), &QProgressDialog::canceled, [&engine] { engine.cancel(); });
        QObject::connect(&progress.dialog(), &QDialog::rejected, [&engine] { engine.cancel(); }); // Escape
        try {
            summary = engine.run();
        } catch (const sync::SyncError& error) {
            if (error.failure() == sync::SyncFailure::Unauthorized && !typed)
                passwords.forget(key); // asked again next time
            progress.dialog().hide();
            ask(error.text(code), MessageStyle::Warning, Ferncard);
            return engine.summary().bookChanged();
        } catch (const StoreError& error) {
            progress.dialog().hide();
            ask(StoreErrorText(error, code), MessageStyle::Warning, Ferncard, StoreErrorDetail(error));
            return engine.summary().bookChanged();
        }
    }
    // A password that worked is kept for next time, where a secret store runs
    // (in an event loop of its own, under the progress dialog still).
    if (typed) {
        try {
            if (const std::optional<SyncAccount> bound = sync::SyncEngine::boundAccount(store))
                passwords.write(sync::passwordKey(bound->user, bound->collection), options.password);
        } catch (const StoreError&) {
            // Not kept: it is asked again next time.
        }
    }
    progress.dialog().hide();
    ask(summary.text(code), summary.agreed() ? MessageStyle::Information : MessageStyle::Warning, Ferncard);
    return summary.bookChanged();
}

} // namespace ferncard::ui
