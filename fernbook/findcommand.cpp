#include "contacts/contactsearch.h"
#include "contacts/contactstore.h"
#include "fernbook/commands.h"
#include "language/captions.h"

#include <QCommandLineParser>
#include <QTextStream>

namespace ferncard::fernbook {
namespace {

constexpr char Description[] =
    "Prints the contacts of the contact book BOOK that the WORDS find, as Ferncard's Find window does: every word\n"
    "must match a part of some field, with case and accents ignored (\"jose\" finds \"José\"), and words written\n"
    "like a phone number also find a phone or fax by its digits (\"600 111\" finds \"+34 600 111 222\").\n"
    "\n"
    "Each contact is a line of tab-separated fields: Id, first name, last name, phone, e-mail (tabs and line\n"
    "breaks inside a field are printed as blanks), in first-name order unless --order says otherwise.\n"
    "\n"
    "With --mutt, prints what mutt, neomutt and aerc read from a query command instead: a first line that\n"
    "tells how many were found, then one line for each contact that has an e-mail address: e-mail, name and\n"
    "phone, tab-separated. In muttrc or neomuttrc:\n"
    "    set query_command = \"fernbook find --mutt /path/to/fernbook.mdb %s\"\n"
    "aerc reads every line as an address: leave the first out, in aerc.conf's [compose] section:\n"
    "    address-book-cmd = sh -c \"fernbook find --mutt /path/to/fernbook.mdb '%s' | tail -n +2\"\n"
    "\n"
    "Exit status: 0 when a contact was printed, 1 when none was found, 2 for wrong arguments or a book that\n"
    "cannot be read.\n";

// The Ids of the book in the order of `order`'s name index.
std::vector<std::int32_t> listOrder(ContactStore& store, SortOrder order)
{
    std::vector<std::int32_t> ids;
    store.setIndex(order);
    try {
        store.moveFirst();
    } catch (const StoreError& error) {
        if (error.kind() != StoreFailure::NoCurrentRecord)
            throw;
        return ids; // an empty book
    }
    for (; store.hasCurrentRow(); store.moveNext())
        ids.push_back(store.id());
    return ids;
}

const QCommandLineOption MuttOption(QStringLiteral("mutt"),
                                    QStringLiteral("Answer as a mail client's query command (mutt, neomutt, aerc)."));
const QCommandLineOption OrderOption(QStringLiteral("order"),
                                     QStringLiteral("List in first-name or last-name order (default: first)."),
                                     QStringLiteral("first|last"), QStringLiteral("first"));

void declareOptions(QCommandLineParser& parser)
{
    parser.addOption(MuttOption);
    parser.addOption(OrderOption);
}

int runFind(const QCommandLineParser& parser)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString orderName = parser.value(OrderOption);
    if (orderName != QLatin1String("first") && orderName != QLatin1String("last")) {
        err << "fernbook find: --order takes \"first\" or \"last\".\n";
        return UsageError;
    }
    const QStringList positional = parser.positionalArguments();
    const SearchQuery query{QStringView(positional.mid(1).join(QLatin1Char(' ')))};

    std::vector<ContactRecord> found;
    std::vector<std::int32_t> foundIds;
    try {
        ContactStore store(positional.at(0));
        ContactSearch search(store);
        const std::vector<std::int32_t> ids =
            listOrder(store, orderName == QLatin1String("last") ? SortOrder::LastName : SortOrder::FirstName);
        for (int position : listPositions(search.find(query), ids)) {
            if (std::optional<ContactRecord> record = search.contact(ids[std::size_t(position)])) {
                found.push_back(std::move(*record));
                foundIds.push_back(ids[std::size_t(position)]);
            }
        }
    } catch (const StoreError& error) {
        err << "fernbook find: " << StoreErrorText(error, English) << '\n' << StoreErrorDetail(error) << '\n';
        return 2;
    }

    if (parser.isSet(MuttOption)) {
        int withEmail = 0;
        for (const ContactRecord& record : found)
            withEmail += record.Email.trimmed().isEmpty() ? 0 : 1;
        // The first line is the mail client's to show; a failing status shows it as an error.
        if (withEmail == 0)
            out << "Ferncard: no contact with an e-mail address found\n";
        else
            out << "Ferncard: " << withEmail << (withEmail == 1 ? " contact" : " contacts") << " found\n";
        for (const ContactRecord& record : found) {
            if (record.Email.trimmed().isEmpty())
                continue;
            const QString name = (record.Fname.trimmed() + QLatin1Char(' ') + record.Lname.trimmed()).trimmed();
            out << column(record.Email.trimmed()) << '\t' << column(name) << '\t' << column(record.Phone) << '\n';
        }
        return withEmail > 0 ? 0 : 1;
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        const ContactRecord& record = found[i];
        out << foundIds[i] << '\t' << column(record.Fname) << '\t' << column(record.Lname) << '\t'
            << column(record.Phone) << '\t' << column(record.Email) << '\n';
    }
    return found.empty() ? 1 : 0;
}

} // namespace

const Command FindCommand = {
    "find",
    "[--mutt] [--order first|last] BOOK WORDS...",
    "print the contacts the words find (or answer a mail client)",
    Description,
    2,
    -1,
    declareOptions,
    runFind,
};

} // namespace ferncard::fernbook
