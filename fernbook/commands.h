#pragma once

// The commands of `fernbook`, the book's tools for scripts and terminals.
// A command is one file that defines its Command, and one row of the table
// in main.cpp. main.cpp parses the arguments with QCommandLineParser: it
// answers --help and --version, and tells unknown options, options without
// their values and a wrong number of arguments as usage errors (exit status
// 2) before the command runs.

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace ferncard::fernbook {

// The exit status of a usage error, which a command's run() may also return
// for a value it refuses (after saying why); the usage follows.
inline constexpr int UsageError = 2;

// A field as one column of a line of output: no tab or line break of its own.
inline QString column(const QString& text)
{
    QString flat = text;
    for (QChar& c : flat)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return flat;
}

struct Command {
    const char* name;
    // The arguments after the name, as the usage line shows them.
    const char* arguments;
    // One line for `fernbook --help`.
    const char* summary;
    // What `fernbook NAME --help` says below the usage line: what the
    // command does and its exit status. The options are listed after it.
    const char* description;
    // How many positional arguments it takes (maxArguments -1: no limit).
    int minArguments;
    int maxArguments;
    // Declares the command's options on `parser` (none: nullptr).
    void (*declareOptions)(QCommandLineParser& parser);
    // Does the work with what the parser found; returns the exit status (0
    // done, 1 failed, UsageError for a refused value). Prints its own
    // results and errors.
    int (*run)(const QCommandLineParser& parser);
};

extern const Command CreateCommand;
extern const Command ImportCommand;
extern const Command ExportCommand;
extern const Command SyncCommand;
extern const Command CheckCommand;
extern const Command BackupCommand;
extern const Command FindCommand;
extern const Command DuplicatesCommand;
extern const Command MergeCommand;

} // namespace ferncard::fernbook
