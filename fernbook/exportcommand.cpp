#include "contacts/contactstore.h"
#include "contacts/durablefile.h"
#include "exchange/bookexchange.h"
#include "fernbook/commands.h"
#include "language/captions.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <unistd.h>

namespace ferncard::fernbook {
namespace {

constexpr char Usage[] = "usage: fernbook export BOOK [--format vcard4|vcard3|csv] [-o FILE]\n";
constexpr char Help[] =
    "\nWrites every contact of the contact book BOOK, in the order they were added: vCard 4.0 by default, vCard\n"
    "3.0 for older programs, or CSV that Outlook and Google import. Writes to standard output unless -o names a\n"
    "file, which is replaced only when the export is complete, and is on the disk when the command ends. A\n"
    "vCard export gives each contact a UID, kept in the book so that every export names it the same; contacts\n"
    "that came from a card get that card back with only what changed in Ferncard replaced.\n"
    "\nExit status: 0 on success; 1 when the book cannot be read or written or the output cannot be written;\n"
    "2 for wrong arguments.\n";

} // namespace

int runExport(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() == 1 && (args.at(0) == QLatin1String("--help") || args.at(0) == QLatin1String("-h"))) {
        out << Usage << Help;
        return 0;
    }
    QString book;
    QString output;
    exchange::ExportFormat format = exchange::ExportFormat::VCard4;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if ((arg == QLatin1String("--format") || arg == QLatin1String("-o")) && i + 1 < args.size()) {
            const QString& value = args.at(++i);
            if (arg == QLatin1String("-o")) {
                output = value;
            } else if (value == QLatin1String("vcard4")) {
                format = exchange::ExportFormat::VCard4;
            } else if (value == QLatin1String("vcard3")) {
                format = exchange::ExportFormat::VCard3;
            } else if (value == QLatin1String("csv")) {
                format = exchange::ExportFormat::Csv;
            } else {
                err << "fernbook export: unknown format \"" << value << "\"\n" << Usage;
                return 2;
            }
        } else if (book.isEmpty() && !arg.startsWith(QLatin1Char('-'))) {
            book = arg;
        } else {
            err << Usage;
            return 2;
        }
    }
    if (book.isEmpty()) {
        err << Usage;
        return 2;
    }

    const bool terminal = isatty(STDERR_FILENO) == 1;
    auto progress = [&](qint64 done, qint64 total) {
        if (terminal)
            err << "\rExporting " << done << " of " << total << Qt::flush;
        return true;
    };
    try {
        ContactStore store(book);
        if (output.isEmpty()) {
            out.flush();
            QFile standardOutput;
            if (!standardOutput.open(stdout, QIODevice::WriteOnly)) {
                err << "fernbook export: cannot write to standard output\n";
                return 1;
            }
            const exchange::ExportResult result = exchange::exportBook(store, format, standardOutput, progress);
            if (terminal)
                err << '\n';
            if (result.writeFailed || !standardOutput.flush()) {
                err << "fernbook export: standard output: " << standardOutput.errorString() << '\n';
                return 1;
            }
            return 0;
        }
        QSaveFile file(output);
        if (!file.open(QIODevice::WriteOnly)) {
            err << "fernbook export: " << output << ": " << file.errorString() << '\n';
            return 1;
        }
        const exchange::ExportResult result = exchange::exportBook(store, format, file, progress);
        if (terminal)
            err << '\n';
        QString problem = file.errorString();
        if (result.writeFailed || !commitDurably(file, &problem)) {
            err << "fernbook export: " << output << ": " << problem << '\n';
            return 1;
        }
    } catch (const StoreError& error) {
        err << "fernbook export: " << StoreErrorText(error, English) << '\n' << StoreErrorDetail(error) << '\n';
        return 1;
    }
    return 0;
}

} // namespace ferncard::fernbook
