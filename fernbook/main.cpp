// fernbook: the contact book's tools for scripts and terminals. It never
// opens a window; `fernbook --help` lists the commands.

#include "fernbook/commands.h"

#include <QCoreApplication>
#include <QTextStream>

#include <array>

namespace {

using ferncard::fernbook::runBackup;
using ferncard::fernbook::runCheck;
using ferncard::fernbook::runCreate;
using ferncard::fernbook::runExport;
using ferncard::fernbook::runFind;
using ferncard::fernbook::runImport;
using ferncard::fernbook::runSync;

struct Command {
    const char* name;
    const char* synopsis;
    int (*run)(const QStringList& args);
};

constexpr std::array<Command, 7> Commands = {{
    {"create", "create BOOK                 make an empty contact book (never touches an existing file)", runCreate},
    {"import", "import BOOK FILE...         add the contacts of vCard or CSV files", runImport},
    {"export",
     "export BOOK [--format vcard4|vcard3|csv] [-o FILE]\n"
     "                            write every contact (vCard 4.0 to standard output by default)",
     runExport},
    {"sync",
     "sync BOOK [--url URL] [--user NAME] [--password-stdin]\n"
     "                            synchronize with a CardDAV address book",
     runSync},
    {"check", "check [--repair] BOOK       check the book's integrity (and rebuild its name indexes)", runCheck},
    {"backup", "backup BOOK DEST            copy the book safely, even while Ferncard is using it", runBackup},
    {"find", "find [--mutt] BOOK WORDS... print the contacts the words find (or answer a mail client)", runFind},
}};

void printUsage(QTextStream& out)
{
    out << "usage: fernbook COMMAND ARGUMENTS...\n\nCommands:\n";
    for (const Command& command : Commands)
        out << "  " << command.synopsis << '\n';
    out << "\n`fernbook COMMAND --help` tells more about one command.\n";
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ferncard"));
    QCoreApplication::setApplicationName(QStringLiteral("Ferncard"));
    QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.isEmpty()) {
        printUsage(err);
        return 2;
    }
    const QString name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        printUsage(out);
        return 0;
    }
    for (const Command& command : Commands)
        if (name == QLatin1String(command.name))
            return command.run(args);
    err << "fernbook: unknown command \"" << name << "\"\n\n";
    printUsage(err);
    return 2;
}
