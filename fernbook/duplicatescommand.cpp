#include "contacts/contactstore.h"
#include "contacts/duplicatefinder.h"
#include "exchange/bookmerge.h"
#include "fernbook/commands.h"
#include "language/captions.h"

#include <QTextStream>

namespace ferncard::fernbook {
namespace {

constexpr char Description[] =
    "Lists the groups of contacts of the contact book BOOK that look like one person, as File > Merge\n"
    "Duplicates... finds them: the same first and last name with case and accents ignored, in either order (a\n"
    "contact with one name only: the same name, and nothing else in the two that disagrees); the same phone or fax\n"
    "number by its last nine digits (\"+34 600 111 222\" and \"600111222\"); or the same e-mail address with case\n"
    "ignored. Pairs told apart in the window (\"Not the same\") are never listed.\n"
    "\n"
    "Each contact is a line of tab-separated fields: Id, first name, last name, phone, fax, e-mail and why it is\n"
    "in the group (tabs and line breaks inside a field are printed as blanks). A blank line separates the groups;\n"
    "the first contact of each is the one `fernbook merge` keeps. The contacts that share a name, a number or an\n"
    "e-mail are a group, so a contact can be in two (its name's and its number's): after a merge, list them again.\n"
    "\n"
    "Exit status: 0 when a group was listed, 1 when there is none, 2 for wrong arguments or a book that cannot\n"
    "be read.\n";

QString why(std::uint8_t reasons)
{
    QStringList words;
    if (reasons & SameName)
        words << QStringLiteral("same name");
    if (reasons & SameNumber)
        words << QStringLiteral("same phone or fax");
    if (reasons & SameEmail)
        words << QStringLiteral("same e-mail");
    return words.join(QStringLiteral(", "));
}

int runDuplicates(const QCommandLineParser& parser)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    int listed = 0;
    try {
        ContactStore store(parser.positionalArguments().at(0));
        const std::vector<DuplicateGroup> groups = findDuplicates(store);
        exchange::MergeReader reader(store);
        for (const DuplicateGroup& group : groups) {
            const std::optional<exchange::MergeCandidates> contacts = reader.read(group.ids);
            if (!contacts)
                continue; // removed by another program meanwhile
            if (listed++ > 0)
                out << '\n';
            for (std::size_t i = 0; i < group.ids.size(); ++i) {
                const ContactRecord& r = contacts->contacts[i].record;
                out << group.ids[i] << '\t' << column(r.Fname) << '\t' << column(r.Lname) << '\t' << column(r.Phone)
                    << '\t' << column(r.Fax) << '\t' << column(r.Email) << '\t' << why(group.reasons[i]) << '\n';
            }
        }
    } catch (const StoreError& error) {
        err << "fernbook duplicates: " << StoreErrorText(error, English) << '\n' << StoreErrorDetail(error) << '\n';
        return 2;
    }
    return listed > 0 ? 0 : 1;
}

} // namespace

const Command DuplicatesCommand = {
    "duplicates", "BOOK",        "list the groups of contacts that look like one person", Description, 1, 1,
    nullptr,      runDuplicates,
};

} // namespace ferncard::fernbook
