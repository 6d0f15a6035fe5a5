#include "ui/FirstPaintReport.h"

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <ctime>
#include <utility>

namespace
{
/// VmHWM of /proc/self/status in kB, or -1.
long PeakResidentKb()
{
    std::FILE* const status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    long kb = -1;
    char line[256];
    for (int i = 0; i < 100 && std::fgets(line, sizeof line, status); ++i) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            break;
    }
    std::fclose(status);
    return kb;
}

long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

/// Watches every event of the application until the named window has been painted. A
/// window is painted (children included) and flushed while its platform window handles an
/// expose or an update request; the filter delivers such an event itself, so that it can
/// take the time once the delivery is over, and the event then goes no further.
class CFirstPaintFilter : public QObject
{
public:
    CFirstPaintFilter(QString windowName, QObject* parent)
        : QObject(parent), m_windowName(std::move(windowName))
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_done)
            return false;
        if (event->type() == QEvent::Paint) {
            if (auto* const widget = qobject_cast<QWidget*>(watched);
                widget && widget->isWindow() && widget->objectName() == m_windowName)
                m_painted = widget;
            return false;
        }
        if (m_delivering ||
            (event->type() != QEvent::Expose && event->type() != QEvent::UpdateRequest))
            return false;
        auto* const window = qobject_cast<QWindow*>(watched);
        if (!window || !window->isTopLevel())
            return false;
        m_delivering = true;
        QCoreApplication::sendEvent(watched, event);
        m_delivering = false;
        if (m_painted && m_painted->windowHandle() == window)
            Report();
        return true;
    }

private:
    void Report()
    {
        m_done = true;
        const long long stamp = MonotonicNs();
        timespec cpu{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        const long long cpuUs = static_cast<long long>(cpu.tv_sec) * 1000000LL + cpu.tv_nsec / 1000;
        std::fprintf(stdout, "first_paint_ns=%lld peak_rss_kb=%ld cpu_us=%lld\n", stamp,
                     PeakResidentKb(), cpuUs);
        std::fflush(stdout);
        QMetaObject::invokeMethod(m_painted.data(), &QWidget::close, Qt::QueuedConnection);
    }

    QString m_windowName;
    QPointer<QWidget> m_painted;
    bool m_delivering = false;
    bool m_done = false;
};
} // namespace

namespace FirstPaintReport
{
bool InstallIfAsked(const QString& windowName)
{
    if (!qEnvironmentVariableIsSet(kEnvironmentVariable) || !qApp)
        return false;
    qApp->installEventFilter(new CFirstPaintFilter(windowName, qApp));
    return true;
}
} // namespace FirstPaintReport
