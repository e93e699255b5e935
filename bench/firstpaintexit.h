#pragma once

#include <functional>

class QWidget;

namespace ferncard::bench {

// Ends the process once `window` has been painted for the first time. The
// paint runs to its end; then the peak resident memory of the process
// (VmHWM) is written to standard output as "peak_kib N" and the process exits
// with code 0 at once, without tearing anything down, so that a clock around
// the whole process measures start-up to first paint.
void exitAfterFirstPaint(QWidget* window);

// The same, but only once `whole()` holds and what it waited for has been
// painted too (the rest of a list read after the first paint); besides the
// peak memory, writes "fill_ms N": the time from the end of the first paint
// to the end of that paint.
void exitWhenWholePainted(QWidget* window, std::function<bool()> whole);

} // namespace ferncard::bench
