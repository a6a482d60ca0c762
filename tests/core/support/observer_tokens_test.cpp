/*
 * Checks a collection that keeps observer tokens, each with the centre it belongs to, as well as
 * Qt signal connections, and undoes them together in removeAll. The recording centres write into
 * one shared vector, so a single log shows both which centre was asked and in what order.
 */
#include "core/support/observer_tokens.h"

#include <QObject>

#include <gtest/gtest.h>

#include <thread>

using namespace quillet;

namespace {

// A centre that records which tokens it was asked to remove, in order.
class RecordingCenter final : public NotificationCenter {
public:
    // The log is borrowed, so it must outlive the centre; the tests declare it first.
    RecordingCenter(std::vector<QString> *log, QString name) : m_log(log), m_name(std::move(name)) {}
    void removeObserver(const std::any &token) override
    {
        // any_cast throws std::bad_any_cast unless the token was added as a QString.
        m_log->push_back(m_name + QLatin1Char(':') + std::any_cast<QString>(token));
    }

private:
    std::vector<QString> *m_log;
    QString m_name;
};

} // namespace

TEST(ObserverTokens, RemovesEachFromItsOwnCentreInOrderOnce)
{
    std::vector<QString> log;
    auto workspace = std::make_shared<RecordingCenter>(&log, QStringLiteral("workspace"));
    auto defaults = std::make_shared<RecordingCenter>(&log, QStringLiteral("default"));
    ObserverTokens tokens;
    tokens.removeAll(); // empty: nothing happens

    // The centres alternate on purpose: removal grouped by centre would give another order.
    tokens.add(QStringLiteral("screens"), defaults);
    tokens.add(QStringLiteral("wake"), workspace);
    tokens.add(QStringLiteral("sleep"), defaults);
    tokens.removeAll();
    EXPECT_EQ(log, (std::vector<QString>{"default:screens", "workspace:wake", "default:sleep"}));

    tokens.removeAll();
    EXPECT_EQ(log.size(), 3u);

    tokens.add(QStringLiteral("later"), workspace);
    tokens.removeAll();
    EXPECT_EQ(log.back(), QStringLiteral("workspace:later"));
}

TEST(ObserverTokens, SignalConnectionsAreDisconnected)
{
    QObject sender;
    int calls = 0;
    ObserverTokens tokens;
    tokens.add(QObject::connect(&sender, &QObject::objectNameChanged, [&] { ++calls; }));
    sender.setObjectName(QStringLiteral("one"));
    tokens.removeAll();
    sender.setObjectName(QStringLiteral("two"));
    EXPECT_EQ(calls, 1);
}

TEST(ObserverTokens, AddsFromSeveralThreadsAreAllKept)
{
    std::vector<QString> log;
    auto center = std::make_shared<RecordingCenter>(&log, QStringLiteral("c"));
    ObserverTokens tokens;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Four threads times 250 adds make the 1000 below. The threads only add; the centre's
            // unlocked log is written later, by removeAll on the test's own thread.
            for (int i = 0; i < 250; ++i)
                tokens.add(QStringLiteral("%1-%2").arg(t).arg(i), center);
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(tokens.count(), 1000u);
    tokens.removeAll();
    EXPECT_EQ(log.size(), 1000u);
    EXPECT_EQ(tokens.count(), 0u);
}
