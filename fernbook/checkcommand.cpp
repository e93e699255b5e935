#include "contacts/bookcheck.h"
#include "contacts/shellword.h"
#include "contacts/storeerror.h"
#include "fernbook/commands.h"

#include <QTextStream>

namespace ferncard::fernbook {
namespace {

constexpr int MaxProblemsShown = 10;

const QCommandLineOption RepairOption(
    QStringLiteral("repair"),
    QStringLiteral(
        "Rebuild the name indexes when they are out of date, damaged or missing and the contacts "
        "themselves are intact, then check again. A copy of the book as it was is kept beside it when "
        "its pages must be rewritten. A sound book is not touched, and a book whose contacts are "
        "damaged is left as it is (restore a backup then). A journal left from the file's making, which would "
        "roll a whole copy back to an empty file, is set aside (kept, renamed)."));

constexpr char Description[] = "Checks the contact book BOOK without changing it: runs SQLite's integrity\n"
                               "check, and compares the name order its indexes were built with against this\n"
                               "system's. Says what it found; exits with 0 when the book is sound, 1 when\n"
                               "it is not (or cannot be read), 2 on a usage error.\n";

QString versionText(std::int32_t version)
{
    return QStringLiteral("0x%1").arg(quint32(version), 8, 16, QLatin1Char('0'));
}

void listProblems(QTextStream& out, const QStringList& problems)
{
    out << "SQLite reports:\n";
    for (qsizetype i = 0; i < problems.size() && i < MaxProblemsShown; ++i)
        out << "    " << problems.at(i) << '\n';
    if (problems.size() > MaxProblemsShown)
        out << "    ... and " << problems.size() - MaxProblemsShown << " more\n";
}

QString contactsText(const BookCheck& check)
{
    return check.contacts == 1 ? QStringLiteral("1 contact") : QStringLiteral("%1 contacts").arg(check.contacts);
}

// What the check found, in plain words, and what to do about it. `repairing`
// leaves out the advice to run the repair.
void describe(QTextStream& out, const BookCheck& check, bool repairing)
{
    const QString repairCommand = QStringLiteral("fernbook check --repair ") + shellWord(check.path);
    switch (check.condition) {
    case BookCondition::Sound:
        out << "The book is sound: " << contactsText(check)
            << "; SQLite's integrity check found nothing wrong,\n"
               "and the name indexes follow this system's name order.\n";
        break;
    case BookCondition::StaleOrder:
        out << "The contacts are intact (" << contactsText(check)
            << "), but the name indexes were built with a different version\n"
               "of the name order than this system's (the book records "
            << versionText(check.bookVersion) << ", this system has " << versionText(check.systemVersion)
            << "),\nso names may be listed out of order.\n";
        if (!check.problems.isEmpty())
            listProblems(out, check.problems);
        if (!repairing)
            out << "To rebuild the name indexes: " << repairCommand
                << "\n(Ferncard also rebuilds them itself the next time it opens the book.)\n";
        break;
    case BookCondition::IndexesDamaged:
        out << "The name indexes are damaged or missing, but every contact can still be read (" << contactsText(check)
            << ").\n";
        listProblems(out, check.problems);
        if (!repairing)
            out << "To rebuild the name indexes from the contacts, close Ferncard and run:\n    " << repairCommand
                << "\nA copy of the book as it is now is kept beside it.\n";
        break;
    case BookCondition::TableDamaged:
        out << "The book is damaged beyond its name indexes: the contacts themselves can no longer\n"
               "all be read reliably.\n";
        listProblems(out, check.problems);
        out << "A repair cannot fix this. Restore your latest backup (made with `fernbook backup`):\n"
               "close Ferncard, move this file aside (keep it: the contacts added since the backup\n"
               "are only in it), and copy the backup to "
            << shellWord(check.path) << ".\n";
        break;
    case BookCondition::Unfinished:
        out << "A save into the book was cut off (Ferncard or the computer stopped in the middle\n"
               "of it). Nothing is lost: the journal beside the book holds what is needed to undo\n"
               "that save, and the next program that opens the book for writing does so. Do not\n"
               "delete the file "
            << shellWord(check.path + QStringLiteral("-journal")) << ".\n";
        if (!repairing)
            out << "To finish it now and check the book: " << repairCommand << '\n';
        break;
    case BookCondition::LeftoverJournal:
        out << "The book is whole (" << contactsText(check)
            << "), but a journal left from the file's making is beside it,\n"
            << shellWord(check.path + QStringLiteral("-journal"))
            << ". It records that the file was empty before, so any program that\n"
               "opened the book for writing now would roll it back to an empty file. This is what\n"
               "a copy or a new book is left with when the computer stops just after it was made.\n"
               "Do not open the book with Ferncard or SQLite's tools before the journal is set aside.\n";
        if (check.problems.size() > 1)
            listProblems(out, check.problems.mid(1));
        if (!repairing)
            out << "To set the journal aside (it is kept, renamed) and check the book: " << repairCommand << '\n';
        break;
    case BookCondition::UnfinishedCopy:
        out << "The making of this file (a copy of a book, or a new book) was cut off before it was\n"
               "whole: the journal beside it, "
            << shellWord(check.path + QStringLiteral("-journal"))
            << ", records that the file was\n"
               "empty before, and the file holds no complete book. No save into it ever finished.\n";
        listProblems(out, check.problems);
        out << "A repair cannot make it whole. If it is a copy, make the copy again from the book.\n";
        break;
    case BookCondition::Missing:
        out << "There is no file there.\n";
        break;
    case BookCondition::NotABook:
        out << "This is not a Ferncard contact book: " << check.problems.value(0) << '\n';
        break;
    case BookCondition::Unreadable:
        out << "The book could not be read: " << check.problems.value(0) << '\n'
            << "If Ferncard or another program is busy with it, try again in a moment.\n";
        break;
    }
}

void declareCheckOptions(QCommandLineParser& parser)
{
    parser.addOption(RepairOption);
}

int runCheck(const QCommandLineParser& parser)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const bool repair = parser.isSet(RepairOption);
    const QString path = parser.positionalArguments().at(0);

