// ferncard-exchange-bench: import and export with 10,000 contacts, each
// paired in every iteration with the floor the work cannot go below:
// - import: reading the file, and inserting 10,000 rows with one prepared
//   statement in one transaction into a fresh book;
// - export: the book's ordered scan, and writing the same number of bytes.
// Google Benchmark's own flags apply. After the usual report comes a summary
// of the medians over all repetitions and their ratios to the floors. Runs in
// a temporary folder; the user's books are never touched.

#include "bench/bookgenerator.h"
#include "bench/median.h"
#include "contacts/bookfile.h"
#include "contacts/contactstore.h"
#include "contacts/sqlitehandles.h"
#include "exchange/bookexchange.h"
#include "exchange/vcardwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace ferncard;
using ferncard::bench::median;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Contacts = 10000;

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Samples {
    std::vector<double> ms;
    std::vector<double> floorMs;
    std::vector<double> ratio;
    std::vector<double> cardsFloorMs; // export: the scan reads the kept cards too
    std::vector<double> cardsRatio;
};
std::map<std::string, Samples> samples; // by benchmark name, one entry per iteration

QTemporaryDir* folder = nullptr;
QString cardFile;
qint64 cardFileSize = 0;
std::vector<std::array<QByteArray, 6>> rows; // the same contacts as UTF-8 texts, for the floor's inserts
int bookNumber = 0;

// Cards as phones and address books write them: the six fields and what
// comes with them (company, title, an address, a web page, a birthday, the
// exporter's own properties), about 400 bytes each.
void makeCardFile()
{
    bench::ContactGenerator generator;
    QByteArray bytes;
    for (int i = 0; i < Contacts; ++i) {
        const ContactRecord record = generator.next();
        rows.push_back({record.Fname.toUtf8(), record.Lname.toUtf8(), record.Phone.toUtf8(), record.Fax.toUtf8(),
                        record.Address.toUtf8(), record.Email.toUtf8()});
        QByteArray card =
            exchange::writeVCard(record, "urn:uuid:bench-" + QByteArray::number(i), exchange::VCardVersion::V30);
        card.chop(int(sizeof("END:VCARD\r\n") - 1));
        card += "ORG:" + rows.back()[1]
                + " Consulting;Ventas\r\n"
                  "TITLE:Account manager\r\n"
                  "item1.ADR;type=HOME;type=pref:;;Calle Mayor "
                + QByteArray::number(i % 200)
                + ";Madrid;;28013;España\r\nitem1.X-ABADR:es\r\n"
                  "BDAY;value=date:1980-05-17\r\n"
                  "REV:2024-01-01T00:00:00Z\r\n"
                  "END:VCARD\r\n";
        bytes += card;
    }
    cardFile = folder->filePath(QStringLiteral("contacts.vcf"));
    QFile file(cardFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write the sample cards\n");
    cardFileSize = bytes.size();
}

QString freshBook()
{
    const QString path = folder->filePath(QStringLiteral("book-%1.mdb").arg(++bookNumber));
    createBook(path);
    return path;
}

void record(benchmark::State& state, const char* name, double ms, double floorMs)
{
    Samples& s = samples[name];
    s.ms.push_back(ms);
    s.floorMs.push_back(floorMs);
    s.ratio.push_back(ms / floorMs);
    state.counters["floor_ms"] = benchmark::Counter(floorMs);
    state.counters["ratio"] = benchmark::Counter(ms / floorMs);
}

// Reading the file and inserting the rows, nothing else.
double importFloor()
{
    ContactStore store(freshBook());
    const Clock::time_point start = Clock::now();
    QFile file(cardFile);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    benchmark::DoNotOptimize(bytes.data());
    sqlite3* db = store.connection();
    WriteTransaction transaction(db);
    transaction.begin();
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Data (Fname, Lname, Phone, Fax, Address, Email) VALUES (?, ?, ?, ?, ?, ?)", -1,
                       &raw, nullptr);
    StatementHandle insert(raw);
    for (const auto& row : rows) {
        for (int i = 0; i < 6; ++i)
            sqlite3_bind_text(raw, i + 1, row[std::size_t(i)].constData(), int(row[std::size_t(i)].size()),
                              SQLITE_STATIC);
        sqlite3_step(raw);
        sqlite3_reset(raw);
    }
    insert.reset();
    transaction.commit();
    return seconds(start);
}

void importCards(benchmark::State& state)
{
    for (auto _ : state) {
        const double floor = importFloor();
        ContactStore store(freshBook());
        const Clock::time_point start = Clock::now();
        exchange::FileProblem problem;
        const auto files = exchange::checkContactFiles({cardFile}, English, &problem);
        const auto summary = exchange::importIntoBook(store, *files, English);
        const double import = seconds(start);
        if (!summary || summary->added != Contacts)
            state.SkipWithError("the import did not add every card");
        state.SetIterationTime(import);
        record(state, "import", import * 1e3, floor * 1e3);
    }
    state.counters["file_mb"] = double(cardFileSize) / 1e6;
}

