// ferncard-search-bench: Find at 200,000 contacts. Each keystroke, typed into
// the real Find window beside the real main window, timed to its first
// screenful painted and to every result counted, against a floor measured
// moments before in the same run: a plain substring scan over the folded
// text of every contact held in memory (19 MB at this size, uncompressed).
// Then what Find adds: the time to read the book at first use, the memory
// it then holds, and a search right after a save. Google Benchmark's flags
// apply; a summary of medians, ratios and targets ends the report. Runs on
// Qt's offscreen platform in a temporary folder.

#include "bench/benchfolder.h"
#include "bench/median.h"
#include "contacts/contactdirectory.h"
#include "contacts/contactsearch.h"
#include "contacts/contactstore.h"
#include "contacts/databasepath.h"
#include "contacts/sqlitehandles.h"
#include "ui/findwindow.h"
#include "ui/mainwindow.h"
#include "ui/toolkit.h"

#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <map>
#include <memory>

namespace ferncard::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int Contacts = 200000;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processor time this thread has used, in milliseconds: on a machine
// busy with other work, it tells what a keystroke costs where the wall clock
// also counts the waits for a processor.
double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

BenchFolder* folder = nullptr;
std::unique_ptr<ui::MainWindow> window;

struct Samples {
    std::vector<double> painted, counted, floor, ratio, cpuPainted, cpuCounted, cpuFloor, cpuRatio;
    int found = 0;
};
std::map<std::string, Samples> keystrokes; // by what was typed
double buildMs = 0, addedMib = 0, indexMib = 0, plainMib = 0, afterSaveMs = 0, searchMs = 0, sortChangeMs = 0,
       afterSortChangeMs = 0;

// The floor: every contact's six folded fields as one plain string each,
// and a scan that looks for every typed word in each.
class PlainScan
{
public:
    explicit PlainScan(const QString& bookPath)
    {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(QFile::encodeName(bookPath).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        DatabaseHandle db(raw);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(raw, "SELECT Fname, Lname, Phone, Fax, Address, Email FROM Data", -1, &statement, nullptr);
        StatementHandle rows(statement);
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            std::string text;
            for (int column = 0; column < 6; ++column) {
                const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                appendFolded(std::string_view(bytes ? bytes : "", std::size_t(sqlite3_column_bytes(statement, column))),
                             text);
                text.push_back('\0');
            }
            m_bytes += text.size();
            m_texts.push_back(std::move(text));
        }
    }

    std::size_t bytes() const { return m_bytes; }

