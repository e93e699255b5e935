#pragma once

#include <QString>

namespace ferncard::bench {

class BenchFolder;

// Start-up to first paint, whole processes: the start-up probe on a book of
// each size against the minimal window, run in pairs (the order alternating
// pair by pair), with the peak resident memory of both. Benchmark names:
// "startup/<contacts>"; the time is the probe's, the counters hold the
// baseline's time, the paired ratio and both peaks.
void registerStartupBenchmarks(BenchFolder& folder, const QString& probeProgram, const QString& baselineProgram);

} // namespace ferncard::bench
