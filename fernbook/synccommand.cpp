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
                                                  "are then found; with several, the first is used). HTTPS; plain "
                                                  "http only to this computer."),
                                   QStringLiteral("URL"));
const QCommandLineOption UserOption(QStringLiteral("user"), QStringLiteral("The user name on the server."),
                                    QStringLiteral("NAME"));
const QCommandLineOption PasswordOption(QStringLiteral("password-stdin"),
                                        QStringLiteral("Read the password from the first line of standard input."));

constexpr char Description[] =
    "Synchronizes the contact book BOOK with an address book on a CardDAV server, both ways: contacts added,\n"
    "changed or deleted on either side since the last sync are added, changed or deleted on the other.\n"
    "\n"
    "The first sync binds the book to that address book and user; later syncs may leave out --url and --user,\n"
    "and a book bound to one address book refuses another. The first sync of a book that has contacts with an\n"
    "address book that has cards pairs a contact and a card with the same six values instead of doubling them.\n"
    "A contact changed on both sides keeps both versions on both sides; they are listed under \"Changed on both\n"
    "sides\". Changed on one side and deleted on the other, the change wins. An interrupted sync loses nothing:\n"
    "the next one finishes the work.\n"
    "\n"
    "Exit status: 0 when both sides hold the same contacts afterwards (conflicts included: both versions are\n"
    "kept); 1 when the sync failed or something is left to do (the reason is printed); 2 for wrong arguments.\n";

// Progress on standard error, only when it is a terminal; with several
// address books, the first, naming the others.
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

    int chooseAddressBook(const QList<sync::AddressBookInfo>& books) override
    {
        m_err << "fernbook sync: " << books.size() << " address books were found; using the first:\n";
        for (const sync::AddressBookInfo& book : books)
            m_err << "  " << book.url.toString()
                  << (book.name.isEmpty() ? QString() : QStringLiteral("  (%1)").arg(book.name)) << '\n';
        m_err << "Give another one's address with --url to use it instead.\n" << Qt::flush;
        return 0;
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
    parser.addOption(PasswordOption);
}

int runSync(const QCommandLineParser& parser)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString book = parser.positionalArguments().at(0);
    sync::SyncOptions options;
    options.server = parser.value(UrlOption);
    options.user = parser.value(UserOption);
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
        CommandObserver observer(err);
        sync::SyncEngine engine(store, options, &observer);
        const sync::SyncSummary summary = engine.run();
        out << summary.text(English, 0) << '\n';
        return summary.agreed() ? 0 : 1;
    } catch (const sync::SyncError& error) {
        err << "fernbook sync: " << error.text(English) << '\n';
    } catch (const StoreError& error) {
        err << "fernbook sync: " << StoreErrorText(error, English) << '\n' << StoreErrorDetail(error) << '\n';
    }
    return 1;
}

} // namespace

const Command SyncCommand = {
    "sync",
    "BOOK [--url URL] [--user NAME] [--password-stdin]",
    "synchronize with a CardDAV address book",
    Description,
    1,
    1,
    declareSyncOptions,
    runSync,
};

} // namespace ferncard::fernbook