    int count(const QString& typed) const
    {
        std::vector<std::string> words;
        for (const QString& word : typed.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            words.push_back(foldedUtf8(QStringView(word)));
        int found = 0;
        for (const std::string& text : m_texts) {
            bool all = true;
            for (const std::string& word : words)
                all = all && text.find(word) != std::string::npos;
            found += all ? 1 : 0;
        }
        return found;
    }

private:
    std::vector<std::string> m_texts;
    std::size_t m_bytes = 0;
};
std::unique_ptr<PlainScan> plain;

std::size_t heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The main window on the book, its whole list read, and its Find window open.
ui::FindWindow* findWindow(benchmark::State& state)
{
    if (!window) {
        window = std::make_unique<ui::MainWindow>();
        if (!window->Load(folder->bookFolder(Contacts))) {
            state.SkipWithError("the main window did not load the sample book");
            window.reset();
            return nullptr;
        }
        for (int i = 0; i < 1000 && window->listFilling(); ++i)
            QCoreApplication::processEvents();
        window->FindClick();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(); // the search reads the book after the window shows
    }
    if (!plain)
        plain = std::make_unique<PlainScan>(DatabasePath(folder->bookFolder(Contacts)));
    return window->findWindow();
}

// One keystroke: what is in the box becomes `typed` (from `before`, untimed).
void keystroke(benchmark::State& state, const QString& before, const QString& typed)
{
    ui::FindWindow* find = findWindow(state);
    if (!find)
        return;
    auto* box = find->findChild<QLineEdit*>(QStringLiteral("FindText"));
    Samples& samples = keystrokes[typed.toStdString()];
    for (auto _ : state) {
        box->setText(before);
        const double floorCpu = cpuMs();
        const Clock::time_point floorStart = Clock::now();
        const int floorFound = plain->count(typed);
        const double floor = msSince(floorStart);
        const double floorCpuMs = cpuMs() - floorCpu;

        const double startCpu = cpuMs();
        const Clock::time_point start = Clock::now();
        box->setText(typed); // the first screenful found as the text changes
        find->repaint();     // and on the screen
        const double painted = msSince(start);
        const double paintedCpu = cpuMs() - startCpu;
        for (int i = 0; find->isCounting() && i < 1000; ++i)
            QCoreApplication::processEvents(); // every result found and counted after that paint
        find->repaint();
        const double counted = msSince(start);
        const double countedCpu = cpuMs() - startCpu;
        samples.cpuPainted.push_back(paintedCpu);
        samples.cpuCounted.push_back(countedCpu);
        samples.cpuFloor.push_back(floorCpuMs);
        samples.cpuRatio.push_back(countedCpu / floorCpuMs);
        state.SetIterationTime(painted / 1e3);
        samples.painted.push_back(painted);
        samples.counted.push_back(counted);
        samples.floor.push_back(floor);
        samples.ratio.push_back(counted / floor);
        samples.found = find->resultCount();
        // The floor knows no phone numbers: on plain words both must agree.
        if (!typed.contains(QRegularExpression(QStringLiteral("[0-9]"))) && floorFound != find->resultCount()) {
            state.SkipWithError("the window and the plain scan found different contacts");
            break;
        }
    }
    state.counters["found"] = samples.found;
}

// Find's first use: the whole book read in list order and folded into the
// index, and the memory that then stays, searches' buffers included.
void firstUse(benchmark::State& state)
{
    const QString path = DatabasePath(folder->bookFolder(Contacts));
    for (auto _ : state) {
        ContactStore store(path);
        ContactDirectory directory(store);
        directory.updateNameList(SortOrder::FirstName); // the window's list, whole
        const std::size_t before = heapBytes();
        ContactSearch search(store);
        const Clock::time_point start = Clock::now();
        search.refresh();
        const double ms = msSince(start);
        // Its buffers as the window's searches leave them.
        search.findFirst(SearchQuery(u"madrid"), directory.IdMap(), 64);
        search.find(SearchQuery(u"madrid"));
        state.SetIterationTime(ms / 1e3);
        buildMs = ms;
        addedMib = double(heapBytes() - before) / (1024 * 1024);
        indexMib = double(search.memoryBytes()) / (1024 * 1024);
    }
    if (!plain)
        plain = std::make_unique<PlainScan>(path);
    plainMib = double(plain->bytes()) / (1024 * 1024);
    state.counters["added_mib"] = addedMib;
    state.counters["index_mib"] = indexMib;
}

// A save, then the next search: the one changed contact is read again.
void searchAfterSave(benchmark::State& state)
{
    ContactStore store(DatabasePath(folder->writableBookFolder(Contacts)));
    ContactDirectory directory(store);
    ContactSearch search(store);
    search.refresh();
    const SearchQuery query(u"xyzzy");
    std::vector<double> after, alone;
    int saved = 0;
    for (auto _ : state) {
        directory.WriteRecord({QStringLiteral("Saved %1").arg(++saved), "Ruiz", "600 000 000", "", "Madrid", ""}, true,
                              -1);
        Clock::time_point start = Clock::now();
        search.find(query);
        after.push_back(msSince(start));
        start = Clock::now();
        search.find(query);
        alone.push_back(msSince(start));
        state.SetIterationTime(after.back() / 1e3);
    }
    afterSaveMs = median(after);
    searchMs = median(alone);
}

// A change of the list's order while Find is in use: the index put in the
// new order in memory, then the next search.
void sortChange(benchmark::State& state)
{
    ContactStore store(DatabasePath(folder->bookFolder(Contacts)));
    ContactDirectory byFirst(store);
    byFirst.updateNameList(SortOrder::FirstName);
    const std::vector<std::int32_t> firstOrder = byFirst.IdMap();
    byFirst.updateNameList(SortOrder::LastName);
    const std::vector<std::int32_t> lastOrder = byFirst.IdMap();
    ContactSearch search(store);
    search.setOrder(SortOrder::FirstName, firstOrder);
    search.refresh();
    const SearchQuery query(u"madrid");
    std::vector<double> reordered, next;
    bool last = true;
    for (auto _ : state) {
        const std::vector<std::int32_t>& idMap = last ? lastOrder : firstOrder;
        Clock::time_point start = Clock::now();
        search.setOrder(last ? SortOrder::LastName : SortOrder::FirstName, idMap);
        reordered.push_back(msSince(start));
        start = Clock::now();
        search.findFirst(query, idMap, 64);
        next.push_back(msSince(start));
        state.SetIterationTime(reordered.back() / 1e3);
        last = !last;
    }
    sortChangeMs = median(reordered);
    afterSortChangeMs = median(next);
}

void printSummary()
{
    std::printf("\nSummary: medians; each keystroke paired with the plain scan measured moments before;\n"
                "the ratio is the whole answer's against it\n");
    std::printf("%-38s %9s %9s  %-18s %7s  %-24s %s\n", "measure", "painted", "counted", "against", "ratio", "target",
                "result");
    auto row = [](const char* what, double painted, double counted, double floor, double ratio) {
        char against[32], ratioText[16];
        std::snprintf(against, sizeof against, "plain scan %.1f ms", floor);
        std::snprintf(ratioText, sizeof ratioText, "%.2fx", ratio);
        std::printf("%-38s %6.1f ms %6.1f ms  %-18s %7s  %-24s %s\n", what, painted, counted, against, ratioText,
                    "painted < 16, all < 50", painted < 16 && counted < 50 ? "met" : "MISSED");
    };
    for (const auto& [typed, s] : keystrokes) {
        if (s.painted.empty())
            continue;
        char what[64];
        std::snprintf(what, sizeof what, "keystroke \"%s\" (%d found)", typed.c_str(), s.found);
        row(what, median(s.painted), median(s.counted), median(s.floor), median(s.ratio));
        row("  ... in processor time", median(s.cpuPainted), median(s.cpuCounted), median(s.cpuFloor),
            median(s.cpuRatio));
    }
    std::printf("%-38s %9.0f ms\n", "first use: the book read and folded", buildMs);
    std::printf("%-38s %6.1f MiB  (index %.1f MiB; plain folded text %.1f MiB)  %-8s %s\n", "memory Find adds, 200,000",
                addedMib, indexMib, plainMib, "< 15 MiB", addedMib < 15 ? "met" : "MISSED");
    std::printf("%-38s %6.1f ms  (the same search again %.1f ms)\n", "search right after a save", afterSaveMs,
                searchMs);
    std::printf("%-38s %6.1f ms  (then a first screenful %.1f ms)\n", "sort change with Find in use", sortChangeMs,
                afterSortChangeMs);
}

} // namespace
} // namespace ferncard::bench

