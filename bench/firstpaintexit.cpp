#include "bench/firstpaintexit.h"

#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ferncard::bench {
namespace {

// VmHWM of this process in KiB, or -1 when /proc can't say. Read from within:
// a parent's rusage would report the memory of the process that spawned it.
long peakResidentKib()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            kib = std::strtol(line + 6, nullptr, 10);
            break;
        }
    std::fclose(status);
    return kib;
}

class FirstPaintExit : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            // Queued, so that the whole window's paint ends first.
            QMetaObject::invokeMethod(
                this,
                [] {
                    std::printf("peak_kib %ld\n", peakResidentKib());
                    std::fflush(stdout);
                    std::_Exit(0);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_painted = false;
};

} // namespace

void exitAfterFirstPaint(QWidget* window)
{
    window->installEventFilter(new FirstPaintExit(window));
}

} // namespace ferncard::bench
