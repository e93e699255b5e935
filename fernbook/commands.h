#pragma once

// The subcommands of `fernbook`, the book's tools for scripts and terminals.
// Each takes the arguments after its own name and returns the process's exit
// status; each prints its own usage, errors and results.

#include <QStringList>

namespace ferncard::fernbook {

int runCreate(const QStringList& args);
int runImport(const QStringList& args);
int runExport(const QStringList& args);
int runSync(const QStringList& args);
int runCheck(const QStringList& args);
int runBackup(const QStringList& args);
int runFind(const QStringList& args);

} // namespace ferncard::fernbook
