#include "bench/startupbenchmarks.h"

#include "bench/benchfolder.h"
#include "bench/orderedscan.h"
#include "contacts/databasepath.h"
#include "contacts/storeerror.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ferncard::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A start-up that takes longer than this has hung (a dialog waiting for a
// person, say); the child is killed and the benchmark reports an error.
constexpr int HangMs = 60000;

struct Programs {
    BenchFolder* folder = nullptr;
    QString probe;
    QString baseline;
    int pairsRun = 0;
};
Programs programs;

struct ProcessRun {
    double seconds = 0;
    double peakMib = 0;
    double fillMs = 0; // with --whole: from the first paint to the whole list painted
    std::string error; // empty when the process painted and exited with 0
};

// The environment of this process, with the children's settings folder and
// Qt's offscreen platform put in.
std::vector<std::string> childEnvironment()
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "XDG_CONFIG_HOME=", 16) != 0 && std::strncmp(*entry, "QT_QPA_PLATFORM=", 16) != 0)
            env.emplace_back(*entry);
    env.push_back("XDG_CONFIG_HOME=" + programs.folder->configFolder().toStdString());
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    return env;
}

// Starts `program` with `arguments`, waits for it to exit and times the
// whole process. The child reports its own peak memory (and the time it
// took to read the rest of its list) on standard output; its standard error
// goes to `errorFile` and, on a failure, into the error text.
ProcessRun runToPaint(const QString& program, const QStringList& arguments, const QString& errorFile)
{
    ProcessRun run;
    const std::string path = QFile::encodeName(program).toStdString();
    std::vector<std::string> args;
    for (const QString& argument : arguments)
        args.push_back(QFile::encodeName(argument).toStdString());
    const std::string errorPath = QFile::encodeName(errorFile).toStdString();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = childEnvironment();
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
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        run.error = "cannot start " + path + ": " + std::strerror(spawned);
        return run;
    }

    std::string output;
    bool hung = false;
    for (;;) {
        pollfd readable{out[0], POLLIN, 0};
        const int ready = poll(&readable, 1, HangMs);
        if (ready == 0) {
            hung = true;
            kill(pid, SIGKILL);
            break;
        }
        char buffer[256];
        const ssize_t got = ready > 0 ? read(out[0], buffer, sizeof buffer) : -1;
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            break; // end of output: the child has exited
        }
        output.append(buffer, std::size_t(got));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();

    const std::size_t at = output.find("peak_kib ");
    if (at != std::string::npos)
        run.peakMib = std::stod(output.substr(at + 9)) / 1024;
    const std::size_t fill = output.find("fill_ms ");
    if (fill != std::string::npos)
        run.fillMs = std::stod(output.substr(fill + 8));
    if (hung)
        run.error = path + " did not paint within a minute";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos)
        run.error = path + " failed (status " + std::to_string(status) + ")";
    if (!run.error.empty()) {
        QFile errors(errorFile);
        if (errors.open(QIODevice::ReadOnly))
            run.error += ": " + errors.read(400).trimmed().toStdString();
    }
    return run;
}

void startup(benchmark::State& state, int contacts)
{
    QString bookFolder;
    try {
        bookFolder = programs.folder->bookFolder(contacts);
    } catch (const StoreError& error) {
        state.SkipWithError(("no sample book: " + error.detail()).toStdString().c_str());
        return;
    }
    const QString probeErrors = programs.folder->filePath(QStringLiteral("probe-stderr.txt"));
    const QString baselineErrors = programs.folder->filePath(QStringLiteral("baseline-stderr.txt"));
    OrderedScan scan(DatabasePath(bookFolder), SortOrder::FirstName);
    double baselineTotal = 0, ratioTotal = 0, peakTotal = 0, baselinePeakTotal = 0, fillTotal = 0, scanTotal = 0,
           fillRatioTotal = 0;
    for (auto _ : state) {
        // Alternate which goes first, so neither always finds the caches the
        // other one warmed.
        const bool baselineFirst = programs.pairsRun++ % 2 == 0;
        ProcessRun baseline;
        if (baselineFirst)
            baseline = runToPaint(programs.baseline, {}, baselineErrors);
        const ProcessRun probe = runToPaint(programs.probe, {bookFolder}, probeErrors);
        if (!baselineFirst)
            baseline = runToPaint(programs.baseline, {}, baselineErrors);
        // The whole list, and the peak memory with it, from a run of its own.
        const ProcessRun whole = runToPaint(programs.probe, {QStringLiteral("--whole"), bookFolder}, probeErrors);
        int rows = 0;
        const double scanMs = scan.isValid() ? scan.time(rows) * 1e3 : 0;
        for (const ProcessRun* run : {&probe, static_cast<const ProcessRun*>(&baseline), &whole})
            if (!run->error.empty()) {
                state.SkipWithError(run->error.c_str());
                return;
            }
        state.SetIterationTime(probe.seconds);
        baselineTotal += baseline.seconds;
        ratioTotal += probe.seconds / baseline.seconds;
        peakTotal += whole.peakMib;
        baselinePeakTotal += baseline.peakMib;
        fillTotal += whole.fillMs;
        scanTotal += scanMs;
        fillRatioTotal += scanMs > 0 ? whole.fillMs / scanMs : 0;
    }
    const auto perIteration = benchmark::Counter::kAvgIterations;
    state.counters["baseline_ms"] = benchmark::Counter(baselineTotal * 1e3, perIteration);
    state.counters["ratio"] = benchmark::Counter(ratioTotal, perIteration);
    state.counters["peak_mib"] = benchmark::Counter(peakTotal, perIteration);
    state.counters["baseline_peak_mib"] = benchmark::Counter(baselinePeakTotal, perIteration);
    state.counters["fill_ms"] = benchmark::Counter(fillTotal, perIteration);
    state.counters["scan_floor_ms"] = benchmark::Counter(scanTotal, perIteration);
    state.counters["fill_ratio"] = benchmark::Counter(fillRatioTotal, perIteration);
}

} // namespace

void registerStartupBenchmarks(BenchFolder& folder, const QString& probeProgram, const QString& baselineProgram)
{
    programs.folder = &folder;
    programs.probe = probeProgram;
    programs.baseline = baselineProgram;
    // One pair per repetition: the medians are taken over the pairs.
    for (int contacts : {0, 32767, 200000})
        benchmark::RegisterBenchmark(("startup/" + std::to_string(contacts)).c_str(), startup, contacts)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
}

} // namespace ferncard::bench
