#include "contacts/contactstore.h"
#include "fernbook/commands.h"
#include "language/captions.h"
#include "language/languagesetting.h"
#include "sync/serveraddress.h"
#include "sync/syncengine.h"

#include <QTextStream>

#include <iostream>
#include <string>

#include <unistd.h>

namespace ferncard::fernbook {
namespace {

const QCommandLineOption UrlOption(QStringLiteral("url"),
                                   QStringLiteral("The address book's address, or the server's (its address books "
                                                  "are then found; with several, --address-book chooses). HTTPS; "
                                                  "plain http only to this computer."),
                                   QStringLiteral("URL"));
const QCommandLineOption AddressBookOption(QStringLiteral("address-book"),
                                           QStringLiteral("Of several address books at --url, the one to bind "
                                                          "the book to: its name or its address."),
                                           QStringLiteral("NAME"));
const QCommandLineOption ForgetOption(QStringLiteral("forget-account"),
                                      QStringLiteral("Forget the address book the book is bound to, and what both "
                                                     "sides last agreed on; no contact is deleted. With --url, "
                                                     "then bind it anew."));
const QCommandLineOption UserOption(QStringLiteral("user"), QStringLiteral("The user name on the server."),
                                    QStringLiteral("NAME"));
const QCommandLineOption PasswordOption(QStringLiteral("password-stdin"),
                                        QStringLiteral("Read the password from the first line of standard input."));

constexpr char Description[] =
    "Synchronizes the contact book BOOK with an address book on a CardDAV server, both ways: contacts added,\n"
    "changed or deleted on either side since the last sync are added, changed or deleted on the other.\n"
    "\n"
    "The first sync binds the book to that address book and user; later syncs may leave out --url and --user,\n"
    "and a book bound to one address book refuses another. A server that holds several address books has them\n"
    "listed, and the sync stops: name one with --address-book, by its name or its address. The first sync of a\n"
    "book that has contacts with an address book that has cards pairs a contact and a card with the same six\n"
    "values instead of doubling them. A contact changed on both sides keeps both versions on both sides; they\n"
    "are listed under \"Changed on both sides\". Changed on one side and deleted on the other, the change wins.\n"
    "An interrupted sync loses nothing: the next one finishes the work.\n"
    "\n"
    "--forget-account unbinds the book, so that the next sync (with --url, this one) is a first one again. It\n"
    "deletes no contact on either side, but what changed on either side since the last sync is then no longer\n"
    "known as a change: synchronized with the same address book again, a contact changed on one side comes\n"
    "back in both versions, and one deleted here comes back. Synchronize first to send what changed here.\n"
    "\n"
    "Exit status: 0 when both sides hold the same contacts afterwards (conflicts included: both versions are\n"
    "kept), and after --forget-account alone; 1 when the sync failed or something is left to do (the reason is\n"
    "printed); 2 for wrong arguments, an address book to choose among several or one not found.\n";

// Progress on standard error, only when it is a terminal. Of several
// address books it chooses none: the sync stops and lists them.
class CommandObserver : public sync::SyncObserver
{
public:
    explicit CommandObserver(QTextStream& err)
        : m_err(err)
        , m_terminal(isatty(STDERR_FILENO) == 1)
    {
    }
    ~CommandObserver() override
    {
        if (m_shown)
            m_err << '\n' << Qt::flush;
    }

    void progress(const QString& step, int, int) override
    {
        if (!m_terminal)
            return;
        m_err << "\r\x1b[K" << step << Qt::flush;
        m_shown = true;
    }

private:
    QTextStream& m_err;
    bool m_terminal;
    bool m_shown = false;
};

void declareSyncOptions(QCommandLineParser& parser)
{
    parser.addOption(UrlOption);
    parser.addOption(UserOption);
    parser.addOption(AddressBookOption);
    parser.addOption(PasswordOption);
    parser.addOption(ForgetOption);
}

// Forgets the book's binding; says what was forgotten on standard output.
void forgetAccount(ContactStore& store, QTextStream& out)
{
    const std::optional<SyncAccount> forgotten = sync::SyncEngine::forgetAccount(store);
    if (!forgotten) {
        out << "This contact book was not bound to any address book.\n";
        return;
    }
    out << "Forgot the address book " << forgotten->collection
        << (forgotten->user.isEmpty() ? QString() : QStringLiteral(" (user %1)").arg(forgotten->user))
        << ". No contact was deleted; the next sync binds the book anew.\n";
}

int runSync(const QCommandLineParser& parser)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString book = parser.positionalArguments().at(0);
    sync::SyncOptions options;
    options.server = parser.value(UrlOption);
    options.user = parser.value(UserOption);
    options.addressBook = parser.value(AddressBookOption);
    if (parser.isSet(PasswordOption)) {
        // One line, without its ending; never echoed, logged or kept.
        std::string line;
        std::getline(std::cin, line);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        options.password = QString::fromStdString(line);
        std::fill(line.begin(), line.end(), '\0');
    }
    // The labels of lines that new cards add to Address & Notes follow the
    // program's language; the command itself speaks English, like the others.
    options.language = ReadStoredLanguage().value_or(English);

    try {
        ContactStore store(book);
        if (parser.isSet(ForgetOption)) {
            forgetAccount(store, out);
            if (options.server.isEmpty())
                return 0;
            out << Qt::flush;
        }
        CommandObserver observer(err);
        sync::SyncEngine engine(store, options, &observer);
        const sync::SyncSummary summary = engine.run();
        out << summary.text(English, 0) << '\n';
        return summary.agreed() ? 0 : 1;
    } catch (const sync::SyncError& error) {
        err << "fernbook sync: " << error.text(English) << '\n';
        if (!error.addressBooks().isEmpty()) {
            err << "Name the one to use with --address-book (its name or its address).\n";
            return UsageError;
        }
    } catch (const StoreError& error) {
        err << "fernbook sync: " << StoreErrorText(error, English) << '\n' << StoreErrorDetail(error) << '\n';
    }
    return 1;
}

} // namespace

const Command SyncCommand = {
    "sync",
    "BOOK [--url URL [--address-book NAME]] [--user NAME] [--password-stdin] [--forget-account]",
    "synchronize with a CardDAV address book",
    Description,
    1,
    1,
    declareSyncOptions,
    runSync,
};

} // namespace ferncard::fernbook
