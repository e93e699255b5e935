#pragma once

namespace ferncard::bench {

class BenchFolder;

// The main window at work on big books, timed in this process: the list
// rebuild in both orders against the bare ordered scan of the same rows,
// choosing a contact, and saving and deleting one against the rebuild alone.
// Benchmark names: "namelist/<contacts>/<first|last>", "choose/<contacts>",
// "save/<contacts>", "delete/<contacts>".
void registerWindowBenchmarks(BenchFolder& folder);

// Closes the windows the benchmarks opened; before the QApplication goes.
void closeBenchmarkWindows();

} // namespace ferncard::bench
