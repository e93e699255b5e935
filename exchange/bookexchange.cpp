/*
 * Imports contact files into the book and exports the book as vCard or CSV. checkContactFiles
 * reads each file only up to its first contact, so a bad file stops an import before anything is
 * written. importIntoBook then reads every file again, a card or row at a time, and hands each
 * contact to an Importer. The Importer decides, through ContactPairing and KeptCards, whether the
 * contact is unchanged, an update, a second version or new, all inside one ContactBatch that is
 * committed only at the end. exportBook walks a ContactScan, writing in chunks, and keeps the UIDs
 * it invented only after all output is written. summaryText, fileProblemText and skipReasonText
 * turn these results into text in the chosen language.
 */
#include "exchange/bookexchange.h"

#include "contacts/contactbatch.h"
#include "contacts/contactpairing.h"
#include "contacts/contactscan.h"
#include "contacts/contactstore.h"
#include "contacts/keptcards.h"
#include "exchange/cardmerge.h"
#include "exchange/contactfile.h"
#include "exchange/csvwriter.h"
#include "exchange/vcardreader.h"
#include "exchange/vcardwriter.h"
#include "language/exchangetexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

namespace ferncard::exchange {
namespace {

// How many contacts go between two reports of progress.
constexpr int ProgressStep = 100;

// A whole number as `code`'s language writes it ("10,000", "10.000").
QString number(qint64 value, LanguageCode code)
{
    QString digits = QString::number(value);
    // Inserts separators from the right, so an insert never shifts the positions still to come:
    // 1234567 gets one at 4, then at 1, giving "1,234,567". Spanish uses '.', and every other
    // language uses ','.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, code == Spanish ? QLatin1Char('.') : QLatin1Char(','));
    return digits;
}

QString unreadableDetail(const QFile& file, const QString& path)
{
    // A missing path gets fixed words instead of the QFile's error text; any other failure reports
    // the QFile's own error.
    return QFileInfo::exists(path) ? file.errorString() : QStringLiteral("No such file");
}

// Places the contacts of an import's files in the book, one at a time, in
// the import's one transaction.
class Importer
{
public:
    // Every write goes through m_batch and is followed by a note to m_pairing, so later contacts
    // of the same import are matched against what this import has already placed. `summary` is
    // held by reference and must outlive the Importer.
    Importer(ContactStore& store, LanguageCode code, ImportSummary& summary)
        : m_batch(store)
        , m_pairing(store)
        , m_code(code)
        , m_summary(summary)
    {
    }

    void place(const MappedContact& contact);
    // Until this runs, nothing of the import is kept; importIntoBook returns early without calling
    // it, and the batch rolls back.
    void commit() { m_batch.commit(); }

private:
    std::optional<std::int64_t> keptFields(const KeptCard& kept);
    void placeMerged(MergedUid merged, const MappedContact& contact, const ContactRecord& into);
    void keepCard(std::int32_t id, const QByteArray& uid, const MappedContact& contact, std::int64_t fields);
    void add(const MappedContact& contact, const QByteArray& uid, std::int64_t fields);
    void list(QStringList& names, const ContactRecord& record)
    {
        // Names stop at MaxListed; the matching count keeps growing in the caller.
        if (names.size() < ImportSummary::MaxListed)
            names << displayName(record);
    }

