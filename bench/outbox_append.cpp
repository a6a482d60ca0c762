// Appending one batch to the durable outbox, per batch: encoding, the write to
// a temporary file, its fsync, the rename and the folder's fsync.
#include "core/outbox/durable_outbox.h"
#include "core/support/task_handle.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quillet;

namespace {

// Runs the event loop on the calling thread until the task has finished, then hands back its
// result. The loop sleeps between events instead of polling.
template <typename T> T await(TaskHandle<T> handle)
{
    while (!handle.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return handle.resultNow();
}

void outboxAppend(benchmark::State &state)
{
    QTemporaryDir root;
    DurableOutbox outbox(root.filePath(QStringLiteral("outbox/couple-1")));
    const int opsPerBatch = static_cast<int>(state.range(0));
    std::vector<Op> ops;
    for (int i = 0; i < opsPerBatch; ++i)
        ops.push_back(Op::deleteItem(QUuid::createUuid(), Date{1700000000.0 + i}));
    for (auto _ : state) {
        // The lambda borrows `ops` and `outbox` by reference, which holds because await() returns
        // only once the task is done. The ops repeat in every iteration; only the batch id is new.
        auto stored =
            await(spawn([&](CancellationToken) { return outbox.append(ops, QUuid::createUuid(), Date{0}); }));
        benchmark::DoNotOptimize(stored.sequence);
    }
    // Counts batches, not ops: a run with 20 ops per batch still adds one item per iteration.
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(outboxAppend)->Arg(1)->Arg(20)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
