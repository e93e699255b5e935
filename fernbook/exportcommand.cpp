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

const QCommandLineOption FormatOption(QStringLiteral("format"), QStringLiteral("vcard4 (the default), vcard3 or csv."),
                                      QStringLiteral("format"), QStringLiteral("vcard4"));
const QCommandLineOption OutputOption({QStringLiteral("o"), QStringLiteral("output")},
                                      QStringLiteral("The file to write (standard output when left out)."),
                                      QStringLiteral("file"));

constexpr char Description[] =
    "Writes every contact of the contact book BOOK, in the order they were added: vCard 4.0 by default, vCard\n"
    "3.0 for older programs, or CSV that Outlook and Google import. Writes to standard output unless -o names a\n"
    "file, which is replaced only when the export is complete, and is on the disk when the command ends. A\n"
    "vCard export gives each contact a UID, kept in the book so that every export names it the same; contacts\n"
    "that came from a card get that card back with only what changed in Ferncard replaced.\n"
    "\nExit status: 0 on success; 1 when the book cannot be read or written or the output cannot be written;\n"
    "2 for wrong arguments.\n";

void declareExportOptions(QCommandLineParser& parser)
{
    parser.addOption(FormatOption);
    parser.addOption(OutputOption);
}

int runExport(const QCommandLineParser& parser)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString book = parser.positionalArguments().at(0);
    const QString output = parser.value(OutputOption);
    const QString formatName = parser.value(FormatOption);
    exchange::ExportFormat format = exchange::ExportFormat::VCard4;
    if (formatName == QLatin1String("vcard3")) {
        format = exchange::ExportFormat::VCard3;
    } else if (formatName == QLatin1String("csv")) {
        format = exchange::ExportFormat::Csv;
    } else if (formatName != QLatin1String("vcard4")) {
        err << "fernbook export: unknown format \"" << formatName << "\"\n";
        return UsageError;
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

} // namespace

const Command ExportCommand = {
    "export",
    "BOOK [--format vcard4|vcard3|csv] [-o FILE]",
    "write every contact (vCard 4.0 to standard output by default)",
    Description,
    1,
    1,
    declareExportOptions,
    runExport,
};

} // namespace ferncard::fernbook