    ContactBatch m_batch;
    ContactPairing m_pairing;
    LanguageCode m_code;
    ImportSummary& m_summary;
};

// The fingerprint of the six values the kept card gave when it came, read
// from the card again for a row kept before fingerprints were; nothing for a
// UID given by an export, with no card.
std::optional<std::int64_t> Importer::keptFields(const KeptCard& kept)
{
    // A stored fingerprint wins; otherwise the card is read again in the language it was kept in.
    if (kept.fields)
        return kept.fields;
    // A UID-only row gives nothing, so place() cannot show the book unchanged and treats the
    // contact as changed in both.
    if (kept.card.isEmpty())
        return std::nullopt;
    if (const std::optional<MappedContact> mapped = readVCard(kept.card, LanguageCode(kept.language)))
        return KeptCards::fieldsFingerprint(mapped->record);
    return std::nullopt;
}

void Importer::keepCard(std::int32_t id, const QByteArray& uid, const MappedContact& contact, std::int64_t fields)
{
    KeptCard kept;
    kept.id = id;
    // An empty `uid` gets a fresh one, so a contact added as a second version never shares the UID
    // of the contact it was split from.
    kept.uid = uid.isEmpty() ? KeptCards::newUid() : uid;
    kept.card = contact.card;
    kept.language = m_code;
    kept.fields = fields;
    m_batch.cards().store(kept);
    // Noting the card lets a later copy of these very bytes in the same import be found by
    // findCard.
    m_pairing.noteCard(id, contact.card);
}

void Importer::add(const MappedContact& contact, const QByteArray& uid, std::int64_t fields)
{
    const std::int32_t id = m_batch.add(contact.record);
    m_pairing.noteRecord(id, fields);
    // The card is kept only when the contact came with card bytes; without them, only the record
    // and its fingerprint are noted.
    if (!contact.card.isEmpty())
        keepCard(id, uid, contact, fields);
}

// A card that went into a merged contact (mergehistory.h) updates the merged
// contact, never bringing the old contact back nor undoing the merge: the
// very card it was then changes nothing; a card changed since joins the
// merged contact as a merge would, keeping the merged contact's values and
// adding what the card holds that the contact lacks.
void Importer::placeMerged(MergedUid merged, const MappedContact& contact, const ContactRecord& into)
{
    // An empty remembered card never matches, so a merge recorded without a card always goes on to
    // compare values.
    if (!merged.card.isEmpty() && merged.card == contact.card) {
        ++m_summary.unchanged;
        return;
    }
    KeptCards& cards = m_batch.cards();
    const std::optional<KeptCard> kept = cards.find(merged.into);
    const bool hasCard = kept && !kept->card.isEmpty();
    // The merged contact comes first (index 0) with its kept card, or none and language 0; the
    // file's contact is index 1.
    const std::vector<MergeContact> both{
        {into, hasCard ? kept->card : QByteArray(), hasCard ? kept->language : std::int16_t(0)},
        {contact.record, contact.card, m_code}};
    FieldChoices choices{};
    // Takes the file's value only where the merged contact's field is blank after trimming and the
    // file's is not. For example, a book Phone of "" and a file Phone of "555" gives choice 1;
    // every other field keeps 0.
    for (int field = 0; field < 6; ++field)
        choices[std::size_t(field)] =
            fieldValue(into, field).trimmed().isEmpty() && !fieldValue(contact.record, field).trimmed().isEmpty() ? 1
                                                                                                                  : 0;
    // Keeping the merged contact's UID means exports go on naming it the same; a new UID is made
    // only when it has no kept row.
    const QByteArray uid = kept ? kept->uid : KeptCards::newUid();
    const MergedCard card = mergeCards(both, choices, uid, m_code);
    // The file's card is remembered for this merge even when nothing below is written, so the next
    // import of the same bytes stops at the first check as unchanged.
    merged.card = contact.card;
    merged.language = m_code;
    m_pairing.noteMergedCard(merged);
    // Nothing is added and the record is the same, so nothing is written to the book.
    if (card.added == 0 && card.record == into) {
        ++m_summary.unchanged;
        return;
    }
    const std::int64_t fields = KeptCards::fieldsFingerprint(card.record);
    m_batch.update(merged.into, card.record);
    m_pairing.noteRecord(merged.into, fields);
    // The fingerprint of the merged record is stored, so a later import finds the contact "not
    // changed here since" unless someone edits it.
    cards.store({merged.into, uid, card.card, card.language, fields});
    m_pairing.noteCard(merged.into, card.card);
    ++m_summary.updated;
    list(m_summary.updatedNames, card.record);
}

void Importer::place(const MappedContact& contact)
{
    // Computed once and reused for every note and lookup below.
    const std::int64_t fields = KeptCards::fieldsFingerprint(contact.record);
    KeptCards& cards = m_batch.cards();
    std::optional<std::int32_t> target;
    // A contact with a UID is looked up only by that UID, never by its bytes; only a card without
    // a UID falls back to exact card bytes.
    if (!contact.uid.isEmpty())
        target = cards.idForUid(contact.uid);
    else if (!contact.card.isEmpty())
        target = m_pairing.findCard(contact.card);
    std::optional<ContactRecord> inBook;
    if (target)
        inBook = m_pairing.record(*target); // nothing when another tool removed the contact

    // A card that went into a merged contact, unless another contact keeps it now.
    if (std::optional<MergedUid> merged = m_pairing.findMergedCard(contact.uid, contact.card);
        merged && (!inBook || *target == merged->into)) {
        // If the merged contact itself has been removed, the card is placed like any other, below.
        if (const std::optional<ContactRecord> into = m_pairing.record(merged->into)) {
            placeMerged(std::move(*merged), contact, *into);
            return;
        }
    }
    // A kept row is looked for only when the target contact still exists, so a removed contact's
    // card leads to a value match or an add.
    const std::optional<KeptCard> kept = inBook ? cards.find(*target) : std::nullopt;

    if (kept) {
        // Identical bytes to the kept card mean nothing to do.
        if (!kept->card.isEmpty() && kept->card == contact.card) {
            ++m_summary.unchanged;
            return;
        }
        if (*inBook == contact.record) { // the same six values: only the card is new
            keepCard(*target, kept->uid, contact, fields);
            // An empty kept card was a UID given by an export: the contact now gains its card but
            // counts as unchanged. A different card with the same values counts as updated.
            if (kept->card.isEmpty()) {
                ++m_summary.unchanged;
            } else {
                ++m_summary.updated;
                list(m_summary.updatedNames, contact.record);
            }
            return;
        }
        const std::optional<std::int64_t> given = keptFields(*kept);
        // The fingerprint of the values the kept card gave equals that of the book's current
        // values, so no one edited the contact since the card came, and the file's values replace
        // them.
        if (given && *given == KeptCards::fieldsFingerprint(*inBook)) { // not changed here since
            m_batch.update(*target, contact.record);
            m_pairing.noteRecord(*target, fields);
            keepCard(*target, kept->uid, contact, fields);
            ++m_summary.updated;
            list(m_summary.updatedNames, contact.record);
            return;
        }
        // Changed here and in the file: the file's version becomes a contact
        // of its own, unless a contact has it already (kept twice by an
        // import of this file before: that contact keeps this very card,
        // or has its six values).
        if (m_pairing.findCard(contact.card) || m_pairing.findRecord(contact.record, fields)) {
            ++m_summary.alreadyInBook;
            return;
        }
        // An empty UID gives the new contact a UID of its own; the old UID stays with the book's
        // version.
        add(contact, {}, fields);
        ++m_summary.doubled;
        // The book's version is named, as the summary's doubled list expects.
        list(m_summary.doubledNames, *inBook);
        return;
    }

    // Reached with no target, a removed target, or a target without a kept row; an exact six-value
    // match is not added twice.
    if (const std::optional<std::int32_t> same = m_pairing.findRecord(contact.record, fields)) {
        // Kept with its card from now on, so that the next import of it finds
        // the contact even after an edit here.
        if (!contact.card.isEmpty() && !cards.find(*same))
            keepCard(*same, contact.uid, contact, fields);
        ++m_summary.alreadyInBook;
        return;
    }
    // The file's own UID is kept when it has one; when it has none, keepCard makes one.
    add(contact, contact.uid, fields);
    ++m_summary.added;
}

} // namespace

QString displayName(const ContactRecord& record)
{
    // Trims each name before joining, so Fname "" and Lname " Ada " give "Ada", not " Ada".
    QString name = (record.Fname.trimmed() + QLatin1Char(' ') + record.Lname.trimmed()).trimmed();
    if (name.isEmpty())
        name = record.Email.trimmed();
    if (name.isEmpty())
        name = record.Phone.trimmed();
    if (name.isEmpty())
        name = record.Address.section(QLatin1Char('\n'), 0, 0).trimmed().left(40);
    return name.isEmpty() ? QStringLiteral("?") : name;
}

std::optional<std::vector<ImportFile>> checkContactFiles(const QStringList& paths, LanguageCode code,
                                                         FileProblem* problem)
{
    // The first problem ends the whole check; files after it are not looked at.
    std::vector<ImportFile> files;
    for (const QString& path : paths) {
        QFile file(path);
        // A directory or missing path counts as unreadable, like a file that will not open.
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
            if (problem)
                *problem = {path, FileProblem::Kind::Unreadable, unreadableDetail(file, path), {}};
            return std::nullopt;
        }
        ContactReader reader(file, code);
        std::vector<Skipped> skipped;
        ContactReader::Step step;
        // Passes over skipped entries, keeping at most MaxListed of them, until a contact, the end
        // or a failure; only a contact lets the file through.
        while ((step = reader.next()) == ContactReader::Step::Skipped)
            if (skipped.size() < std::size_t(ImportSummary::MaxListed))
                skipped.push_back(reader.skipped());
        if (step == ContactReader::Step::Failed) {
            if (problem)
                *problem = {path, FileProblem::Kind::Unreadable, file.errorString(), {}};
            return std::nullopt;
        }
        if (step == ContactReader::Step::End) {
            if (problem)
                *problem = {path, FileProblem::Kind::NoContacts, {}, std::move(skipped)};
            return std::nullopt;
        }
        // The size recorded here is what importIntoBook sums for its progress total.
        files.push_back({path, file.size()});
    }
    return files;
}

