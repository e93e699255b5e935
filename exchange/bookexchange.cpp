#include "exchange/bookexchange.h"

#include "contacts/contactbatch.h"
#include "contacts/contactscan.h"
#include "contacts/contactstore.h"
#include "contacts/keptcards.h"
#include "exchange/contactfile.h"
#include "exchange/csvwriter.h"
#include "exchange/vcardwriter.h"
#include "language/exchangetexts.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

namespace ferncard::exchange {
namespace {

// How many contacts go between two reports of progress.
constexpr int ProgressStep = 100;

} // namespace

std::optional<std::vector<LoadedFile>> readContactFiles(const QStringList& paths, LanguageCode code,
                                                        FileProblem* problem)
{
    std::vector<LoadedFile> files;
    for (const QString& path : paths) {
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
            if (problem)
                *problem = {path, FileProblem::Kind::Unreadable,
                            QFileInfo::exists(path) ? file.errorString() : QStringLiteral("No such file")};
            return std::nullopt;
        }
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            if (problem)
                *problem = {path, FileProblem::Kind::Unreadable, file.errorString()};
            return std::nullopt;
        }
        LoadedFile loaded{path, readContactFile(bytes, code)};
        if (loaded.result.contacts.empty()) {
            if (problem)
                *problem = {path, FileProblem::Kind::NoContacts, {}};
            return std::nullopt;
        }
        files.push_back(std::move(loaded));
    }
    return files;
}

std::optional<ImportSummary> importIntoBook(ContactStore& store, const std::vector<LoadedFile>& files,
                                            LanguageCode code, const Progress& progress)
{
    qint64 total = 0;
    for (const LoadedFile& file : files)
        total += qint64(file.result.contacts.size());
    if (progress && !progress(0, total))
        return std::nullopt;

    ImportSummary summary;
    ContactBatch batch(store);
    qint64 done = 0;
    for (const LoadedFile& file : files) {
        for (const Skipped& skipped : file.result.skipped)
            summary.skipped.push_back({file.path, skipped.line, skipped.reason});
        for (const MappedContact& contact : file.result.contacts) {
            if (contact.card.isEmpty()) {
                batch.add(contact.record);
                ++summary.added;
            } else if (batch.put(contact.record, contact.uid, contact.card, code) == ContactBatch::Outcome::Added) {
                ++summary.added;
            } else {
                ++summary.updated;
            }
            summary.photos += contact.photos;
            summary.otherBinaries += contact.otherBinaries;
            if (++done % ProgressStep == 0 && progress && !progress(done, total))
                return std::nullopt; // the batch rolls back
        }
    }
    if (progress && !progress(total, total))
        return std::nullopt;
    batch.commit();
    return summary;
}

QString skipReasonText(SkipReason reason, LanguageCode code)
{
    switch (reason) {
    case SkipReason::NotEnded:
        return ExchangeTextFor(ExchangeText::SkipNotEnded, code);
    case SkipReason::BadLine:
        return ExchangeTextFor(ExchangeText::SkipBadLine, code);
    case SkipReason::Empty:
        return ExchangeTextFor(ExchangeText::SkipEmpty, code);
    case SkipReason::BadRow:
        return ExchangeTextFor(ExchangeText::SkipBadRow, code);
    }
    return {};
}

QString summaryText(const ImportSummary& summary, LanguageCode code, int maxSkipped)
{
    QStringList lines;
    lines << ExchangeTextFor(ExchangeText::SummaryAdded, code).arg(summary.added);
    if (summary.updated > 0)
        lines << ExchangeTextFor(ExchangeText::SummaryUpdated, code).arg(summary.updated);
    if (!summary.skipped.empty()) {
        lines << ExchangeTextFor(ExchangeText::SummarySkipped, code).arg(summary.skipped.size());
        int shown = 0;
        for (const ImportSummary::Skip& skip : summary.skipped) {
            if (shown++ == maxSkipped)
                break;
            lines << QStringLiteral("  ")
                         + ExchangeTextFor(ExchangeText::SummarySkippedLine, code)
                               .arg(QFileInfo(skip.path).fileName())
                               .arg(skip.line)
                               .arg(skipReasonText(skip.reason, code));
        }
        if (int(summary.skipped.size()) > maxSkipped)
            lines << QStringLiteral("  ")
                         + ExchangeTextFor(ExchangeText::SummaryMoreSkipped, code)
                               .arg(int(summary.skipped.size()) - maxSkipped);
    }
    if (summary.photos > 0)
        lines << ExchangeTextFor(ExchangeText::SummaryPhotos, code).arg(summary.photos);
    if (summary.otherBinaries > 0)
        lines << ExchangeTextFor(ExchangeText::SummaryOtherBinaries, code).arg(summary.otherBinaries);
    return lines.join(u'\n');
}

ExportResult exportBook(ContactStore& store, ExportFormat format, QIODevice& out, const Progress& progress)
{
    ExportResult result;
    ContactScan scan(store);
    const qint64 total = scan.count();
    if (progress && !progress(0, total)) {
        result.cancelled = true;
        return result;
    }
    const VCardVersion version = format == ExportFormat::VCard3 ? VCardVersion::V30 : VCardVersion::V40;
    std::vector<std::pair<std::int32_t, QByteArray>> newUids;
    QByteArray chunk;
    constexpr qsizetype ChunkSize = 1 << 16;
    chunk.reserve(ChunkSize + 4096);
    auto flush = [&] {
        if (!chunk.isEmpty() && out.write(chunk) != chunk.size())
            result.writeFailed = true;
        chunk.resize(0); // keeps the allocation for the next chunk
        return !result.writeFailed;
    };
    if (format == ExportFormat::Csv)
        chunk += csvStart();
    while (scan.next()) {
        if (format == ExportFormat::Csv) {
            // The whole values of the kept card, where a field shows them cut.
            const std::array<QByteArrayView, 6> texts = scan.utf8();
            if (!scan.card().isEmpty() && mayHoldCutValues(texts, LanguageCode(scan.language())))
                chunk += csvRow(csvValues(scan.record(), scan.card(), LanguageCode(scan.language())));
            else
                appendCsvRow(chunk, texts);
        } else {
            // A contact without a UID gets one here, kept once the export is
            // written, so that this and every later export name it the same.
            QByteArrayView uid = scan.uid();
            if (!scan.hasKeptRow()) {
                newUids.emplace_back(scan.id(), KeptCards::newUid());
                uid = newUids.back().second;
            }
            // A contact unchanged since its card came needs no second look at the card.
            const std::optional<std::int64_t> kept = scan.keptFields();
            const bool unchanged = kept && !scan.card().isEmpty() && *kept == KeptCards::fieldsFingerprint(scan.utf8());
            if (!unchanged || !appendUnchangedVCard(chunk, uid, version, scan.card()))
                chunk += writeVCard(scan.record(), uid, version, scan.card(), LanguageCode(scan.language()));
        }
        ++result.written;
        if (chunk.size() >= ChunkSize && !flush())
            return result;
        if (result.written % ProgressStep == 0 && progress && !progress(result.written, total)) {
            result.cancelled = true;
            return result;
        }
    }
    if (!flush())
        return result;
    if (!newUids.empty()) {
        ContactBatch batch(store);
        for (const auto& [id, uid] : newUids)
            batch.cards().keepNewUid(id, uid);
        batch.commit();
    }
    if (progress)
        progress(total, total);
    return result;
}

} // namespace ferncard::exchange
