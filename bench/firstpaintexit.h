#pragma once

class QWidget;

namespace ferncard::bench {

// Ends the process once `window` has been painted for the first time. The
// paint runs to its end; then the peak resident memory of the process
// (VmHWM) is written to standard output as "peak_kib N" and the process exits
// with code 0 at once, without tearing anything down, so that a clock around
// the whole process measures start-up to first paint.
void exitAfterFirstPaint(QWidget* window);

} // namespace ferncard::bench