QString fileProblemText(const FileProblem& problem, LanguageCode code)
{
    const QString path = QDir::toNativeSeparators(problem.path);
    if (problem.kind == FileProblem::Kind::Unreadable) {
        QString text = ExchangeTextFor(ExchangeText::FileUnreadable, code).arg(path);
        if (!problem.detail.isEmpty())
            text += QLatin1Char('\n') + problem.detail;
        return text;
    }
    QStringList lines{ExchangeTextFor(ExchangeText::FileNoContacts, code).arg(path)};
    constexpr int Shown = 10;
    // At most 10 skipped lines are shown, whatever MaxListed is; with 25 skipped, 10 lines follow
    // the heading and then a line for the 15 more.
    for (std::size_t i = 0; i < problem.skipped.size() && i < Shown; ++i)
        lines << QStringLiteral("  ")
                     + ExchangeTextFor(ExchangeText::SummarySkippedLine, code)
                           .arg(QFileInfo(problem.path).fileName())
                           .arg(problem.skipped[i].line)
                           .arg(skipReasonText(problem.skipped[i].reason, code));
    if (problem.skipped.size() > Shown)
        lines << QStringLiteral("  ")
                     + ExchangeTextFor(ExchangeText::SummaryMoreSkipped, code).arg(int(problem.skipped.size()) - Shown);
    return lines.join(u'\n');
}

