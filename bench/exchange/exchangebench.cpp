// ferncard-exchange-bench: import and export with 10,000 contacts, each
// paired in every iteration with the floor the work cannot go below:
// - import: reading the file, and inserting 10,000 rows with one prepared
//   statement in one transaction into a fresh book;
// - export: the book's ordered scan, and writing the same number of bytes.
// Then `fernbook import` of 50,000 cards as a whole process, beside abook
// converting the same file in the same iteration (Debian's `abook`; the row
// is left out where it is not installed): time from start to exit and peak
// memory, as the kernel counts them for each process.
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
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char** environ;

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
    std::vector<double> peakMib; // whole processes: their peak memory
    std::vector<double> floorPeakMib;
};
std::map<std::string, Samples> samples; // by benchmark name, one entry per iteration

QTemporaryDir* folder = nullptr;
QString cardFile;
qint64 cardFileSize = 0;
std::vector<std::array<QByteArray, 6>> rows; // the same contacts as UTF-8 texts, for the floor's inserts
int bookNumber = 0;

// Cards as phones and address books write them: the six fields and what
// comes with them (company, title, an address, a web page, a birthday, the
// exporter's own properties), about 400 bytes each. `count` of them into
// the file `name`; their six texts into `texts`, for the import floor.
QString makeCardFile(int count, const QString& name, qint64* size, std::vector<std::array<QByteArray, 6>>& texts)
{
    bench::ContactGenerator generator;
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        const ContactRecord record = generator.next();
        texts.push_back({record.Fname.toUtf8(), record.Lname.toUtf8(), record.Phone.toUtf8(), record.Fax.toUtf8(),
                         record.Address.toUtf8(), record.Email.toUtf8()});
        QByteArray card =
            exchange::writeVCard(record, "urn:uuid:bench-" + QByteArray::number(i), exchange::VCardVersion::V30);
        card.chop(int(sizeof("END:VCARD\r\n") - 1));
        card += "ORG:" + record.Lname.toUtf8()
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
    const QString path = folder->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write the sample cards\n");
    *size = bytes.size();
    return path;
}

void makeCardFile()
{
    cardFile = makeCardFile(Contacts, QStringLiteral("contacts.vcf"), &cardFileSize, rows);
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
double importFloor(const QString& path, const std::vector<std::array<QByteArray, 6>>& texts)
{
    ContactStore store(freshBook());
    const Clock::time_point start = Clock::now();
    QFile file(path);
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
    for (const auto& row : texts) {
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
        const double floor = importFloor(cardFile, rows);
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

constexpr int ProcessContacts = 50000;
QString processCardFile;
qint64 processCardFileSize = 0;
std::vector<std::array<QByteArray, 6>> processRows;

struct ProcessRun {
    double seconds = 0;
    double peakMib = 0;
    std::string error; // empty when the process exited with 0
};

// Runs `program` with `arguments` to its end, with its home and settings in
// the bench's folder, and measures the whole process through
// ferncard-measure: from its start to its exit, and its peak memory.
ProcessRun runMeasured(const QString& program, const QStringList& arguments)
{
    ProcessRun run;
    std::vector<std::string> args{MEASURE_PATH, QFile::encodeName(program).toStdString()};
    for (const QString& argument : arguments)
        args.push_back(QFile::encodeName(argument).toStdString());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "HOME=", 5) != 0 && std::strncmp(*entry, "XDG_CONFIG_HOME=", 16) != 0)
            env.emplace_back(*entry);
    env.push_back("HOME=" + QFile::encodeName(folder->path()).toStdString());
    env.push_back("XDG_CONFIG_HOME=" + QFile::encodeName(folder->filePath(QStringLiteral("config"))).toStdString());
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        run.error = "no pipe";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        run.error = args[0] + ": " + std::strerror(spawned);
        return run;
    }
    std::string output;
    char buffer[128];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) != 0;)
        if (got > 0)
            output.append(buffer, std::size_t(got));
        else if (errno != EINTR)
            break;
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    long peakKib = 0;
    int childStatus = -1;
    if (std::sscanf(output.c_str(), "%lf %ld %d", &run.seconds, &peakKib, &childStatus) != 3 || childStatus != 0)
        run.error = args[1] + " failed (status " + std::to_string(childStatus) + ")";
    run.peakMib = double(peakKib) / 1024;
    return run;
}