// The book of the imported cards, shared by the export benchmarks.
QString importedBook()
{
    static QString path;
    if (path.isEmpty()) {
        path = freshBook();
        ContactStore store(path);
        exchange::importIntoBook(store, *exchange::checkContactFiles({cardFile}, English, nullptr), English);
        QFile out(folder->filePath(QStringLiteral("warm.vcf")));
        out.open(QIODevice::WriteOnly);
        exchange::exportBook(store, exchange::ExportFormat::VCard4, out); // UIDs kept already: no write later
    }
    return path;
}

// The book's ordered scan and writing `bytes` bytes, nothing else; with
// `withCards` the scan reads each contact's kept card as well.
double exportFloor(ContactStore& store, qint64 bytes, bool withCards)
{
    const QByteArray block(64 * 1024, 'x');
    const Clock::time_point start = Clock::now();
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(store.connection(),
                       withCards ? "SELECT Data.Id, Fname, Lname, Phone, Fax, Address, Email, Uid, Card FROM Data "
                                   "LEFT JOIN Cards ON Cards.Id = Data.Id ORDER BY Data.Id"
                                 : "SELECT Id, Fname, Lname, Phone, Fax, Address, Email FROM Data ORDER BY Id",
                       -1, &raw, nullptr);
    StatementHandle scan(raw);
    qint64 read = 0;
    const int columns = withCards ? 9 : 7;
    while (sqlite3_step(raw) == SQLITE_ROW)
        for (int i = 1; i < columns; ++i)
            read += sqlite3_column_bytes(raw, i);
    benchmark::DoNotOptimize(read);
    scan.reset();
    QFile file(folder->filePath(QStringLiteral("floor.out")));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (qint64 left = bytes; left > 0; left -= block.size())
        file.write(block.constData(), std::min<qint64>(left, block.size()));
    file.close();
    return seconds(start);
}

void exportBook(benchmark::State& state, exchange::ExportFormat format, const char* name)
{
    ContactStore store(importedBook());
    const QString path = folder->filePath(QStringLiteral("export.out"));
    qint64 size = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        const exchange::ExportResult result = exchange::exportBook(store, format, file);
        file.close();
        const double exported = seconds(start);
        size = QFile(path).size();
        if (result.written != Contacts)
            state.SkipWithError("the export did not write every contact");
        const double floor = exportFloor(store, size, false);
        state.SetIterationTime(exported);
        record(state, name, exported * 1e3, floor * 1e3);
        if (format != exchange::ExportFormat::Csv) { // a vCard export reads the kept cards too
            const double cardsFloor = exportFloor(store, size, true);
            samples[name].cardsFloorMs.push_back(cardsFloor * 1e3);
            samples[name].cardsRatio.push_back(exported / cardsFloor);
        }
    }
    state.counters["file_mb"] = double(size) / 1e6;
}

void printSummary()
{
    std::printf("\nSummary: medians of every iteration; each paired with its floor measured moments apart\n");
    std::printf("%-44s %10s  %-22s %7s  %-10s %s\n", "measure", "median", "against", "ratio", "target", "result");
    struct Row {
        const char* name;
        const char* what;
        const char* floor;
    };
    const Row table[] = {
        {"import", "import 10,000 cards (vCard 3.0)", "read + insert"},
        {"export-vcard4", "export 10,000 kept cards as vCard 4.0", "scan + write"},
        {"export-csv", "export 10,000 contacts as CSV", "scan + write"},
    };
    for (const Row& row : table) {
        const auto it = samples.find(row.name);
        if (it == samples.end()) {
            std::printf("%-44s %10s  %-22s %7s  %-10s %s\n", row.what, "", "", "", "<= 5x", "not measured");
            continue;
        }
        const double ratio = median(it->second.ratio);
        char against[64];
        std::snprintf(against, sizeof against, "%s %.1f ms", row.floor, median(it->second.floorMs));
        char figure[32];
        std::snprintf(figure, sizeof figure, "%.1f ms", median(it->second.ms));
        char ratioText[32];
        std::snprintf(ratioText, sizeof ratioText, "%.2fx", ratio);
        std::printf("%-44s %10s  %-22s %7s  %-10s %s\n", row.what, figure, against, ratioText, "<= 5x",
                    ratio <= 5 ? "met" : "MISSED");
        if (!it->second.cardsRatio.empty()) {
            std::snprintf(against, sizeof against, "+ kept cards %.1f ms", median(it->second.cardsFloorMs));
            std::snprintf(ratioText, sizeof ratioText, "%.2fx", median(it->second.cardsRatio));
            std::printf("%-44s %10s  %-22s %7s\n", "  (the same against a scan that reads the cards)", "", against,
                        ratioText);
        }
    }
    std::printf("card file: %.2f MB for %d cards\n", double(cardFileSize) / 1e6, Contacts);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/ferncard-exchange-bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "ferncard-exchange-bench: cannot make a temporary folder\n");
        return 1;
    }
    folder = &dir;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    makeCardFile();
    benchmark::RegisterBenchmark("import/10000", importCards)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        "export/vcard4/10000",
        [](benchmark::State& state) { exportBook(state, exchange::ExportFormat::VCard4, "export-vcard4"); })
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        "export/csv/10000",
        [](benchmark::State& state) { exportBook(state, exchange::ExportFormat::Csv, "export-csv"); })
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
