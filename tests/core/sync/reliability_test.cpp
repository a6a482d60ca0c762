#include "core/outbox/durable_outbox.h"
#include "core/support/system_sleeper_holder.h"
#include "core/sync/qt_web_socket_transport.h"
#include "core/sync/sync_client.h"

#include "support/event_loop.h"
#include "support/loopback_room.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillet;
using quillet::test::LoopbackRoom;
using quillet::test::runUntil;

// 500 batches through the room while it cuts the sender's socket at random
// points (before reading a batch, between relaying and acking it, after the
// ack): every batch is acknowledged, the other computer receives each batch id
// exactly once, and the sender's outbox ends empty.
TEST(SyncReliability, FiveHundredBatchesThroughARoomThatDropsSockets)
{
    constexpr int batchCount = 500;
    const QString tokenA = QStringLiteral("pl1.couple-9.a.alphasecret");
    const QString tokenB = QStringLiteral("pl1.couple-9.b.bravosecret");
    QLoggingCategory::setFilterRules(QStringLiteral("com.hallowby.plimsy.sync=false"));

    LoopbackRoom room;
    room.addDevice(tokenA);
    room.addDevice(tokenB);
    ASSERT_TRUE(room.start());
    room.setRandomDrops(0.05, 7);

    QTemporaryDir dir;
    QNetworkAccessManager network;
    // Real time, short waits: the schedule itself is tested elsewhere.
    const SyncClient::Configuration configuration(0, ReconnectBackoff(0.01, 2, 0.05), true);
    auto makeClient = [&](const QString &token, const std::shared_ptr<DurableOutbox> &outbox) {
        return SyncClient::make(room.serverUrl(), CoupleToken(token), outbox->directory(), &network,
                                std::make_shared<QtWebSocketTransport>(), outbox, configuration,
                                sharedSystemSleeper());
    };
    auto senderOutbox = std::make_shared<DurableOutbox>(dir.filePath(QStringLiteral("a")));
    auto sender = makeClient(tokenA, senderOutbox);
    auto receiver = makeClient(tokenB, std::make_shared<DurableOutbox>(dir.filePath(QStringLiteral("b"))));
    sender->connect();
    receiver->connect();
    ASSERT_TRUE(runUntil([&] { return room.openSocketCount() == 2; }));

    QSet<QUuid> sent;
    QList<QUuid> received;
    bool receiving = true;
    auto stream = receiver->messages();
    auto reader = spawn([&](CancellationToken token) -> QCoro::Task<> {
        while (receiving) {
            auto next = stream.next(token);
            auto message = co_await next;
            if (!message)
                co_return;
            if (const auto *ops = message->as<ServerMessage::Ops>())
                received.append(ops->batchId);
        }
    });
    // The sender's reader lets each batch go once it has the room's ack, as
    // the app does once it has handled it.
    auto senderStream = sender->messages();
    auto ackReader = spawn([&](CancellationToken token) -> QCoro::Task<> {
        for (;;) {
            auto next = senderStream.next(token);
            auto message = co_await next;
            if (!message)
                co_return;
            if (const auto *ack = message->as<ServerMessage::Ack>()) {
                auto letting = sender->markAcked(ack->batchId);
                co_await letting;
            }
        }
    });
    auto writer = spawn([&](CancellationToken) -> QCoro::Task<> {
        for (int i = 0; i < batchCount; ++i) {
            const QUuid id = QUuid::createUuid();
            sent.insert(id);
            auto sending =
                sender->send({Op::setBackground(i % 2 ? BackgroundID::sky : BackgroundID::oat)}, id);
            co_await sending;
        }
    });

    QElapsedTimer clock;
    clock.start();
    // Gives up only once nothing has moved for a while: every batch is synced to
    // disk and sockets drop on purpose, so a loaded machine takes long, but a
    // fault stops the count.
    bool settled = false;
    for (qsizetype lastCount = -1; received.size() != lastCount;) {
        lastCount = received.size();
        settled = runUntil(
            [&] {
                return (writer.isFinished() && received.size() >= batchCount && senderOutbox->isEmpty())
                       || received.size() != lastCount;
            },
            60000);
        settled = writer.isFinished() && received.size() >= batchCount && senderOutbox->isEmpty();
        if (settled)
            break;
    }
    ASSERT_TRUE(settled) << "received " << received.size() << " of " << batchCount << ", "
                         << senderOutbox->count() << " still in the outbox";
    EXPECT_NO_THROW(writer.resultNow());
    EXPECT_EQ(QSet<QUuid>(received.begin(), received.end()), sent);
    EXPECT_EQ(received.size(), batchCount) << "a batch id was relayed twice";
    for (const QString &id : room.ackedBatchIds())
        EXPECT_TRUE(sent.contains(QUuid::fromString(id)));
    const int reconnects = room.acceptedSocketCount() - 2;
    EXPECT_GT(reconnects, 5) << "the room should have dropped the sender several times";

    receiving = false;
    sender->shutdown();
    receiver->shutdown();
    runUntil([&] { return reader.isFinished() && ackReader.isFinished(); }, 1000);
    std::printf("sync reliability: %d batches, %d reconnects, %lld ms\n", batchCount, reconnects,
                static_cast<long long>(clock.elapsed()));
    QLoggingCategory::setFilterRules(QString());
}
