#include "ui/exchangecommands.h"

#include "contacts/contactstore.h"
#include "contacts/durablefile.h"
#include "exchange/bookexchange.h"
#include "language/captions.h"
#include "language/exchangetexts.h"
#include "ui/toolkit.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSaveFile>

#include <memory>

namespace ferncard::ui {
namespace {

const QString Ferncard = QStringLiteral("Ferncard");

FileDialogHook& fileDialogHook()
{
    static FileDialogHook hook;
    return hook;
}

ProgressHook& progressHook()
{
    static ProgressHook hook;
    return hook;
}

// `suffixes` gives each filter's extension for a file to be saved: a name
// typed without one gets the chosen filter's, and the dialog asks before
// replacing a file under that real name.
ChosenFiles chooseFiles(QWidget* parent, FileChoice choice, const QString& title, const QStringList& filters,
                        const QStringList& suffixes = {})
{
    if (fileDialogHook())
        return fileDialogHook()(parent, choice, title, filters);
    QFileDialog dialog(parent, title, QDir::homePath());
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(0));
    if (choice == FileChoice::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFiles);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(suffixes.value(0));
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
            dialog.setDefaultSuffix(suffixes.value(int(filters.indexOf(filter))));
        });
    }
    ChosenFiles chosen;
    if (dialog.exec() == QDialog::Accepted)
        chosen.paths = dialog.selectedFiles();
    chosen.filter = std::max<qsizetype>(0, filters.indexOf(dialog.selectedNameFilter()));
    return chosen;
}

// The progress dialog of one import or export: it appears only when the
// work lasts longer than a moment, and its Cancel stops the work.
class Progress
{
public:
    Progress(QWidget* parent, const QString& label, LanguageCode code)
        : m_dialog(label, ExchangeTextFor(ExchangeText::CancelButton, code), 0, 100, parent)
    {
        m_dialog.setWindowTitle(Ferncard);
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(400);
        m_dialog.setAutoReset(false);
        m_dialog.setAutoClose(false);
        m_dialog.setValue(0);
    }

    bool step(qint64 done, qint64 total)
    {
        if (total > 0) {
            const qint64 scale = total / INT_MAX + 1; // an import counts bytes, maybe more than an int holds
            m_dialog.setMaximum(int(total / scale));
            m_dialog.setValue(int(std::min(done, total) / scale));
        }
        if (progressHook())
            return progressHook()(done, total);
        return !m_dialog.wasCanceled();
    }

private:
    QProgressDialog m_dialog;
};

// The wait cursor while the files are read, before the progress can be told.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The skipped cards and rows the summary names at most; past that many, the
// box's detail lists every one.
constexpr int SkippedShown = 10;

QString everySkipped(const exchange::ImportSummary& summary, LanguageCode code)
{
    if (int(summary.skipped.size()) <= SkippedShown)
        return {};
    QStringList lines;
    for (const exchange::ImportSummary::Skip& skip : summary.skipped)
        lines << ExchangeTextFor(ExchangeText::SummarySkippedLine, code)
                     .arg(QFileInfo(skip.path).fileName())
                     .arg(skip.line)
                     .arg(exchange::skipReasonText(skip.reason, code));
    return lines.join(u'\n');
}

QString withSuffix(const QString& path, const char* suffix)
{
    return QFileInfo(path).suffix().isEmpty() ? path + QLatin1Char('.') + QLatin1String(suffix) : path;
}

} // namespace

void setFileDialogHook(FileDialogHook hook)
{
    fileDialogHook() = std::move(hook);
}

void setProgressHook(ProgressHook hook)
{
    progressHook() = std::move(hook);
}

