#pragma once

#include <QDeadlineTimer>
#include <QImage>
#include <QRect>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillet::test {

// The monotonic clock in ms: the clock the app's log lines carry when it
// runs with QT_MESSAGE_PATTERN "%{time boot}".
inline qint64 monotonicMs()
{
    return QDeadlineTimer::current().deadline();
}

// A look at an area of a screen, taken again and again from its frame buffer
// until stopped; only looks that differ from the one before are kept, each
// with when it was first and last read. Reading the frame buffer costs the
// X server nothing, so even a frame shown for a few milliseconds is seen.
class ScreenWatch {
public:
    struct Look {
        qint64 firstReadFrom = 0; // when the first read that showed it began
        qint64 firstReadTo = 0;   // ... and ended
        qint64 lastReadTo = 0;
        QImage image;
    };

    // `framebuffer` reads the whole screen; it runs on the watch's thread.
    ScreenWatch(std::function<QImage()> framebuffer, QRect area) : m_area(area)
    {
        m_thread = std::thread([this, read = std::move(framebuffer)] {
            while (!m_done) {
                const qint64 from = monotonicMs();
                const QImage screen = read();
                const qint64 to = monotonicMs();
                if (screen.isNull())
                    continue;
                QImage look = screen.copy(m_area);
                const std::lock_guard lock(m_mutex);
                if (!m_looks.empty() && m_looks.back().image == look)
                    m_looks.back().lastReadTo = to;
                else
                    m_looks.push_back({from, to, to, std::move(look)});
            }
        });
    }
    ~ScreenWatch() { stop(); }
    void stop()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    const QRect &area() const { return m_area; }
    std::vector<Look> looks()
    {
        const std::lock_guard lock(m_mutex);
        return m_looks;
    }

private:
    QRect m_area;
    std::atomic<bool> m_done{false};
    std::mutex m_mutex;
    std::vector<Look> m_looks;
    std::thread m_thread;
};

} // namespace quillet::test
