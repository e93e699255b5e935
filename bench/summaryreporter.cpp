#include "bench/summaryreporter.h"

#include <algorithm>
#include <string>

namespace ferncard::bench {
namespace {

std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string milliseconds(double ms)
{
    return format(ms < 1 ? "%.3f ms" : ms < 100 ? "%.1f ms" : "%.0f ms", ms);
}

} // namespace

SummaryReporter::SummaryReporter()
    : ConsoleReporter(OO_Tabular)
{
}

// Keeps the median of each benchmark; a benchmark run only once has no
// aggregates, so its single run stands in until a median arrives.
void SummaryReporter::ReportRuns(const std::vector<Run>& reports)
{
    for (const Run& run : reports) {
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        if (!median && !single && !run.error_occurred)
            continue;
        Figure& figure = m_figures[run.run_name.function_name];
        if (run.error_occurred) {
            figure.error = run.error_message;
            continue;
        }
        figure.ms = run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        figure.repetitions = long(run.repetitions);
        figure.counters.clear();
        for (const auto& [name, counter] : run.counters)
            figure.counters[name] = counter.value;
    }
    ConsoleReporter::ReportRuns(reports);
}

const SummaryReporter::Figure* SummaryReporter::find(const std::string& name) const
{
    const auto it = m_figures.find(name);
    return it == m_figures.end() || !it->second.error.empty() ? nullptr : &it->second;
}

void SummaryReporter::printSummary(std::FILE* out) const
{
    long repetitions = 0;
    for (const auto& [name, figure] : m_figures)
        repetitions = std::max(repetitions, figure.repetitions);
    std::fprintf(out, "\nSummary: medians of %ld runs; ratios are paired with a floor measured in the same run\n",
                 repetitions);
    std::fprintf(out, "%-40s %10s  %-20s %7s  %-22s %s\n", "measure", "median", "against", "ratio", "target", "result");

    auto row = [out](const std::string& what, const std::string& figure, const std::string& against,
                     const std::string& ratio, const std::string& target, bool measured, bool met) {
        std::fprintf(out, "%-40s %10s  %-20s %7s  %-22s %s\n", what.c_str(), figure.c_str(), against.c_str(),
                     ratio.c_str(), target.c_str(),
                     !measured        ? "not measured"
                     : target.empty() ? ""
                     : met            ? "met"
                                      : "MISSED");
    };
    auto counter = [](const Figure* f, const char* name) {
        const auto it = f->counters.find(name);
        return it == f->counters.end() ? 0.0 : it->second;
    };

    for (const char* size : {"32767", "200000"})
        for (const char* order : {"first", "last"}) {
            const std::string what =
                std::string("list rebuild, ") + (size[0] == '3' ? "32,767" : "200,000") + ", " + order + "-name order";
            const bool small = size[0] == '3';
            const std::string target = small ? "<= 4x scan, < 16 ms" : "<= 4x scan";
            if (const Figure* f = find(std::string("namelist/") + size + "/" + order)) {
                const double ratio = counter(f, "ratio");
                row(what, milliseconds(f->ms), "scan " + milliseconds(counter(f, "floor_ms")), format("%.2fx", ratio),
                    target, true, ratio <= 4 && (!small || f->ms < 16));
            } else {
                row(what, "", "", "", target, false, false);
            }
        }

    if (const Figure* f = find("choose/200000")) {
        const double handler = counter(f, "handler_ms");
        row("choose a contact, 200,000: to fields set", milliseconds(handler), "", "", "< 1 ms", true, handler < 1);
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

    for (const char* op : {"save", "delete"}) {
        const std::string what = std::string(op) + (op[0] == 's' ? " a new contact, 200,000" : " a contact, 200,000");
        if (const Figure* f = find(std::string(op) + "/200000")) {
            const double ratio = counter(f, "ratio");
            row(what, milliseconds(f->ms), "rebuild " + milliseconds(counter(f, "rebuild_ms")), format("%.2fx", ratio),
                "<= 2x rebuild", true, ratio <= 2);
        } else {
            row(what, "", "", "", "<= 2x rebuild", false, false);
        }
    }

    struct Startup {
        const char* name;
        const char* what;
        double maxRatio;
        double maxPeakMib; // 0: no target
    };
    const Startup startups[] = {
        {"startup/0", "empty book", 1.1, 0},
        {"startup/32767", "32,767", 1.5, 40},
        {"startup/200000", "200,000", 3, 70},
    };
    for (const Startup& s : startups) {
        const std::string target = format("<= %.1fx window", s.maxRatio);
        if (const Figure* f = find(s.name)) {
            const double ratio = counter(f, "ratio");
            row(std::string("start-up to first paint, ") + s.what, milliseconds(f->ms),
                "window " + milliseconds(counter(f, "baseline_ms")), format("%.2fx", ratio), target, true,
                ratio <= s.maxRatio);
        } else {
            row(std::string("start-up to first paint, ") + s.what, "", "", "", target, false, false);
        }
    }
    bool baselineShown = false;
    for (const Startup& s : startups) {
        const std::string target = s.maxPeakMib > 0 ? format("<= %.0f MiB", s.maxPeakMib) : "";
        if (const Figure* f = find(s.name)) {
            if (!baselineShown) {
                row("peak memory (RSS), minimal window", format("%.1f MiB", counter(f, "baseline_peak_mib")), "", "",
                    "", true, true);
                baselineShown = true;
            }
            const double peak = counter(f, "peak_mib");
            row(std::string("peak memory (RSS), ") + s.what, format("%.1f MiB", peak), "", "", target, true,
                s.maxPeakMib == 0 || peak <= s.maxPeakMib);
        } else {
            row(std::string("peak memory (RSS), ") + s.what, "", "", "", target, false, false);
        }
    }

    for (const auto& [name, figure] : m_figures)
        if (!figure.error.empty())
            std::fprintf(out, "%s failed: %s\n", name.c_str(), figure.error.c_str());
}

} // namespace ferncard::bench
