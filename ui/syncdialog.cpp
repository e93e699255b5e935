#include "ui/syncdialog.h"

#include "contacts/contactstore.h"
#include "language/captions.h"
#include "language/synctexts.h"
#include "sync/passwordstore.h"
#include "sync/serveraddress.h"
#include "sync/syncengine.h"
#include "ui/toolkit.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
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
        for (const sync::AddressBookInfo& book : books) // sorted by name
            list->addItem(sync::addressBookLabel(book));
        label->setBuddy(list); // a screen reader reads the label with the list's choice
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

// "Server address:" for a label without an access key, or a screen reader.
QString captionOf(SyncText text, LanguageCode code)
{
    return plainCaption(SyncTextFor(text, code));
}

// A fixed text of the account, selectable, named for screen readers by its
// caption and its value.
QLabel* fixedText(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setFixedText(QLabel* label, const QString& caption, const QString& value)
{
    label->setText(value);
    QString name = caption;
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    label->setAccessibleName(name);
    label->setAccessibleDescription(value);
}

// When the book last synchronized, as the user's language writes it.
QString lastSyncText(const QDateTime& when, LanguageCode code)
{
    if (!when.isValid())
        return SyncTextFor(SyncText::LastSyncNever, code);
    const QDateTime local = when.toLocalTime();
    return code == Spanish ? QLocale(QLocale::Spanish, QLocale::Spain).toString(local, "d 'de' MMMM 'de' yyyy, HH:mm")
                           : QLocale(QLocale::English, QLocale::UnitedKingdom).toString(local, "d MMMM yyyy, HH:mm");
}

} // namespace

SyncAccountDialog::SyncAccountDialog(QWidget* parent, LanguageCode code, const std::optional<SyncAccount>& bound,
                                     const QString& server, const QString& user)
    : QDialog(parent)
    , m_code(code)
    , m_bound(bound)
    , m_intro(new QLabel(this))
    , m_form(new QFormLayout)
    , m_server(new QLineEdit(server, this))
    , m_user(new QLineEdit(user, this))
    , m_serverText(fixedText(this, "SyncServerText"))
    , m_userText(fixedText(this, "SyncUserText"))
    , m_addressBookText(fixedText(this, "SyncAddressBookText"))
    , m_lastSync(fixedText(this, "SyncLastSync"))
    , m_password(new QLineEdit(this))
    , m_note(new QLabel(this))
    , m_problem(new QLabel(this))
    , m_changeAccount(new QPushButton(SyncTextFor(SyncText::ChangeAccountButton, code), this))
{
    setObjectName(QStringLiteral("SyncAccount"));
    setWindowTitle(SyncTextFor(SyncText::DialogTitle, code));
    m_server->setObjectName(QStringLiteral("SyncServer"));
    m_user->setObjectName(QStringLiteral("SyncUser"));
    m_password->setObjectName(QStringLiteral("SyncPassword"));
    m_server->setPlaceholderText(QStringLiteral("https://"));
    m_server->setMinimumWidth(twips(5000));
    m_password->setEchoMode(QLineEdit::Password);
    m_intro->setObjectName(QStringLiteral("SyncAccountIntro"));
    m_intro->setWordWrap(true);
    for (QLabel* label : {m_note, m_problem}) {
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->hide();
    }
    m_note->setObjectName(QStringLiteral("SyncNote"));
    m_problem->setObjectName(QStringLiteral("SyncProblem"));
    m_changeAccount->setObjectName(QStringLiteral("SyncChangeAccount"));
    m_changeAccount->setAutoDefault(false);
    connect(m_changeAccount, &QPushButton::clicked, this, &SyncAccountDialog::changeAccountClicked);

    // The boxes' labels are their buddies: they name them for screen readers
    // and give them their access keys.
    const auto labelled = [this](SyncText text, QWidget* box) {
        auto* label = new QLabel(SyncTextFor(text, m_code), this);
        label->setBuddy(box);
        m_form->addRow(label, box);
    };
    labelled(SyncText::ServerLabel, m_server);
    labelled(SyncText::UserLabel, m_user);
    m_form->addRow(captionOf(SyncText::ServerLabel, code), m_serverText);
    m_form->addRow(captionOf(SyncText::UserLabel, code), m_userText);
    m_form->addRow(SyncTextFor(SyncText::AddressBookLabel, code), m_addressBookText);
    m_form->addRow(SyncTextFor(SyncText::LastSyncLabel, code), m_lastSync);
    labelled(SyncText::PasswordLabel, m_password);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_intro);
    layout->addLayout(m_form);
    layout->addWidget(m_note);
    layout->addWidget(m_problem);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_changeAccount);
    bottom->addStretch();
    bottom->addWidget(okCancel(this, code));
    layout->addLayout(bottom);
    setBound(bound);
}

