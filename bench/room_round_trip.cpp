// One batch from send() to the room's ack over loopback: the outbox append
// (with its fsyncs), the frame to the loopback room, the ack back and the
// outbox entry's removal being started.
#include "core/outbox/durable_outbox.h"
#include "core/support/system_sleeper_holder.h"
#include "core/sync/qt_web_socket_transport.h"
#include "core/sync/sync_client.h"

#include "support/loopback_room.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quillet;

namespace {

void roomRoundTrip(benchmark::State &state)
{
    const QString token = QStringLiteral("pl1.bench.a.benchsecret");
    quillet::test::LoopbackRoom room;
    room.addDevice(token);
    if (!room.start()) {
        state.SkipWithError("no loopback port");
        return;
    }
    QTemporaryDir root;
    QNetworkAccessManager network;
    auto client = SyncClient::make(room.serverUrl(), CoupleToken(token), std::nullopt, &network,
                                   std::make_shared<QtWebSocketTransport>(),
                                   std::make_shared<DurableOutbox>(root.filePath(QStringLiteral("outbox"))),
                                   SyncClient::Configuration::standard(), sharedSystemSleeper());
    // Shared between the reader, which adds ids, and the timed loop, which waits for its own id to
    // appear.
    QSet<QUuid> acked;
    auto stream = client->messages();
    // Reads for the whole run and ends only when the stream yields an empty message. It holds
    // references to the client, the stream and `acked`, so it has to finish before this function
    // returns.
    auto reader = spawn([&](CancellationToken cancel) -> QCoro::Task<> {
        for (;;) {
            auto next = stream.next(cancel);
            auto message = co_await next;
            if (!message)
                co_return;
            if (const auto *ack = message->as<ServerMessage::Ack>()) {
                // Let go as the app does once it has handled the ack.
                auto letting = client->markAcked(ack->batchId);
                co_await letting;
                // Recorded only after markAcked() has completed, so each iteration's time includes
                // that call.
                acked.insert(ack->batchId);
            }
        }
    });
    client->connect();
    // Waits until both the room and the client report the connection, which keeps connecting out
    // of the first iteration's time.
    while (room.openSocketCount() == 0 || !client->isConnected())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    const std::vector<Op> ops{Op::setBackground(BackgroundID::sky)};
    for (auto _ : state) {
        // Ids stay in `acked` once added, so a reused id would end the wait below before its own
        // ack came.
        const QUuid id = QUuid::createUuid();
        auto sending = spawn([&](CancellationToken) { return client->send(ops, id); });
        while (!acked.contains(id))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.SetItemsProcessed(state.iterations());
    // Shutting down comes before the wait because the reader would otherwise stay suspended on its
    // next message and the loop below would not end.
    client->shutdown();
    while (!reader.isFinished())
        QCoreApplication::processEvents();
}

} // namespace

// Wall time is what counts here: much of a round trip is spent waiting on disk and socket, which
// CPU time would miss.
BENCHMARK(roomRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    // Turns this logging category off before the benchmarks run, so that writing its messages does
    // not add to the measured times.
    QLoggingCategory::setFilterRules(QStringLiteral("com.hallowby.plimsy.sync=false"));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