int main(int argc, char* argv[])
{
    using namespace ferncard::bench;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ferncard"));
    QApplication::setApplicationName(QStringLiteral("Ferncard"));
    QApplication::setQuitOnLastWindowClosed(false);
    BenchFolder benchFolder;
    if (!benchFolder.isValid()) {
        std::fprintf(stderr, "ferncard-search-bench: cannot make a temporary folder\n");
        return 1;
    }
    folder = &benchFolder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, benchFolder.configFolder());
    ferncard::ui::setAskHook([](const ferncard::ui::Question& question) {
        std::fprintf(stderr, "ferncard-search-bench: %s\n", qPrintable(question.text));
        return ferncard::ui::Answer::Yes;
    });
    ferncard::ui::setEndProgramHook([] {});

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RegisterBenchmark("first-use/200000", firstUse)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    // A name typed letter by letter, accented words typed plain, a street, a
    // number in groups and with its country code, two words, and a word
    // nobody has (every contact scanned, none shown).
    const std::pair<const char*, const char*> typing[] = {
        {"", "j"},     {"j", "jo"},       {"jo", "jos"},    {"jos", "jose"}, {"", "nunez"},     {"", "madrid"},
        {"", "600 1"}, {"", "+34 600 1"}, {"", "jose mad"}, {"", "xyzzy"},   {"xyzzy", "xyzz"},
    };
    for (const auto& [before, typed] : typing)
        benchmark::RegisterBenchmark((std::string("keystroke/200000/") + typed).c_str(),
                                     [before = QString::fromUtf8(before), typed = QString::fromUtf8(typed)](
                                         benchmark::State& state) { keystroke(state, before, typed); })
            ->UseManualTime()
            ->Iterations(15)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sort-change/200000", sortChange)
        ->UseManualTime()
        ->Iterations(6)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("after-save/200000", searchAfterSave)
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    window.reset();
    ferncard::ui::setAskHook({});
    printSummary();
    return 0;
}