bool importContacts(QWidget* parent, ContactStore& store, LanguageCode code)
{
    const QStringList filters = {
        ExchangeTextFor(ExchangeText::FilterContactFiles, code),
        ExchangeTextFor(ExchangeText::FilterVCard, code),
        ExchangeTextFor(ExchangeText::FilterCsv, code),
        ExchangeTextFor(ExchangeText::FilterAll, code),
    };
    const ChosenFiles chosen =
        chooseFiles(parent, FileChoice::Open, ExchangeTextFor(ExchangeText::ImportTitle, code), filters);
    if (chosen.paths.isEmpty())
        return false;

    exchange::FileProblem problem;
    std::optional<std::vector<exchange::ImportFile>> files;
    {
        WaitCursor wait;
        files = exchange::checkContactFiles(chosen.paths, code, &problem);
    }
    const auto tellProblem = [&] {
        ask(exchange::fileProblemText(problem, code) + QStringLiteral("\n\n")
                + ExchangeTextFor(ExchangeText::NothingImported, code),
            MessageStyle::Warning, Ferncard);
    };
    if (!files) {
        tellProblem();
        return false;
    }

    std::optional<exchange::ImportSummary> summary;
    try {
        Progress progress(parent, ExchangeTextFor(ExchangeText::Importing, code), code);
        summary = exchange::importIntoBook(
            store, *files, code, [&](qint64 done, qint64 total) { return progress.step(done, total); }, &problem);
    } catch (const StoreError& error) {
        ask(ExchangeTextFor(ExchangeText::ImportFailed, code) + QStringLiteral("\n\n") + StoreErrorText(error, code),
            MessageStyle::Warning, Ferncard, StoreErrorDetail(error));
        return false;
    }
    if (!summary) {
        if (!problem.path.isEmpty()) // a file that could not be read to its end
            tellProblem();
        else
            ask(ExchangeTextFor(ExchangeText::ImportCancelled, code), MessageStyle::Warning, Ferncard);
        return false;
    }
    ask(exchange::summaryText(*summary, code, SkippedShown), MessageStyle::Information, Ferncard,
        everySkipped(*summary, code));
    return summary->added + summary->updated + summary->doubled > 0;
}

void exportContacts(QWidget* parent, ContactStore& store, LanguageCode code)
{
    const QStringList filters = {
        ExchangeTextFor(ExchangeText::FilterVCard4, code),
        ExchangeTextFor(ExchangeText::FilterVCard3, code),
        ExchangeTextFor(ExchangeText::FilterCsvExport, code),
    };
    const ChosenFiles chosen =
        chooseFiles(parent, FileChoice::Save, ExchangeTextFor(ExchangeText::ExportTitle, code), filters,
                    {QStringLiteral("vcf"), QStringLiteral("vcf"), QStringLiteral("csv")});
    if (chosen.paths.isEmpty())
        return;
    const exchange::ExportFormat format = chosen.filter == 2   ? exchange::ExportFormat::Csv
                                          : chosen.filter == 1 ? exchange::ExportFormat::VCard3
                                                               : exchange::ExportFormat::VCard4;
    const QString path = withSuffix(chosen.paths.first(), format == exchange::ExportFormat::Csv ? "csv" : "vcf");
    const QString shown = QDir::toNativeSeparators(path);
    // The dialog asks before replacing the file it names. When it named one
    // without the extension after all (a dialog of the desktop's own, or a
    // name that is also a folder where the program runs), the file written
    // is another: asked about here.
    if (path != chosen.paths.first() && QFileInfo::exists(path)
        && ask(MessageText(Message::ReplaceQuestion, code).arg(QFileInfo(path).fileName()), MessageStyle::Confirm,
               Ferncard)
               == Answer::No)
        return;

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        ask(ExchangeTextFor(ExchangeText::ExportFailed, code).arg(shown, file.errorString()), MessageStyle::Warning,
            Ferncard);
        return;
    }
    exchange::ExportResult result;
    try {
        Progress progress(parent, ExchangeTextFor(ExchangeText::Exporting, code), code);
        result = exchange::exportBook(store, format, file,
                                      [&](qint64 done, qint64 total) { return progress.step(done, total); });
    } catch (const StoreError& error) {
        file.cancelWriting();
        ask(StoreErrorText(error, code), MessageStyle::Warning, Ferncard, StoreErrorDetail(error));
        return;
    }
    if (result.cancelled) {
        file.cancelWriting();
        ask(ExchangeTextFor(ExchangeText::ExportCancelled, code), MessageStyle::Warning, Ferncard);
        return;
    }
    // Replaced, and on the disk, before the user is told so.
    QString problem = file.errorString();
    if (result.writeFailed || !commitDurably(file, &problem)) {
        ask(ExchangeTextFor(ExchangeText::ExportFailed, code).arg(shown, problem), MessageStyle::Warning, Ferncard);
        return;
    }
    ask(ExchangeTextFor(ExchangeText::Exported, code).arg(result.written).arg(shown), MessageStyle::Information,
        Ferncard);
}

} // namespace ferncard::ui
