// ferncard-bench: how the program fares with big books (32,767 and 200,000
// contacts). Google Benchmark's own flags apply (--benchmark_repetitions,
// --benchmark_filter, ...); after the usual report comes a summary of the
// medians, their ratios to the floors measured in the same run, and the
// targets they meet or miss. Runs on Qt's offscreen platform unless told
// otherwise, in a temporary folder: the user's settings and books are never
// touched.

#include "bench/benchfolder.h"
#include "bench/startupbenchmarks.h"
#include "bench/summaryreporter.h"
#include "bench/windowbenchmarks.h"

#include <QApplication>
#include <QSettings>

#include <benchmark/benchmark.h>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ferncard"));
    QApplication::setApplicationName(QStringLiteral("Ferncard"));
    QApplication::setQuitOnLastWindowClosed(false);

    ferncard::bench::BenchFolder folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "ferncard-bench: cannot make a temporary folder\n");
        return 1;
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.configFolder());

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    const QString programs = QCoreApplication::applicationDirPath();
    ferncard::bench::registerWindowBenchmarks(folder);
    ferncard::bench::registerStartupBenchmarks(folder, programs + QStringLiteral("/ferncard-startup-probe"),
                                               programs + QStringLiteral("/ferncard-startup-baseline"));

    ferncard::bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    ferncard::bench::closeBenchmarkWindows();
    benchmark::Shutdown();
    reporter.printSummary(stdout);
    return 0;
}
