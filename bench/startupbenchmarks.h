#pragma once

#include <QString>

namespace ferncard::bench {

class BenchFolder;

// Start-up to first paint, whole processes: the start-up probe on a book of
// each size against the minimal window, run in pairs (the order alternating
// pair by pair). Then the probe again until its whole list is painted: the
// time from its first paint to then, against the bare ordered scan of the
// book, and its peak resident memory, against the minimal window's.
// Benchmark names: "startup/<contacts>"; the time is the probe's to first
// paint, the counters hold the baseline's time, the paired ratio, the fill
// time, scan and ratio, and both peaks.
void registerStartupBenchmarks(BenchFolder& folder, const QString& probeProgram, const QString& baselineProgram);

} // namespace ferncard::bench