void SyncAccountDialog::setBound(const std::optional<SyncAccount>& bound)
{
    if (m_bound && !bound) {
        // The account just forgotten is where the typing starts.
        m_server->setText(m_bound->server);
        m_user->setText(m_bound->user);
    }
    m_bound = bound;
    if (bound) {
        setFixedText(m_serverText, captionOf(SyncText::ServerLabel, m_code), bound->server);
        setFixedText(m_userText, captionOf(SyncText::UserLabel, m_code), bound->user);
        setFixedText(m_addressBookText, SyncTextFor(SyncText::AddressBookLabel, m_code),
                     bound->name.isEmpty() ? bound->collection
                                           : QStringLiteral("%1 (%2)").arg(bound->name, bound->collection));
        setFixedText(m_lastSync, SyncTextFor(SyncText::LastSyncLabel, m_code), lastSyncText(bound->lastSync, m_code));
    }
    updateInterface();
}

void SyncAccountDialog::updateInterface()
{
    const bool bound = m_bound.has_value();
    m_intro->setText(SyncTextFor(bound ? SyncText::BoundIntro : SyncText::DialogIntro, m_code));
    for (QWidget* typed : {m_server, m_user})
        m_form->setRowVisible(typed, !bound);
    for (QWidget* fixed : {m_serverText, m_userText, m_addressBookText, m_lastSync})
        m_form->setRowVisible(fixed, bound);
    m_changeAccount->setVisible(bound);
    fitHeight();
    // The first box still to fill.
    QLineEdit* first = m_password;
    if (!bound && server().isEmpty())
        first = m_server;
    else if (!bound && user().isEmpty())
        first = m_user;
    first->setFocus();
}

