#pragma once

#include <QProcess>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

namespace quillet::test {

// Busy-loop processes on every core while it lives (`perCore` of them a
// core): the machine a person meets the app on when something else, a
// compile or a video, is working hard beside it.
class LoadedMachine {
public:
    explicit LoadedMachine(int perCore = 1)
    {
        const int loops = std::max(2, perCore * QThread::idealThreadCount());
        for (int i = 0; i < loops; ++i) {
            auto *loop = new QProcess;
            loop->start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            m_loops.emplace_back(loop);
        }
    }
    ~LoadedMachine()
    {
        for (const auto &loop : m_loops) {
            loop->kill();
            loop->waitForFinished(5000);
        }
    }
    LoadedMachine(const LoadedMachine &) = delete;
    LoadedMachine &operator=(const LoadedMachine &) = delete;

private:
    std::vector<std::unique_ptr<QProcess>> m_loops;
};

} // namespace quillet::test