    if (!repair) {
        const BookCheck check = checkBook(path);
        out << "Book: " << check.path << '\n';
        describe(out, check, false);
        return check.condition == BookCondition::Sound ? 0 : 1;
    }

    BookRepair result;
    try {
        result = repairBook(path);
    } catch (const StoreError& e) {
        err << "fernbook check: the repair of " << e.path() << " failed: " << e.detail()
            << "\nThe book was left as it was.\n";
        return 1;
    }
    out << "Book: " << result.before.path << '\n';
    if (!result.changed) {
        describe(out, result.before, false);
        if (result.before.condition == BookCondition::Sound)
            out << "Nothing to repair; the book was not changed.\n";
        else
            out << "Nothing was changed.\n";
        return result.before.condition == BookCondition::Sound ? 0 : 1;
    }
    if (!result.keptJournal.isEmpty())
        out << "Set the journal left from the file's making aside, in " << result.keptJournal
            << "\n(rolled back, it would have emptied the book).\n";
    switch (result.before.condition) {
    case BookCondition::LeftoverJournal:
        if (!result.keptCopy.isEmpty())
            out << "Rebuilt the name indexes from the contacts.\n";
        break;
    case BookCondition::Unfinished:
        out << "Rolled back the save that was cut off.\n";
        break;
    case BookCondition::StaleOrder:
        out << "Rebuilt the name indexes in this system's name order.\n";
        break;
    default:
        out << "Rebuilt the name indexes from the contacts.\n";
        break;
    }
    if (!result.keptCopy.isEmpty())
        out << "The book as it was before the repair is kept in " << result.keptCopy
            << "\n(delete it once Ferncard shows your contacts again).\n";
    out << "Checked again:\n";
    describe(out, result.after, true);
    return result.after.condition == BookCondition::Sound ? 0 : 1;
}

} // namespace

const Command CheckCommand = {
    "check",
    "[--repair] BOOK",
    "check the book's integrity (and rebuild its name indexes)",
    Description,
    1,
    1,
    declareCheckOptions,
    runCheck,
};

} // namespace ferncard::fernbook
