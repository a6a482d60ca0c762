// Appends batches to an outbox in a loop and reports each one whose append
// returned, until it is killed. The crash test kills it with SIGKILL at a
// random moment and checks what the folder holds afterwards.
#include "core/outbox/durable_outbox.h"
#include "core/support/task_handle.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace quillet;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <outbox folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    auto task = spawn([folder](CancellationToken) -> QCoro::Task<> {
        DurableOutbox outbox(folder);
        for (int i = 0;; ++i) {
            std::vector<Op> ops;
            for (int k = 0; k < 8; ++k)
                ops.push_back(Op::deleteItem(QUuid::createUuid(), Date{1700000000.0 + i}));
            auto appending = outbox.append(std::move(ops), QUuid::createUuid(), Date{1700000000.0 + i});
            const OutboxBatch stored = co_await appending;
            std::printf("%s\n", stored.batchId.toString(QUuid::WithoutBraces).toUtf8().constData());
            std::fflush(stdout);
        }
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (task.isFinished())
            app.exit(1); // an append failed
    });
    poll.start(50);
    return app.exec();
}
