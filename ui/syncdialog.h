#pragma once

// The File menu's "Synchronize...": the first time, a small dialog for the
// server address, the user name and the password; later only for a password
// the desktop's secret store does not keep. Then the sync runs under a
// progress dialog whose Cancel stops it, and a summary in the user's language
// ends it (added, changed and deleted on each side, conflicts). From the
// first question to the secret store on, a modal dialog is up: the window
// takes no input, so no second sync can start meanwhile. The main
// window calls synchronize() and rebuilds its list when it returns true.
// Message boxes go through the toolkit's ask() of the program's own
// libferncard_ui.so, so the hook a test sets there (setAskHook) answers
// them, whether this runs in the sync module or in a test program.

#include "language/languagesetting.h"

#include <QDialog>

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
// nothing. The password is kept in the desktop's secret store when one runs.
bool synchronize(QWidget* parent, ContactStore& store, LanguageCode code);
// The same, keeping passwords in `passwords` (tests give one of their own).
bool synchronize(QWidget* parent, ContactStore& store, LanguageCode code, sync::PasswordStore& passwords);

// The dialog for the server address, user name and password. For a book
// already bound, the address and user are shown but locked and only the
// password is asked.
class SyncAccountDialog : public QDialog
{
    Q_OBJECT

public:
    SyncAccountDialog(QWidget* parent, LanguageCode code, const QString& server, const QString& user, bool bound);

    QString server() const;
    QString user() const;
    QString password() const;

    // OK: refuses to close while the address or the user name is empty.
    void accept() override;

private:
    LanguageCode m_code;
    QLineEdit* m_server;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLabel* m_problem;
};

} // namespace ui
} // namespace ferncard
