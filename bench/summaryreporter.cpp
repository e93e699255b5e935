/*
 * Collects the figures a benchmark run reports and, once the run is over, prints one table of
 * them. `ReportRuns` is called by the benchmark library as results arrive; it keeps one `Figure`
 * per benchmark function name in `m_figures` and still passes every run to the console reporter.
 * `printSummary` is meant for after all runs, since it only reads `m_figures`: each row shows a
 * median, the floor or baseline it is compared with, their ratio and whether a fixed target was
 * met. Benchmarks that are absent or failed show as "not measured", and their errors are listed at
 * the end.
 */
#include "bench/summaryreporter.h"

#include <algorithm>
#include <string>

namespace ferncard::bench {
namespace {

// The result is cut to 63 characters, which is ample for one formatted number and a short unit.
std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Precision falls as the value grows: 0.25 gives "0.250 ms", 42.37 gives "42.4 ms", 250.6 gives
// "251 ms".
std::string milliseconds(double ms)
{
    return format(ms < 1 ? "%.3f ms" : ms < 100 ? "%.1f ms" : "%.0f ms", ms);
}

} // namespace

// The tabular mode prints the user counters as columns of the usual console report.
SummaryReporter::SummaryReporter()
    : ConsoleReporter(OO_Tabular)
{
}

// Keeps the median of each benchmark; a benchmark run only once has no
// aggregates, so its single run stands in until a median arrives.
void SummaryReporter::ReportRuns(const std::vector<Run>& reports)
{
    for (const Run& run : reports) {
        // Aggregates other than the median (mean, stddev) and the single iterations of repeated
        // benchmarks are ignored; an error is kept whatever the run type.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        if (!median && !single && !run.error_occurred)
            continue;
        Figure& figure = m_figures[run.run_name.function_name];
        // An error keeps any times already stored, but `find` then hides the figure.
        if (run.error_occurred) {
            figure.error = run.error_message;
            continue;
        }
        // Converts from the run's own unit to milliseconds: 5000 in microseconds gives 5000 * 1e3
        // / 1e6 = 5 ms.
        figure.ms = run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        figure.repetitions = long(run.repetitions);
        // A median that follows a single run replaces its counters rather than merging with them.
        figure.counters.clear();
        for (const auto& [name, counter] : run.counters)
            figure.counters[name] = counter.value;
    }
    // The console report is still printed, so this reporter only adds the summary.
    ConsoleReporter::ReportRuns(reports);
}

const SummaryReporter::Figure* SummaryReporter::find(const std::string& name) const
{
    const auto it = m_figures.find(name);
    // Missing and failed benchmarks both give null, which every caller below turns into a "not
    // measured" row.
    return it == m_figures.end() || !it->second.error.empty() ? nullptr : &it->second;
}

void SummaryReporter::printSummary(std::FILE* out) const
{
    // The header reports the largest repetition count of any benchmark; benchmarks may have run
    // fewer.
    long repetitions = 0;
    for (const auto& [name, figure] : m_figures)
        repetitions = std::max(repetitions, figure.repetitions);
    std::fprintf(out, "\nSummary: medians of %ld runs; ratios are paired with a floor measured in the same run\n",
                 repetitions);
    std::fprintf(out, "%-46s %10s  %-20s %7s  %-20s %s\n", "measure", "median", "against", "ratio", "target", "result");

    // The result column reads "not measured" before anything else, is blank when there is no
    // target, and otherwise reads "met" or "MISSED".
    auto row = [out](const std::string& what, const std::string& figure, const std::string& against,
                     const std::string& ratio, const std::string& target, bool measured, bool met) {
        std::fprintf(out, "%-46s %10s  %-20s %7s  %-20s %s\n", what.c_str(), figure.c_str(), against.c_str(),
                     ratio.c_str(), target.c_str(),
                     !measured        ? "not measured"
                     : target.empty() ? ""
                     : met            ? "met"
                                      : "MISSED");
    };
    // A counter the benchmark did not set reads as 0.
    auto counter = [](const Figure* f, const char* name) {
        const auto it = f->counters.find(name);
        return it == f->counters.end() ? 0.0 : it->second;
    };

    struct Startup {
        const char* name;
        const char* what;
        // Also marks the empty book, which gets no whole-list row below.
        double maxPeakMib; // 0: no target
    };
    const Startup startups[] = {
        {"startup/0", "empty book", 0},
        {"startup/32767", "32,767", 36},
        {"startup/200000", "200,000", 45},
    };
    for (const Startup& s : startups) {
        const std::string what = std::string("start-up to first paint, ") + s.what;
        if (const Figure* f = find(s.name)) {
            const double ratio = counter(f, "ratio");
            // The start-up target is a ratio: the probe's median time may be at most 1.2 times the
            // minimal window's.
            row(what, milliseconds(f->ms), "window " + milliseconds(counter(f, "baseline_ms")), format("%.2fx", ratio),
                "<= 1.2x window", true, ratio <= 1.2);
        } else {
            row(what, "", "", "", "<= 1.2x window", false, false);
        }
    }
    for (const Startup& s : startups) {
        const Figure* f = find(s.name);
        if (s.maxPeakMib == 0) // an empty book has no rest to read
            continue;
        const std::string what = std::string("  ... whole list painted, ") + s.what;
        if (f) {
            const double ratio = counter(f, "fill_ratio");
            row(what, milliseconds(counter(f, "fill_ms")), "scan " + milliseconds(counter(f, "scan_floor_ms")),
                format("%.2fx", ratio), "<= 2x scan", true, ratio <= 2);
        } else {
            row(what, "", "", "", "<= 2x scan", false, false);
        }
    }

    // A command's answer on the screen and its whole list, each against its
    // floor: the window's bare repaint, and the bare ordered scan.
    auto command = [&](const std::string& what, const std::string& name) {
        if (const Figure* f = find(name)) {
            row(what + ": answer painted", milliseconds(f->ms), "repaint " + milliseconds(counter(f, "paint_floor_ms")),
                format("%.2fx", counter(f, "painted_ratio")), "< 16 ms", true, f->ms < 16);
            const double ratio = counter(f, "whole_ratio");
            row("  ... whole list", milliseconds(counter(f, "whole_ms")),
                "scan " + milliseconds(counter(f, "scan_floor_ms")), format("%.2fx", ratio), "<= 2x scan", true,
                ratio <= 2);
        } else {
            row(what, "", "", "", "< 16 ms, <= 2x scan", false, false);
        }
    };
    for (const char* size : {"32767", "200000"})
        for (const char* order : {"first", "last"})
            command(std::string("sort to ") + order + "-name order, " + (size[0] == '3' ? "32,767" : "200,000"),
                    std::string("sort/") + size + "/" + order);
    command("save a new contact, 200,000", "save/200000");
    command("delete a contact, 200,000", "delete/200000");

    if (const Figure* f = find("choose/200000")) {
        const double handler = counter(f, "handler_ms");
        row("choose a contact, 200,000: fields set", milliseconds(handler), "", "", "< 1 ms", true, handler < 1);
        // Passing an empty target leaves the result column blank for this row.
        row("  ... and repainted", milliseconds(f->ms), "", "", "", true, true);
    } else {
        row("choose a contact, 200,000", "", "", "", "< 1 ms", false, false);
    }

    if (const Figure* f = find("typeahead/200000")) {
        row("type-ahead, 200,000, no entry matches", milliseconds(f->ms),
            "Qt's match " + milliseconds(counter(f, "floor_ms")), format("%.2fx", counter(f, "ratio")), "< 16 ms", true,
            f->ms < 16);
    } else {
        row("type-ahead, 200,000, no entry matches", "", "", "", "< 16 ms", false, false);
    }

    bool baselineShown = false;
    for (const Startup& s : startups) {
        // The ratio's divisor is held at 0.001 or more, so a baseline peak of 0 cannot divide by
        // zero; a peak of 40 against a baseline of 20 gives "2.00x".
        const std::string target = s.maxPeakMib > 0 ? format("<= %.0f MiB", s.maxPeakMib) : "";
        if (const Figure* f = find(s.name)) {
            // The minimal window's peak is printed once, taken from the first start-up benchmark
            // found.
            if (!baselineShown) {
                row("peak memory (RSS), minimal window", format("%.1f MiB", counter(f, "baseline_peak_mib")), "", "",
                    "", true, true);
                baselineShown = true;
            }
            const double peak = counter(f, "peak_mib");
            row(std::string("peak memory (RSS), whole list, ") + s.what, format("%.1f MiB", peak),
                "window " + format("%.1f MiB", counter(f, "baseline_peak_mib")),
                format("%.2fx", peak / std::max(0.001, counter(f, "baseline_peak_mib"))), target, true,
                s.maxPeakMib == 0 || peak <= s.maxPeakMib);
        } else {
            row(std::string("peak memory (RSS), whole list, ") + s.what, "", "", "", target, false, false);
        }
    }

    // Errors are printed after the table, one per failed benchmark, in name order.
    for (const auto& [name, figure] : m_figures)
        if (!figure.error.empty())
            std::fprintf(out, "%s failed: %s\n", name.c_str(), figure.error.c_str());
}

} // namespace ferncard::bench