std::optional<ImportSummary> importIntoBook(ContactStore& store, const std::vector<ImportFile>& files,
                                            LanguageCode code, const Progress& progress, FileProblem* problem)
{
    // Progress is in bytes of the checked sizes, not in contacts.
    qint64 total = 0;
    for (const ImportFile& file : files)
        total += file.size;
    if (progress && !progress(0, total))
        return std::nullopt;

    ImportSummary summary;
    Importer importer(store, code, summary);
    qint64 before = 0; // bytes of the files before this one
    int steps = 0;
    for (const ImportFile& importFile : files) {
        QFile file(importFile.path);
        if (!file.open(QIODevice::ReadOnly)) {
            if (problem)
                *problem = {
                    importFile.path, FileProblem::Kind::Unreadable, unreadableDetail(file, importFile.path), {}};
            // Files checked earlier can still vanish or fail to open by now.
            return std::nullopt; // the batch rolls back
        }
        ContactReader reader(file, code);
        for (;;) {
            const ContactReader::Step step = reader.next();
            if (step == ContactReader::Step::End)
                break;
            if (step == ContactReader::Step::Failed) {
                if (problem)
                    *problem = {importFile.path, FileProblem::Kind::Unreadable, file.errorString(), {}};
                return std::nullopt;
            }
            if (step == ContactReader::Step::Skipped) {
                // The post-increment compares the old count, so entries 0 to MaxListed-1 are
                // listed while skippedCount counts them all.
                if (summary.skippedCount++ < ImportSummary::MaxListed)
                    summary.skipped.push_back({importFile.path, reader.skipped().line, reader.skipped().reason});
            } else {
                const MappedContact& contact = reader.contact();
                importer.place(contact);
                summary.photos += contact.photos;
                summary.otherBinaries += contact.otherBinaries;
            }
            // Reports every 100 reader steps, whether contacts or skipped entries. With files of
            // 4000 and 6000 bytes and a position of 1500 in the second, it reports 5500 of 10000.
            if (++steps % ProgressStep == 0 && progress && !progress(before + reader.position(), total))
                return std::nullopt;
        }
        // Adds the size recorded at check time, not the bytes actually read.
        before += importFile.size;
    }
    // A cancel at this last report still comes before the commit, so it discards the whole import.
    if (progress && !progress(total, total))
        return std::nullopt;
    importer.commit();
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
    case SkipReason::CardTooLarge:
        return ExchangeTextFor(ExchangeText::SkipCardTooLarge, code)
            .arg(CardLimit / (1024 * 1024))
            .arg(number(CardLineLimit, code));
    case SkipReason::RowTooLarge:
        return ExchangeTextFor(ExchangeText::SkipRowTooLarge, code)
            .arg(CardLimit / (1024 * 1024))
            .arg(number(CsvColumnLimit, code));
    case SkipReason::NoteTooLong:
        return ExchangeTextFor(ExchangeText::SkipNoteTooLong, code).arg(number(NoteLimit, code));
    }
    // Reached only for a value outside the enumerators.
    return {};
}

