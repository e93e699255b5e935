#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace ferncard::bench {

// The console report as usual, and at the end one table of the figures that
// matter to a user with a big book: each benchmark's median over its
// repetitions, its ratio to the floor or baseline measured in the same run,
// and whether it meets its target.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    SummaryReporter();

    void ReportRuns(const std::vector<Run>& reports) override;

    void printSummary(std::FILE* out) const;

private:
    struct Figure {
        double ms = 0; // the benchmark's own time
        std::map<std::string, double> counters;
        long repetitions = 0;
        std::string error;
    };
    const Figure* find(const std::string& name) const;

    std::map<std::string, Figure> m_figures; // by benchmark name
};

} // namespace ferncard::bench