void SyncAccountDialog::changeAccountClicked()
{
    if (!m_bound)
        return;
    const Answer answer = ask(SyncTextFor(SyncText::ForgetQuestion, m_code).arg(m_bound->collection, m_bound->user),
                              MessageStyle::Confirm, Ferncard);
    if (answer == Answer::Yes)
        emit forgetAccountRequested();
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

void SyncAccountDialog::setPasswordKept(bool kept)
{
    m_password->setPlaceholderText(kept ? SyncTextFor(SyncText::PasswordKept, m_code) : QString());
}

void SyncAccountDialog::showProblem(const QString& text)
{
    m_problem->setText(text);
    m_problem->setVisible(!text.isEmpty());
    fitHeight();
}

void SyncAccountDialog::showNote(const QString& text)
{
    m_note->setText(text);
    m_note->setVisible(!text.isEmpty());
    fitHeight();
}

// Grows the dialog to the height its lines need at its width: a wrapped
// text that appears while it shows would squeeze the rows otherwise.
void SyncAccountDialog::fitHeight()
{
    layout()->activate();
    const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height();
    if (needed > height())
        resize(width(), needed);
}

void SyncAccountDialog::accept()
{
    if (!m_bound) {
        if (server().isEmpty() || user().isEmpty()) {
            showProblem(SyncTextFor(SyncText::EmptyField, m_code));
            (server().isEmpty() ? m_server : m_user)->setFocus();
            return;
        }
        try {
            sync::checkedServerUrl(server());
        } catch (const sync::SyncError& error) {
            showProblem(error.text(m_code));
            m_server->setFocus();
            m_server->selectAll();
            return;
        }
    }
    QDialog::accept();
}

namespace {

// The address and user name typed last for a book, offered again while the
// program runs (after a refused password, say); never the password.
struct Typed {
    QString book;
    QString server;
    QString user;
};
Typed lastTyped;

// Whether the dialog said in this run why the password is not kept.
bool toldPasswordNotKept = false;

QString storeProblemText(const sync::StoreProblem& problem, LanguageCode code)
{
    switch (problem.kind) {
    case sync::StoreProblem::Kind::Missing:
        return SyncTextFor(SyncText::KeyringMissing, code);
    case sync::StoreProblem::Kind::Refused:
        return SyncTextFor(SyncText::KeyringRefused, code);
    case sync::StoreProblem::Kind::Failed:
        break;
    }
    return SyncTextFor(SyncText::KeyringFailed, code).arg(problem.detail);
}

} // namespace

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
    std::optional<QString> kept; // the bound account's password, as the secret store keeps it
    if (account) {
        // The desktop's secret store answers in an event loop of its own (it
        // may even ask the user to unlock it): the progress dialog shows
        // meanwhile, so that the window takes no input.
        progress.progress(SyncTextFor(SyncText::Connecting, code).arg(sync::serverName(QUrl(account->collection))), 0,
                          0);
        progress.dialog().show();
        kept = passwords.read(sync::passwordKey(account->user, account->collection));
        if (progress.stopped())
            return false;
        progress.dialog().hide();
    }

    const bool sameBook = lastTyped.book == store.path();
    SyncAccountDialog dialog(parent, code, account, sameBook ? lastTyped.server : QString(),
                             sameBook ? lastTyped.user : QString());
    dialog.setPasswordKept(kept.has_value());
    QObject::connect(&dialog, &SyncAccountDialog::forgetAccountRequested, [&] {
        try {
            if (const std::optional<SyncAccount> forgotten = sync::SyncEngine::forgetAccount(store)) {
                passwords.forget(sync::passwordKey(forgotten->user, forgotten->collection));
                lastTyped = {store.path(), forgotten->server, forgotten->user};
            }
            account.reset();
            kept.reset();
            dialog.setBound(std::nullopt);
            dialog.setPasswordKept(false);
        } catch (const StoreError& error) {
            ask(StoreErrorText(error, code), MessageStyle::Warning, Ferncard, StoreErrorDetail(error));
        }
    });
    if (const std::optional<sync::StoreProblem> problem = passwords.problem();
        account && problem && !toldPasswordNotKept) {
        dialog.showNote(SyncTextFor(SyncText::PasswordNotKept, code).arg(storeProblemText(*problem, code)));
        toldPasswordNotKept = true;
    }

    // Asked until a sync ends or the user cancels, with everything typed
    // kept in the dialog while it lives.
    bool changed = false;
    for (;;) {
        if (dialog.exec() != QDialog::Accepted)
            return changed;
        dialog.showNote({});
        if (!dialog.isBound()) {
            options.server = dialog.server();
            options.user = dialog.user();
            lastTyped = {store.path(), options.server, options.user};
        }
        const bool typed = !dialog.password().isEmpty() || !kept;
        options.password = typed ? dialog.password() : *kept;

        sync::SyncSummary summary;
        {
            progress.dialog().show();
            sync::SyncEngine engine(store, options, &progress);
            QObject::connect(&progress.dialog(), &QProgressDialog::canceled, [&engine] { engine.cancel(); });
            QObject::connect(&progress.dialog(), &QDialog::rejected, [&engine] { engine.cancel(); }); // Escape
            const auto failed = [&](const QString& text, const QString& detail) {
                progress.dialog().hide();
                changed |= engine.summary().bookChanged();
                ask(text, MessageStyle::Warning, Ferncard, detail);
            };
            try {
                summary = engine.run();
            } catch (const sync::SyncError& error) {
                if (error.failure() == sync::SyncFailure::Unauthorized && !typed) {
                    passwords.forget(sync::passwordKey(account->user, account->collection)); // no longer offered
                    kept.reset();
                    dialog.setPasswordKept(false);
                }
                failed(error.text(code), {});
                if (error.failure() == sync::SyncFailure::Cancelled)
                    return changed;
                // The dialog comes back as the book is bound now, with what
                // was typed and why it failed.
                try {
                    account = sync::SyncEngine::boundAccount(store);
                } catch (const StoreError&) {
                }
                dialog.setBound(account);
                dialog.showProblem(error.text(code));
                continue;
            } catch (const StoreError& error) {
                failed(StoreErrorText(error, code), StoreErrorDetail(error));
                return changed;
            }
        }
        // A password typed that worked is kept for next time, where a secret
        // store runs (in an event loop of its own, under the progress dialog
        // still).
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
        return changed || summary.bookChanged();
    }
}

} // namespace ferncard::ui