QString summaryText(const ImportSummary& summary, LanguageCode code, int maxListed)
{
    QStringList lines;
    // Prints how many entries were left out. For example, a count of 12 with 10 shown adds a line
    // for 2 more.
    const auto more = [&](int count, int shown) {
        if (count > shown)
            lines << QStringLiteral("  ") + ExchangeTextFor(ExchangeText::SummaryMoreSkipped, code).arg(count - shown);
    };
    const auto names = [&](ExchangeText heading, int count, const QStringList& names) {
        if (count == 0)
            return;
        lines << ExchangeTextFor(heading, code).arg(count);
        // The stored names may be fewer than the count once it passes MaxListed; the remainder is
        // still reported through `more`.
        const int shown = int(qMin<qsizetype>(names.size(), maxListed));
        for (int i = 0; i < shown; ++i)
            lines << QStringLiteral("  ") + names.at(i);
        more(count, shown);
    };
    // The added line appears even at zero; every other section appears only when its count is
    // nonzero.
    lines << ExchangeTextFor(ExchangeText::SummaryAdded, code).arg(summary.added);
    names(ExchangeText::SummaryUpdated, summary.updated, summary.updatedNames);
    names(ExchangeText::SummaryDoubled, summary.doubled, summary.doubledNames);
    if (summary.unchanged > 0)
        lines << ExchangeTextFor(ExchangeText::SummaryUnchanged, code).arg(summary.unchanged);
    if (summary.alreadyInBook > 0)
        lines << ExchangeTextFor(ExchangeText::SummaryAlreadyInBook, code).arg(summary.alreadyInBook);
    if (summary.skippedCount > 0) {
        lines << ExchangeTextFor(ExchangeText::SummarySkipped, code).arg(summary.skippedCount);
        const int shown = int(qMin<std::size_t>(summary.skipped.size(), std::size_t(maxListed)));
        for (int i = 0; i < shown; ++i) {
            const ImportSummary::Skip& skip = summary.skipped[std::size_t(i)];
            lines << QStringLiteral("  ")
                         + ExchangeTextFor(ExchangeText::SummarySkippedLine, code)
                               .arg(QFileInfo(skip.path).fileName())
                               .arg(skip.line)
                               .arg(skipReasonText(skip.reason, code));
        }
        more(summary.skippedCount, shown);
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
    // Every format but VCard3 maps to 4.0; CSV does not use the version.
    const VCardVersion version = format == ExportFormat::VCard3 ? VCardVersion::V30 : VCardVersion::V40;
    std::vector<std::pair<std::int32_t, QByteArray>> newUids;
    QByteArray chunk;
    constexpr qsizetype ChunkSize = 1 << 16;
    // Extra room beyond ChunkSize, because a chunk is flushed only once it has passed ChunkSize.
    chunk.reserve(ChunkSize + 4096);
    auto flush = [&] {
        // A short write marks the failure and ends the export; the chunk is emptied either way.
        if (!chunk.isEmpty() && out.write(chunk) != chunk.size())
            result.writeFailed = true;
        chunk.resize(0); // keeps the allocation for the next chunk
        return !result.writeFailed;
    };
    // The CSV start goes into the first chunk, ahead of every row.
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
            // A contact with no kept row gets a new UID now; it is stored only at the end, so a
            // cancelled or failed export keeps none of them.
            if (!scan.hasKeptRow()) {
                newUids.emplace_back(scan.id(), KeptCards::newUid());
                uid = newUids.back().second;
            }
            // A contact unchanged since its card came needs no second look at the card.
            const std::optional<std::int64_t> kept = scan.keptFields();
            // The stored fingerprint matches the current values, so the kept card still describes
            // the contact. If appendUnchangedVCard declines, the card is written anew.
            const bool unchanged = kept && !scan.card().isEmpty() && *kept == KeptCards::fieldsFingerprint(scan.utf8());
            if (!unchanged || !appendUnchangedVCard(chunk, uid, version, scan.card()))
                chunk += writeVCard(scan.record(), uid, version, scan.card(), LanguageCode(scan.language()));
        }
        ++result.written;
        if (chunk.size() >= ChunkSize && !flush())
            return result;
        // Progress here counts contacts, not bytes as in an import.
        if (result.written % ProgressStep == 0 && progress && !progress(result.written, total)) {
            result.cancelled = true;
            return result;
        }
    }
    if (!flush())
        return result;
    if (!newUids.empty()) {
        // A second, separate write batch, opened only once every byte is out.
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
