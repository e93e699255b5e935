// ferncard-merge-bench: File > Merge Duplicates... at 200,000 contacts.
// Finding every group of the book, against one ordered scan of the same book
// (the main list's read, over its covering name index) measured moments
// before in the same iteration; a merge clicked in the real window beside
// the real main window, its question answered, timed to its answer painted
// (both windows) and to the whole list read again, against a bare repaint
// and the ordered scan; and the merge's transaction alone. Google
// Benchmark's flags apply; a summary of medians, ratios and targets ends the
// report. Runs on Qt's offscreen platform in a temporary folder.

#include "bench/benchfolder.h"
#include "bench/median.h"
#include "bench/orderedscan.h"
#include "contacts/contactstore.h"
#include "contacts/databasepath.h"
#include "contacts/duplicatefinder.h"
#include "exchange/bookmerge.h"
#include "ui/mainwindow.h"
#include "ui/mergewindow.h"
#include "ui/toolkit.h"

#include <QApplication>
#include <QSettings>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace ferncard::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int Contacts = 200000;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

BenchFolder* folder = nullptr;
std::unique_ptr<ui::MainWindow> window;
QString unexpectedMessage; // a message box other than the question before a merge

struct Samples {
    std::vector<double> measured, floor, ratio, whole, wholeFloor, wholeRatio;
};
Samples finding, merging, transaction;
int groupsFound = 0;

// Every group of the book, each iteration on a store opened before it.
void findGroups(benchmark::State& state)
{
    const QString path = DatabasePath(folder->bookFolder(Contacts));
    OrderedScan scan(path, SortOrder::FirstName);
    ContactStore store(path);
    int rows = 0;
    for (auto _ : state) {
        const double floor = scan.time(rows) * 1e3;
        const Clock::time_point start = Clock::now();
        const std::vector<DuplicateGroup> groups = findDuplicates(store);
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1e3);
        finding.measured.push_back(ms);
        finding.floor.push_back(floor);
        finding.ratio.push_back(ms / floor);
        groupsFound = int(groups.size());
    }
    state.counters["groups"] = groupsFound;
}

// Lets the window finish what a handler started: the repaint and the rest of
// a list read after it.
void settle()
{
    for (int i = 0; i < 3 || (window->listFilling() && i < 1000); ++i)
        QCoreApplication::processEvents();
}

// Merge clicked in the window, Yes answered: to the answer painted in both
// windows (the main list's first screenful, the next group), and to the
// whole list read again. Each iteration merges the group the window shows.
void mergeInWindow(benchmark::State& state)
{
    if (!window) {
        window = std::make_unique<ui::MainWindow>();
        if (!window->Load(folder->writableBookFolder(Contacts))) {
            state.SkipWithError("the main window did not load the sample book");
            window.reset();
            return;
        }
        settle();
        window->MergeDuplicatesClick();
        settle();
    }
    ui::MergeWindow* merge = window->mergeWindow();
    OrderedScan scan(window->databasePath(), SortOrder::FirstName);
    int rows = 0;
    for (auto _ : state) {
        if (merge->groupsLeft() == 0) {
            state.SkipWithError("no group left to merge");
            break;
        }
        const double wholeFloor = scan.time(rows) * 1e3;
        Clock::time_point start = Clock::now();
        window->repaint();
        merge->repaint();
        const double floor = msSince(start);

        const int before = merge->groupsLeft();
        start = Clock::now();
        merge->MergeClick();
        window->repaint();
        merge->repaint();
        const double painted = msSince(start);
        settle();
        window->repaint();
        const double whole = msSince(start);
        if (merge->groupsLeft() != before - 1 || !unexpectedMessage.isEmpty()) {
            state.SkipWithError(("the group was not merged: " + unexpectedMessage).toStdString().c_str());
            break;
        }
        state.SetIterationTime(painted / 1e3);
        merging.measured.push_back(painted);
        merging.floor.push_back(floor);
        merging.ratio.push_back(painted / floor);
        merging.whole.push_back(whole);
        merging.wholeFloor.push_back(wholeFloor);
        merging.wholeRatio.push_back(whole / wholeFloor);
    }
}

// The merge's transaction alone: the cards merged and the book written,
// synchronously to the disk, as the window's Merge does it.
void mergeInBook(benchmark::State& state)
{
    ContactStore store(DatabasePath(folder->writableBookFolder(Contacts)));
    const std::vector<DuplicateGroup> groups = findDuplicates(store);
    std::size_t next = groups.size() / 2; // groups the window did not take
    for (auto _ : state) {
        std::optional<exchange::MergeCandidates> contacts;
        while (!contacts && next < groups.size())
            contacts = exchange::readForMerge(store, groups[next++].ids);
        if (!contacts) {
            state.SkipWithError("no group left to merge");
            break;
        }
        const std::vector<ContactRecord> records = contacts->records();
        const Clock::time_point start = Clock::now();
        const exchange::MergeResult result =
            exchange::mergeInBook(store, contacts->ids, exchange::defaultChoices(records), English, &records);
        const double ms = msSince(start);
        if (result.outcome != exchange::MergeResult::Outcome::Merged) {
            state.SkipWithError("the group was not merged");
            break;
        }
        state.SetIterationTime(ms / 1e3);
        transaction.measured.push_back(ms);
    }
}

void printSummary()
{
    std::printf("\nSummary: medians; floors measured in the same run, moments before each measure\n");
    std::printf("%-44s %10s  %-26s %7s  %-10s %s\n", "measure", "median", "floor", "ratio", "target", "result");
    if (!finding.measured.empty()) {
        const double ms = median(finding.measured);
        std::printf("%-44s %7.1f ms  ordered scan %7.1f ms    %6.2fx  %-10s %s\n", "find every group, 200,000", ms,
                    median(finding.floor), median(finding.ratio), "< 1 s", ms < 1000 ? "met" : "MISSED");
        std::printf("%-44s %7d\n", "  groups found", groupsFound);
    }
    if (!merging.measured.empty()) {
        const double ms = median(merging.measured);
        std::printf("%-44s %7.1f ms  repaint %7.2f ms         %6.2fx  %-10s %s\n",
                    "merge in the window, answer painted", ms, median(merging.floor), median(merging.ratio), "< 16 ms",
                    ms < 16 ? "met" : "MISSED");
        std::printf("%-44s %7.1f ms  ordered scan %7.1f ms    %6.2fx\n", "  ... whole list read again",
                    median(merging.whole), median(merging.wholeFloor), median(merging.wholeRatio));
    }
    if (!transaction.measured.empty())
        std::printf("%-44s %7.1f ms\n", "  ... of it the merge's transaction", median(transaction.measured));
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
        std::fprintf(stderr, "ferncard-merge-bench: cannot make a temporary folder\n");
        return 1;
    }
    folder = &benchFolder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, benchFolder.configFolder());
    ferncard::ui::setAskHook([](const ferncard::ui::Question& question) {
        if (question.style != ferncard::ui::MessageStyle::Confirm)
            unexpectedMessage = question.text;
        return ferncard::ui::Answer::Yes;
    });
    ferncard::ui::setEndProgramHook([] {});

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RegisterBenchmark("find/200000", findGroups)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("merge-window/200000", mergeInWindow)
        ->UseManualTime()
        ->Iterations(20)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("merge-book/200000", mergeInBook)
        ->UseManualTime()
        ->Iterations(20)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    window.reset();
    ferncard::ui::setAskHook({});
    printSummary();
    return 0;
}
