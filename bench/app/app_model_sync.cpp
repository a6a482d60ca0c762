// The road of an edit between two computers of a couple, through the
// application models and the loopback room: from sendDraft on A until B's live
// board holds the change (B's snapshot written). Reports the median and the
// 99th percentile per edit; the goal is a median of at most 5 ms. A's outbox
// append (two fsyncs) lies on the road before the frame leaves, so the figures
// follow the disk: run with TMPDIR on a tmpfs to see the rest of the road alone.
//
// And an idle, connected model: how many timers it starts over 60 virtual
// seconds in which nothing changes (the goal: the room's heartbeat only).
#include "app/model/app_model.h"
#include "app/support/keychain_access.h"
#include "core/model/wire.h"
#include "core/support/manual_sleeper.h"
#include "core/support/system_sleeper_holder.h"
#include "core/sync/sync_client.h"

#include "../support/spin_until.h"
#include "support/loopback_room.h"
#include "support/memory_keychain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace quillet;

namespace {

const QString tokenA = QStringLiteral("pl1.bench-couple.a.benchalpha");
const QString tokenB = QStringLiteral("pl1.bench-couple.b.benchbravo");

struct Computer {
    Computer(const quillet::test::LoopbackRoom &room, QNetworkAccessManager &network, const QString &token,
             std::shared_ptr<Clock> clock, std::shared_ptr<Sleeping> sleeper)
    {
        auto secrets = std::make_shared<quillet::test::MemoryKeychain>();
        secrets->write(KeychainStore::tokenAccount, token.toUtf8());
        AppEnvironment env;
        env.paths = AppPaths{dir.filePath(QStringLiteral("data"))};
        env.defaults = std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("settings.json")));
        env.keychain = std::make_shared<KeychainStore>(secrets);
        env.clock = std::move(clock);
        env.sleeper = std::move(sleeper);
        env.network = &network;
        env.defaultServerURL = room.serverUrl();
        model = std::make_unique<AppModel>(std::move(env));
        model->start();
    }
    bool connected() const { return model->connection() == ConnectionState::connected(); }

    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;
};

BoardItem movableNote()
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.center = {400, 300};
    item.z = 2;
    item.createdAt = Wire::truncatedToMilliseconds(Date::now());
    item.updatedAt = item.createdAt;
    item.payload =
        NotePayload{PMNode::doc({PMNode::paragraph({PMNode::textNode(QStringLiteral("on the move"))})}),
                    QStringLiteral("blush"), QStringLiteral("pin1"), std::nullopt};
    return item;
}

void editReachesTheOtherComputer(benchmark::State &state)
{
    quillet::test::LoopbackRoom room;
    room.addDevice(tokenA);
    room.addDevice(tokenB);
    if (!room.start()) {
        state.SkipWithError("no loopback port");
        return;
    }
    QNetworkAccessManager network;
    auto clock = std::shared_ptr<Clock>(&SystemClock::shared(), [](Clock *) {});
    Computer a(room, network, tokenA, clock, sharedSystemSleeper());
    Computer b(room, network, tokenB, clock, sharedSystemSleeper());
    if (!spinUntil([&] { return a.connected() && b.connected(); })) {
        state.SkipWithError("the models did not connect");
        return;
    }

    BoardItem note = movableNote();
    std::vector<double> latencies;
    qint64 step = 0;
    for (auto _ : state) {
        // Each edit moves the note; a millisecond apart so that every one wins.
        note.center = {400.0 + static_cast<double>(++step % 500), 300};
        spinUntil([&] { return Wire::truncatedToMilliseconds(Date::now()) > note.updatedAt; });
        a.model->editor().stageUpsert(note, true);
        note = a.model->editor().draftOps().back().asUpsert()->item;

        QElapsedTimer timer;
        timer.start();
        auto sending = spawn([m = a.model.get()](CancellationToken) { return m->sendDraft(); });
        const bool arrived = spinUntil([&] {
            const BoardItem *there = b.model->board().item(note.id);
            return there && there->center == note.center;
        });
        latencies.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (!arrived) {
            state.SkipWithError("the edit did not arrive");
            break;
        }
        spinUntil([&] { return sending.isFinished(); });
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        auto percentile = [&](double p) {
            return latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(p * latencies.size()))];
        };
        state.counters["p50_ms"] = percentile(0.50);
        state.counters["p99_ms"] = percentile(0.99);
    }
    a.model->shutdown();
    b.model->shutdown();
}

void idleModelWakeUps(benchmark::State &state)
{
    quillet::test::LoopbackRoom room;
    room.addDevice(tokenA);
    if (!room.start()) {
        state.SkipWithError("no loopback port");
        return;
    }
    QNetworkAccessManager network;
    for (auto _ : state) {
        auto sleeper = std::make_shared<ManualSleeper>(Date{1800000000});
        Computer a(room, network, tokenA, sleeper, sleeper);
        if (!spinUntil([&] { return a.connected(); })) {
            state.SkipWithError("the model did not connect");
            return;
        }
        spinUntil([&] { return sleeper->pendingSleepCount() > 0; });
        const std::size_t before = sleeper->requestedDurations().size();
        for (int second = 0; second < 60; ++second) {
            sleeper->advance(1);
            QCoreApplication::processEvents();
        }
        const std::vector<double> &asked = sleeper->requestedDurations();
        int heartbeats = 0, others = 0;
        for (std::size_t i = before; i < asked.size(); ++i)
            (asked[i] == SyncClient::Configuration::standard().heartbeatInterval ? heartbeats : others) += 1;
        state.counters["heartbeat_sleeps"] = heartbeats;
        state.counters["other_sleeps"] = others;
        a.model->shutdown();
    }
}

} // namespace

BENCHMARK(editReachesTheOtherComputer)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(idleModelWakeUps)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.hallowby.plimsy.*=false"));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
