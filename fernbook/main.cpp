// fernbook: the contact book's tools for scripts and terminals. It never
// opens a window; `fernbook --help` lists the commands.

#include "fernbook/commands.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

using ferncard::fernbook::Command;
using ferncard::fernbook::UsageError;

// Every command, in the order --help lists them: a new command is a file of
// its own and a row here.
const Command* const Commands[] = {
    &ferncard::fernbook::CreateCommand, &ferncard::fernbook::ImportCommand,     &ferncard::fernbook::ExportCommand,
    &ferncard::fernbook::SyncCommand,   &ferncard::fernbook::CheckCommand,      &ferncard::fernbook::BackupCommand,
    &ferncard::fernbook::FindCommand,   &ferncard::fernbook::DuplicatesCommand, &ferncard::fernbook::MergeCommand,
};

const QCommandLineOption HelpOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
const QCommandLineOption VersionOption(QStringLiteral("version"), QStringLiteral("Show fernbook's version."));

void printOverview(QTextStream& out)
{
    out << "usage: fernbook COMMAND ARGUMENTS...\n       fernbook --version\n\nCommands:\n";
    for (const Command* command : Commands)
        out << "  " << QStringLiteral("%1 %2").arg(QLatin1String(command->name), QLatin1String(command->arguments))
            << '\n'
            << "      " << command->summary << '\n';
    out << "\n`fernbook COMMAND --help` tells more about one command.\n";
}

int printVersion()
{
    QTextStream(stdout) << "fernbook " << QCoreApplication::applicationVersion() << '\n';
    return 0;
}

QString usageOf(const Command& command)
{
    return QStringLiteral("usage: fernbook %1 %2\n").arg(QLatin1String(command.name), QLatin1String(command.arguments));
}

// The command's help: its usage, its description, then the options as the
// parser lists them.
QString helpOf(const Command& command, const QCommandLineParser& parser)
{
    const QString listed = parser.helpText();
    const qsizetype options = listed.indexOf(QLatin1String("\nOptions:\n"));
    return usageOf(command) + QLatin1Char('\n') + QLatin1String(command.description)
           + (options >= 0 ? listed.mid(options) : QString());
}

int runCommand(const Command& command, const QStringList& arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QCommandLineParser parser;
    parser.addOption(HelpOption);
    parser.addOption(VersionOption);
    if (command.declareOptions)
        command.declareOptions(parser);
    const auto usageError = [&](const QString& problem) {
        err << "fernbook " << command.name << ": " << problem << '\n' << usageOf(command);
        return UsageError;
    };
    if (!parser.parse(QStringList{QCoreApplication::applicationName()} + arguments))
        return usageError(parser.errorText());
    if (parser.isSet(HelpOption)) {
        out << helpOf(command, parser);
        return 0;
    }
    if (parser.isSet(VersionOption))
        return printVersion();
    const QStringList positional = parser.positionalArguments();
    if (positional.size() < command.minArguments)
        return usageError(QStringLiteral("too few arguments."));
    if (command.maxArguments >= 0 && positional.size() > command.maxArguments)
        return usageError(QStringLiteral("unexpected argument \"%1\".").arg(positional.at(command.maxArguments)));
    const int status = command.run(parser);
    if (status == UsageError)
        err << usageOf(command);
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ferncard"));
    QCoreApplication::setApplicationName(QStringLiteral("Ferncard"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FERNCARD_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    // The command's name and everything after it belong to the command.
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    parser.addOption(HelpOption);
    parser.addOption(VersionOption);
    if (!parser.parse(app.arguments())) {
        err << "fernbook: " << parser.errorText() << "\n\n";
        printOverview(err);
        return UsageError;
    }
    QStringList arguments = parser.positionalArguments();
    if (parser.isSet(HelpOption) || (!arguments.isEmpty() && arguments.first() == QLatin1String("help"))) {
        printOverview(out);
        return 0;
    }
    if (parser.isSet(VersionOption))
        return printVersion();
    if (arguments.isEmpty()) {
        printOverview(err);
        return UsageError;
    }
    const QString name = arguments.takeFirst();
    for (const Command* command : Commands)
        if (name == QLatin1String(command->name)) {
            out.flush();
            return runCommand(*command, arguments);
        }
    err << "fernbook: unknown command \"" << name << "\"\n\n";
    printOverview(err);
    return UsageError;
}
