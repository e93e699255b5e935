#pragma once

// The File menu's "Synchronize...": the first time, a small dialog for the
// server address, the user name and the password; later the same dialog
// shows the account as fixed text, when the book last synchronized, and
// "Change account..." to forget the binding, and asks for the password only
// when the desktop's secret store does not keep it (OK then syncs with the
// kept one). Then the sync runs under a progress dialog whose Cancel stops
// it, and a summary in the user's language ends it (added, changed and
// deleted on each side, conflicts). A sync that fails after the dialog was
// answered brings the dialog back with everything typed still in it (the
// password too) and the failure shown, until the user cancels it. From the
// first question to the secret store on, a modal dialog is up: the window
// takes no input, so no second sync can start meanwhile. The main window
// calls synchronize() and rebuilds its list when it returns true. Message
// boxes go through the toolkit's ask() of the program's own
// libferncard_ui.so, so the hook a test sets there (setAskHook) answers
// them, whether this runs in the sync module or in a test program.

#include "contacts/syncstate.h"
#include "language/languagesetting.h"

#include <QDialog>

#include <optional>

class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ferncard {

class ContactStore;

namespace sync {
class PasswordStore;
}

namespace ui {

// Synchronizes `store` with its address book, asking what it needs, with the
// texts of `code`'s language. Returns true when the book changed (also when a
// failure or a Cancel came after some changes were applied), so the caller
// rebuilds its list. Every failure is told in a message box and loses
// nothing. The password is kept in the desktop's secret store when one runs;
// when none does, the dialog says so once in a run of the program. The
// address and user name typed last are offered again for the same book while
// the program runs.
bool synchronize(QWidget* parent, ContactStore& store, LanguageCode code);
// The same, keeping passwords in `passwords` (tests give one of their own).
bool synchronize(QWidget* parent, ContactStore& store, LanguageCode code, sync::PasswordStore& passwords);

// The dialog for the account. For a book not bound yet: the server address,
// user name and password, typed. For a bound book: the account as fixed
// text (the server, the user, the address book and when it last
// synchronized), the password typed, and "Change account..." which, once
// confirmed, asks the owner to forget the binding (forgetAccountRequested)
// and turns the dialog into the first kind.
class SyncAccountDialog : public QDialog
{
    Q_OBJECT

public:
    // `bound` is the book's binding, if any; `server` and `user` fill the
    // boxes of a book not bound.
    SyncAccountDialog(QWidget* parent, LanguageCode code, const std::optional<SyncAccount>& bound,
                      const QString& server = {}, const QString& user = {});

    QString server() const;
    QString user() const;
    QString password() const;
    bool isBound() const { return m_bound.has_value(); }

    // Shows the binding as it is now (`bound`; none: the boxes are typed,
    // with what was typed in them), keeping the password typed.
    void setBound(const std::optional<SyncAccount>& bound);
    // Whether the secret store keeps the bound account's password: then the
    // password box may be left empty, and says so.
    void setPasswordKept(bool kept);
    // Shows why the last try failed, in the dialog, keeping what was typed.
    void showProblem(const QString& text);
    // Shows a note above the buttons (why the password is asked again).
    void showNote(const QString& text);

    // OK: refuses to close while the address or the user name is empty, or
    // while the address is not one Ferncard can use, saying why.
    void accept() override;

signals:
    // The user confirmed "Change account...": the owner forgets the binding
    // and calls setBound().
    void forgetAccountRequested();

private:
    // Which rows show and which box has the focus, for a bound book or not.
    void updateInterface();
    void fitHeight();
    void changeAccountClicked();

    LanguageCode m_code;
    std::optional<SyncAccount> m_bound;
    QLabel* m_intro;
    QFormLayout* m_form;
    QLineEdit* m_server;
    QLineEdit* m_user;
    QLabel* m_serverText;
    QLabel* m_userText;
    QLabel* m_addressBookText;
    QLabel* m_lastSync;
    QLineEdit* m_password;
    QLabel* m_note;
    QLabel* m_problem;
    QPushButton* m_changeAccount;
};

} // namespace ui
} // namespace ferncard
