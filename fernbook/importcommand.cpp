#include "contacts/contactstore.h"
#include "exchange/bookexchange.h"
#include "fernbook/commands.h"
#include "language/captions.h"
#include "language/languagesetting.h"

#include <QTextStream>

#include <unistd.h>

namespace ferncard::fernbook {
namespace {

constexpr char Description[] =
    "Adds the contacts of vCard (2.1, 3.0, 4.0) or CSV files (Google, Outlook, Thunderbird, spreadsheets) to the\n"
    "contact book BOOK, which must exist. Each file's format is told from its content, not its name. A card the\n"
    "book has already (by its UID, or the same card without one) changes nothing when it is unchanged, updates\n"
    "the contact when only the file changed it, and is added beside it when the contact was changed here too. A\n"
    "card or row with the same six values as a contact is not added again. Cards or rows that cannot be read\n"
    "are skipped and listed; everything else is stored in one transaction, so an import that fails or is\n"
    "interrupted leaves the book as it was.\n"
    "\nExit status: 0 when every readable card or row was stored; 1 with nothing stored when a file is missing,\n"
    "unreadable or holds no contacts, or the book cannot be written; 2 for wrong arguments.\n";

int runImport(const QCommandLineParser& parser)
{
    const QStringList args = parser.positionalArguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    // The labels of the lines added to Address & Notes follow the program's language.
    const LanguageCode code = ReadStoredLanguage().value_or(English);
    const bool terminal = isatty(STDERR_FILENO) == 1;
    try {
        ContactStore store(args.at(0));
        exchange::FileProblem problem;
        const auto tellProblem = [&] {
            err << "fernbook import: " << problem.path << ": "
                << (problem.kind == exchange::FileProblem::Kind::NoContacts ? QStringLiteral("holds no contacts")
                                                                            : problem.detail);
            for (std::size_t i = 0; i < problem.skipped.size() && i < 50; ++i)
                err << "\n  line " << problem.skipped[i].line << ": "
                    << exchange::skipReasonText(problem.skipped[i].reason, English);
            err << "\nNothing was imported.\n";
        };
        const auto files = exchange::checkContactFiles(args.mid(1), code, &problem);
        if (!files) {
            tellProblem();
            return 1;
        }
        const auto summary = exchange::importIntoBook(
            store, *files, code,
            [&](qint64 done, qint64 total) {
                if (terminal)
                    err << "\rImporting: " << (total > 0 ? done * 100 / total : 100) << "%" << Qt::flush;
                return true;
            },
            &problem);
        if (terminal)
            err << '\n';
        if (!summary) {
            tellProblem();
            return 1;
        }
        out << exchange::summaryText(*summary, English, 50) << '\n';
    } catch (const StoreError& error) {
        err << "fernbook import: " << StoreErrorText(error, English) << '\n'
            << StoreErrorDetail(error) << "\nNothing was imported.\n";
        return 1;
    }
    return 0;
}

} // namespace

const Command ImportCommand = {
    "import", "BOOK FILE...", "add the contacts of vCard or CSV files", Description, 2, -1, nullptr, runImport,
};

} // namespace ferncard::fernbook
