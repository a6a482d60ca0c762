#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::test {

// Makes FIFOs at `paths` and, should anything still be stuck opening or
// reading one after `patience`, opens it for writing and closes it again, so
// the reader sees its end and a test that would hang fails instead.
// rescued() tells whether that was needed.
class FifoRescuer {
public:
    FifoRescuer(QStringList paths, std::chrono::milliseconds patience) : m_paths(std::move(paths))
    {
        for (const QString &path : m_paths)
            m_made = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 && m_made;
        m_thread = std::thread([this, patience] {
            std::unique_lock lock(m_mutex);
            if (m_stop.wait_for(lock, patience, [this] { return m_stopping; }))
                return;
            while (!m_stop.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_stopping; })) {
                for (const QString &path : m_paths)
                    unblock(path);
            }
        });
    }
    ~FifoRescuer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_stop.notify_all();
        m_thread.join();
    }
    FifoRescuer(const FifoRescuer &) = delete;
    FifoRescuer &operator=(const FifoRescuer &) = delete;

    bool made() const { return m_made; }
    bool rescued() const { return m_rescued; }

private:
    void unblock(const QString &path)
    {
        // Succeeds at once only when a reader holds the FIFO open (or is
        // opening it): exactly the stuck case.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode))
            m_rescued = true;
        ::close(fd);
    }

    QStringList m_paths;
    bool m_made = true;
    std::atomic<bool> m_rescued = false;
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace quillet::test
