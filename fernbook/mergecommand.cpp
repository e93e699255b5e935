#include "contacts/contactstore.h"
#include "exchange/bookmerge.h"
#include "fernbook/commands.h"
#include "language/captions.h"
#include "language/languagesetting.h"

#include <QTextStream>

#include <algorithm>

namespace ferncard::fernbook {
namespace {

constexpr char Description[] =
    "Merges the contacts with the Ids given (two or more; `fernbook duplicates` lists them) into the one with\n"
    "the lowest Id, as File > Merge Duplicates... does with the values it chooses first: for each field the\n"
    "value that is not empty, of several the longest. Nothing is lost: every value not kept in a field becomes a\n"
    "labelled line of Address & Notes (\"Phone (mobile): ...\", \"E-mail: ...\"), and the contacts' cards become\n"
    "one that holds all their properties. The other contacts are deleted; an import of one of their cards later\n"
    "updates the merged contact, and the next sync sends the merged card and deletes theirs on the server. All\n"
    "in one transaction. Prints the contact kept, its values and the lines added to Address & Notes.\n"
    "\n"
    "Exit status: 0 when the contacts were merged; 1 when a contact is not in the book or the book cannot be\n"
    "written (nothing is merged then); 2 for wrong arguments.\n";

QString line(const QString& text)
{
    QString flat = text;
    for (QChar& c : flat)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return flat;
}

int runMerge(const QCommandLineParser& parser)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList positional = parser.positionalArguments();
    std::vector<std::int32_t> ids;
    for (const QString& argument : positional.mid(1)) {
        bool number = false;
        const int id = argument.toInt(&number);
        if (!number || id <= 0) {
            err << "fernbook merge: \"" << argument << "\" is not a contact's Id.\n";
            return UsageError;
        }
        ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.size() < 2) {
        err << "fernbook merge: give the Ids of two contacts or more.\n";
        return UsageError;
    }
    // The labels of the lines added to Address & Notes follow the program's language.
    const LanguageCode code = ReadStoredLanguage().value_or(English);
    try {
        ContactStore store(positional.at(0));
        const std::optional<exchange::MergeCandidates> contacts = exchange::readForMerge(store, ids);
        if (!contacts) {
            for (const std::int32_t id : ids)
                if (!exchange::readForMerge(store, {id}))
                    err << "fernbook merge: the book has no contact with the Id " << id << ".\n";
            err << "Nothing was merged.\n";
            return 1;
        }
        const std::vector<ContactRecord> records = contacts->records();
        const exchange::MergeResult result =
            exchange::mergeInBook(store, ids, exchange::defaultChoices(records), code, &records);
        if (result.outcome != exchange::MergeResult::Outcome::Merged) {
            err << "fernbook merge: the contacts changed while they were being merged. Nothing was merged.\n";
            return 1;
        }
        QStringList others;
        for (std::size_t i = 1; i < ids.size(); ++i)
            others << QString::number(ids[i]);
        const ContactRecord& r = result.record;
        out << "Kept contact " << result.kept << ", merged with " << others.join(QStringLiteral(", ")) << ":\n"
            << "  First name: " << line(r.Fname) << '\n'
            << "  Last name: " << line(r.Lname) << '\n'
            << "  Phone: " << line(r.Phone) << '\n'
            << "  Fax: " << line(r.Fax) << '\n'
            << "  E-mail: " << line(r.Email) << '\n';
        if (result.added.isEmpty()) {
            out << "Nothing was added to Address & Notes.\n";
        } else {
            out << "Added to Address & Notes:\n";
            for (const QString& added : result.added)
                out << "  " << added << '\n';
        }
    } catch (const StoreError& error) {
        err << "fernbook merge: " << StoreErrorText(error, English) << '\n'
            << StoreErrorDetail(error) << "\nNothing was merged.\n";
        return 1;
    }
    return 0;
}

} // namespace

const Command MergeCommand = {
    "merge", "BOOK ID ID...", "merge contacts that are one person, losing no value", Description, 3, -1,
    nullptr, runMerge,
};

} // namespace ferncard::fernbook
