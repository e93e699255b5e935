#include "bench/firstpaintexit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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

// Watches every paint of the program: the window's first, and, when asked
// to wait for something whole, each later one until it is.
class PaintExit : public QObject
{
public:
    PaintExit(QWidget* window, std::function<bool()> whole)
        : QObject(window)
        , m_window(window)
        , m_whole(std::move(whole))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || m_exiting)
            return false;
        if (!m_painted) {
            if (watched != m_window)
                return false;
            m_painted = true;
            // Queued, so that the whole window's paint ends first.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_sinceFirstPaint.start();
                    if (!m_whole || m_whole())
                        exitNow();
                },
                Qt::QueuedConnection);
        } else if (m_whole && m_sinceFirstPaint.isValid() && m_whole()) {
            m_exiting = true;
            QMetaObject::invokeMethod(this, &PaintExit::exitNow, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void exitNow()
    {
        if (m_whole)
            std::printf("fill_ms %.3f\n", double(m_sinceFirstPaint.nsecsElapsed()) / 1e6);
        std::printf("peak_kib %ld\n", peakResidentKib());
        std::fflush(stdout);
        std::_Exit(0);
    }

    QWidget* m_window;
    std::function<bool()> m_whole;
    bool m_painted = false;
    bool m_exiting = false;
    QElapsedTimer m_sinceFirstPaint;
};

} // namespace

void exitAfterFirstPaint(QWidget* window)
{
    new PaintExit(window, {});
}

void exitWhenWholePainted(QWidget* window, std::function<bool()> whole)
{
    new PaintExit(window, std::move(whole));
}

} // namespace ferncard::bench