// `fernbook import` of 50,000 cards into a fresh book, and abook converting
// the same file to its own format, one after the other in each iteration
// (their order alternating).
void importProcesses(benchmark::State& state)
{
    if (processCardFile.isEmpty())
        processCardFile =
            makeCardFile(ProcessContacts, QStringLiteral("contacts-50000.vcf"), &processCardFileSize, processRows);
    const QString abook = QStandardPaths::findExecutable(QStringLiteral("abook"));
    const QString converted = folder->filePath(QStringLiteral("contacts.abook"));
    int iteration = 0;
    for (auto _ : state) {
        const QString book = freshBook();
        const auto runOurs = [&] {
            return runMeasured(QStringLiteral(FERNBOOK_PATH), {"import", book, processCardFile});
        };
        const auto runPeer = [&] {
            QFile::remove(converted); // abook never replaces a file
            return runMeasured(abook, {"--convert", "--informat", "vcard", "--infile", processCardFile, "--outformat",
                                       "abook", "--outfile", converted});
        };
        ProcessRun ours;
        ProcessRun peer;
        if (abook.isEmpty()) {
            ours = runOurs();
        } else if (iteration++ % 2 == 0) {
            ours = runOurs();
            peer = runPeer();
        } else {
            peer = runPeer();
            ours = runOurs();
        }
        if (!ours.error.empty() || !peer.error.empty()) {
            state.SkipWithError((ours.error + peer.error).c_str());
            break;
        }
        state.SetIterationTime(ours.seconds);
        // The least any book of ours could take, in this process: reading the
        // file and inserting its rows into "Data".
        samples["import-process-floor"].ms.push_back(importFloor(processCardFile, processRows) * 1e3);
        Samples& s = samples["import-process"];
        s.ms.push_back(ours.seconds * 1e3);
        s.peakMib.push_back(ours.peakMib);
        if (!abook.isEmpty()) {
            s.floorMs.push_back(peer.seconds * 1e3);
            s.ratio.push_back(ours.seconds / peer.seconds);
            s.floorPeakMib.push_back(peer.peakMib);
        }
        state.counters["peak_mib"] = benchmark::Counter(ours.peakMib);
    }
    state.counters["file_mb"] = double(processCardFileSize) / 1e6;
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

    const auto process = samples.find("import-process");
    if (process == samples.end() || process->second.ms.empty()) {
        std::printf("%-44s %10s  %-22s %7s  %-10s %s\n", "fernbook import, 50,000 cards", "", "", "", "<= 2x abook",
                    "not measured");
        return;
    }
    const Samples& p = process->second;
    char figure[32];
    char against[64];
    char ratioText[32];
    std::snprintf(figure, sizeof figure, "%.0f ms", median(p.ms));
    if (p.floorMs.empty()) {
        std::printf("%-44s %10s  %-22s %7s  %-10s %s\n", "fernbook import, 50,000 cards", figure, "abook not installed",
                    "", "<= 2x abook", "not compared (apt-get install abook)");
    } else {
        const double ratio = median(p.ratio);
        std::snprintf(against, sizeof against, "abook %.0f ms", median(p.floorMs));
        std::snprintf(ratioText, sizeof ratioText, "%.2fx", ratio);
        std::printf("%-44s %10s  %-22s %7s  %-10s %s\n", "fernbook import, 50,000 cards", figure, against, ratioText,
                    "<= 2x", ratio <= 2 ? "met" : "MISSED");
    }
    if (const auto floor = samples.find("import-process-floor"); floor != samples.end()) {
        std::snprintf(against, sizeof against, "read + insert %.0f ms", median(floor->second.ms));
        std::snprintf(ratioText, sizeof ratioText, "%.2fx", median(p.ms) / median(floor->second.ms));
        std::printf("%-44s %10s  %-22s %7s\n", "  (the same against the book's own floor)", "", against, ratioText);
    }
    const double peak = median(p.peakMib);
    std::snprintf(figure, sizeof figure, "%.1f MiB", peak);
    if (p.floorPeakMib.empty())
        against[0] = '\0';
    else
        std::snprintf(against, sizeof against, "abook %.1f MiB", median(p.floorPeakMib));
    std::printf("%-44s %10s  %-22s %7s  %-10s %s\n", "  its peak memory, whole process", figure, against, "",
                "< 60 MiB", peak < 60 ? "met" : "MISSED");
    std::printf("card file: %.2f MB for %d cards\n", double(processCardFileSize) / 1e6, ProcessContacts);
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
    benchmark::RegisterBenchmark("import/50000/process", importProcesses)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
