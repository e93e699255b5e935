#pragma once

namespace ferncard::bench {

class BenchFolder;

// The main window at work on big books, timed in this process. A sort change
// in both orders, saving a contact and deleting one: each from the command to
// its answer painted (against the window's bare repaint) and to the whole
// list in the window (against the bare ordered scan of the same rows).
// Choosing a contact, and type-ahead that finds nothing (against Qt's own
// prefix match). Benchmark names: "sort/<contacts>/<first|last>",
// "choose/<contacts>", "typeahead/<contacts>", "save/<contacts>",
// "delete/<contacts>".
void registerWindowBenchmarks(BenchFolder& folder);

// Closes the windows the benchmarks opened; before the QApplication goes.
void closeBenchmarkWindows();

} // namespace ferncard::bench
