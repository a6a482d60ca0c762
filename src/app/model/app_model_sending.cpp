// The application model's sending: a draft or a single change applied to the
// live board and handed to the room client; held while there is no client or
// its outbox will not take the batch (in memory and in a file of its own, so a
// quit or a crash keeps it), and written to the outbox once it does. The board
// file is saved only once the batch is on disk in one of the two.

#include "app_model.h"

#include "core/logic/board_logic.h"
#include "core/model/wire.h"
#include "core/outbox/reconnect_backoff.h"
#include "core/support/failure_sentence.h"
#include "core/support/logging.h"
#include "core/sync/sync_client.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace quillet {

// ---- sending ------------------------------------------------------------------------

void AppModel::applyLocal(const std::vector<Op> &ops)
{
    setBoard(BoardLogic::boardAfter(ops, m_board, now()));
    afterLiveChange();
}

void AppModel::hold(std::vector<Op> ops, QUuid batchId)
{
    m_heldBatches.push_back(HeldBatch{batchId, std::move(ops), Wire::truncatedToMilliseconds(now())});
    setPendingBatches(m_pendingBatches + 1);
    keepHeldBatches();
    m_heldAddedVersion = m_heldVersion;
}

std::vector<OutboxBatch> AppModel::heldAsOutbox() const
{
    std::vector<OutboxBatch> batches;
    for (const HeldBatch &batch : m_heldBatches)
        batches.push_back(OutboxBatch{batch.batchId, batch.ops, batch.createdAt, 0});
    return batches;
}

void AppModel::keepHeldBatches()
{
    const quint64 version = ++m_heldVersion;
    if (!m_heldFile)
        return; // no session: nothing to send these to either
    background([self = QPointer<AppModel>(this), file = *m_heldFile, batches = heldAsOutbox(),
                version](CancellationToken) -> QCoro::Task<> {
        auto writing = QtConcurrent::run([file, batches, version] { return file.keep(batches, version); });
        const HeldBatchFile::Kept kept = co_await writing;
        if (self)
            self->heldBatchesWritten(kept, version);
    });
}

void AppModel::heldBatchesWritten(const HeldBatchFile::Kept &kept, quint64 version)
{
    if (kept.skipped)
        return; // the newer write that made it moot says how it went
    if (!kept.succeeded()) {
        // Tried again with the outbox (flushHeldBatches); the board file
        // waits meanwhile, so it shows nothing a crash now would lose.
        qCCritical(lcApp).noquote()
            << QStringLiteral("the held changes could not be kept on disk: %1").arg(kept.failure);
        return;
    }
    m_heldKeptVersion = std::max(m_heldKeptVersion, version);
    if (kept.path && *kept.path != m_heldKeptAt)
        qCWarning(lcApp).noquote() << QStringLiteral("held changes are kept in %1").arg(*kept.path);
    m_heldKeptAt = kept.path.value_or(QString());
    settleBoardSave();
}

void AppModel::loadHeldBatches(const QString &coupleId)
{
    if (m_heldFile && m_heldFileCouple == coupleId)
        return; // the same session again: what is held in memory is newer
    m_heldFile.emplace(coupleId, m_env.paths);
    m_heldFileCouple = coupleId;
    m_heldBatches.clear();
    for (OutboxBatch &batch : m_heldFile->load())
        m_heldBatches.push_back(HeldBatch{batch.batchId, std::move(batch.ops), batch.createdAt});
    m_heldAddedVersion = m_heldKeptVersion = m_heldVersion;
    m_heldKeptAt.clear();
    if (!m_heldBatches.empty()) {
        qCWarning(lcApp).noquote()
            << QStringLiteral("queued again %1 held changes kept from before").arg(m_heldBatches.size());
        setPendingBatches(static_cast<qint64>(m_heldBatches.size()));
    }
}

QString AppModel::quitNotice() const
{
    if (m_heldBatches.empty())
        return {};
    const qsizetype count = static_cast<qsizetype>(m_heldBatches.size());
    if (!heldBatchesKept())
        return count == 1
                   ? QStringLiteral("1 change couldn't be sent or saved on this computer and will be lost")
                   : QStringLiteral("%1 changes couldn't be sent or saved on this computer and will be lost")
                         .arg(count);
    return count == 1
               ? QStringLiteral("1 change couldn't be sent yet; it's kept on this computer and goes out "
                                "when quillet opens again")
               : QStringLiteral("%1 changes couldn't be sent yet; they're kept on this computer and go out "
                                "when quillet opens again")
                     .arg(count);
}

void AppModel::keepForCouple(const CoupleBond &bond, std::vector<Op> ops, QUuid batchId)
{
    if (bond.coupleId().isEmpty()) {
        qCWarning(lcApp).noquote() << QStringLiteral(
            "a change made before this computer's board changed belonged to no couple; dropped");
        return;
    }
    qCWarning(lcApp).noquote() << QStringLiteral(
        "a change made for the board this computer was on before is kept for that board, not sent here");
    const OutboxBatch batch{batchId, std::move(ops), Wire::truncatedToMilliseconds(now()), 0};
    background([paths = m_env.paths, coupleId = bond.coupleId(), batch](CancellationToken) -> QCoro::Task<> {
        std::optional<QString> failure;
        try {
            // The couple's outbox its room client may still be writing to, if open.
            auto opening = DurableOutbox::open(paths.outbox(coupleId));
            const std::shared_ptr<DurableOutbox> outbox = co_await opening;
            auto appending = outbox->append(batch);
            co_await appending;
        } catch (const std::exception &error) {
            failure = failureSentence(error);
        }
        if (!failure)
            co_return;
        // The outbox will not take it now: that couple's held file keeps it.
        auto keeping = QtConcurrent::run([paths, coupleId, batch] {
            const HeldBatchFile file(coupleId, paths);
            std::vector<OutboxBatch> held = file.load();
            held.push_back(batch);
            return file.keep(held, 1);
        });
        const HeldBatchFile::Kept kept = co_await keeping;
        if (!kept.succeeded())
            qCCritical(lcApp).noquote()
                << QStringLiteral(
                       "a change for the board this computer was on before could not be kept: %1; %2")
                       .arg(*failure, kept.failure);
    });
}

QCoro::Task<std::optional<SendOutcome>> AppModel::hand(std::vector<Op> ops)
{
    const QPointer<AppModel> self(this);
    const CoupleBond bond = this->bond();
    const auto client = m_syncClient;
    // Batches held earlier reach the outbox first, so the room hears them in
    // the order they were made.
    if (!client || !m_heldBatches.empty()) {
        // Without a token the board is this computer's own: nobody to send to.
        if (m_token) {
            hold(std::move(ops));
            if (client)
                flushHeldBatches();
        }
        co_return std::nullopt;
    }
    const QUuid batchId = QUuid::createUuid();
    // On its way from this call on (the client's waitingBatches): a welcome
    // read while the outbox still writes it puts it back on top.
    QString refusal;
    std::optional<SendOutcome> outcome;
    try {
        auto sending = client->send(ops, batchId);
        outcome = co_await sending;
    } catch (const std::exception &error) {
        refusal = failureSentence(error);
    }
    if (!self)
        co_return std::nullopt;
    if (outcome)
        co_return outcome;
    // Held below, or kept for its couple.
    if (!bond.holds()) {
        // Refused by the outbox of a couple this computer has left since:
        // kept for that couple, never held for this one.
        keepForCouple(bond, std::move(ops), batchId);
        co_return std::nullopt;
    }
    // A full disk or an I/O error: the edit is on the board already, so it
    // must not be lost on its way to the room. It waits here and goes to the
    // outbox as soon as that takes writes again.
    qCCritical(lcApp).noquote()
        << QStringLiteral("the outbox would not take a batch; holding it: %1").arg(refusal);
    hold(std::move(ops), batchId);
    setOutboxTrouble(true);
    flushHeldBatches();
    co_return std::nullopt;
}

QCoro::Task<std::optional<SendOutcome>> AppModel::applyAndHand(std::vector<Op> ops)
{
    const QPointer<AppModel> self(this);
    ++m_handing;
    applyLocal(ops);
    auto handing = hand(std::move(ops));
    const std::optional<SendOutcome> outcome = co_await handing;
    if (!self)
        co_return std::nullopt;
    --m_handing;
    settleBoardSave();
    co_return outcome;
}

QCoro::Task<> AppModel::sendDraft()
{
    const QPointer<AppModel> self(this);
    // A note still being kept would go without its last words: the send
    // waits for it (and every other one being kept), then goes once.
    const bool waits = m_editor->isKeeping();
    store(m_sendWaitsForKeeping, waits, &AppModel::sendWaitsForKeepingChanged);
    if (waits)
        co_return;
    std::vector<Op> ops = BoardLogic::droppingExpired(m_editor->takeSendable(), now());
    if (ops.empty())
        co_return;
    const CoupleBond bond = this->bond();
    if (m_env.uploadUnsentPictures) {
        auto uploading = m_env.uploadUnsentPictures(ops);
        co_await uploading;
        if (!self)
            co_return;
        if (!bond.holds()) {
            // The couple changed while the pictures went up: the draft was
            // that couple's, so it goes to that couple's outbox, never onto
            // this board or into this room.
            keepForCouple(bond, std::move(ops));
            co_return;
        }
    }
    const bool reachedClient = m_syncClient != nullptr;
    auto handing = applyAndHand(std::move(ops));
    const std::optional<SendOutcome> outcome = co_await handing;
    if (!self)
        co_return;
    store(m_lastSendQueued, !(outcome && outcome->isTransmitted()), &AppModel::lastSendQueuedChanged);
    if (reachedClient)
        co_await refreshPendingCount();
}

QCoro::Task<> AppModel::sendNow(std::vector<Op> ops)
{
    const QPointer<AppModel> self(this);
    const bool reachedClient = m_syncClient != nullptr;
    auto handing = applyAndHand(std::move(ops));
    co_await handing;
    if (self && reachedClient)
        co_await refreshPendingCount();
}

void AppModel::sendSoon(std::vector<Op> ops)
{
    background([self = QPointer<AppModel>(this), bond = bond(),
                ops = std::move(ops)](CancellationToken) -> QCoro::Task<> {
        if (!self)
            co_return;
        if (!bond.holds()) {
            // A join or a leave came first: the change was made on the board before.
            self->keepForCouple(bond, ops);
            co_return;
        }
        co_await self->sendNow(ops);
    });
}

std::optional<BoardItem> AppModel::stamped(const BoardItem &item, Date at, bool keepUp) const
{
    const NotePayload *note = item.payload.note();
    if (!note)
        return std::nullopt;
    NotePayload changed = *note;
    if (keepUp)
        changed.expiresAt.reset();
    else
        changed.expiresAt = Wire::truncatedToMilliseconds(at.addingSeconds(noteLifetime));
    BoardItem copy = item;
    copy.payload = std::move(changed);
    copy.updatedAt = at;
    copy.author = mySlot();
    return copy;
}

void AppModel::keep(const QUuid &itemId, bool keepUp)
{
    const Date at = Wire::truncatedToMilliseconds(now());
    const BoardItem *live = m_board.item(itemId);
    if (live && live->payload.note()) {
        sendSoon({Op::upsert(*stamped(*live, at, keepUp))});
        const Board shown = m_editor->projected(m_board);
        const BoardItem *staged = shown.item(itemId);
        if (staged && m_editor->stagedItemIds().contains(itemId) && staged->payload.note())
            // A millisecond newer than the copy sent now, so it still wins when it is sent.
            m_editor->restage(
                *stamped(*staged, Wire::truncatedToMilliseconds(at.addingSeconds(0.001)), keepUp));
        return;
    }
    const Board shown = m_editor->projected(m_board);
    if (const BoardItem *staged = shown.item(itemId); staged && staged->payload.note())
        m_editor->stageUpsert(*stamped(*staged, at, keepUp), true);
}
QCoro::Task<bool> AppModel::sendHeldBatches(std::shared_ptr<SyncClient> client)
{
    const QPointer<AppModel> self(this);
    std::optional<QString> refusal;
    bool taken = false;
    while (self && !m_heldBatches.empty() && m_syncClient == client) {
        const HeldBatch batch = m_heldBatches.front();
        // Its copy in the held file may outlive the room's ack (a crash
        // before the file is written again): the ack is kept on disk.
        client->keepAcknowledgement(batch.batchId);
        // Already there when a crash came between the outbox taking it and
        // the held file letting it go, or already the room's when the crash
        // came after its ack: it is not sent twice.
        if (!client->isWaiting(batch.batchId) && !client->wasAcknowledged(batch.batchId)) {
            try {
                auto sending = client->send(batch.ops, batch.batchId);
                co_await sending;
            } catch (const std::exception &error) {
                refusal = failureSentence(error); // kept, and tried again
            }
        }
        if (!self)
            co_return false;
        if (refusal)
            break;
        if (!m_heldBatches.empty() && m_heldBatches.front().batchId == batch.batchId) {
            m_heldBatches.erase(m_heldBatches.begin());
            taken = true;
        }
    }
    if (!self)
        co_return false;
    if (taken || !heldBatchesKept())
        keepHeldBatches(); // the file follows: shorter, or gone
    if (refusal)
        qCCritical(lcApp).noquote()
            << QStringLiteral("the outbox would not take the held batches yet: %1").arg(*refusal);
    co_await refreshPendingCount();
    co_return self &&m_heldBatches.empty();
}

void AppModel::flushHeldBatches()
{
    if (m_heldFlushTask && !m_heldFlushTask.isFinished())
        return; // one flush at a time; it takes what was held meanwhile too
    m_heldFlushTask = spawn(
        [self = QPointer<AppModel>(this), sleeper = m_env.sleeper](CancellationToken token) -> QCoro::Task<> {
            ReconnectBackoff backoff(outboxRetryFirst, 2, outboxRetryLongest);
            for (;;) {
                if (!self || token.isCancelled())
                    co_return;
                const auto client = self->m_syncClient;
                if (!client)
                    co_return; // the next client takes them (startSession)
                auto flushing = self->sendHeldBatches(client);
                const bool allWritten = co_await flushing;
                if (!self)
                    co_return;
                if (allWritten) {
                    self->setOutboxTrouble(false);
                    co_return;
                }
                if (self->m_syncClient != client)
                    continue;
                self->setOutboxTrouble(true);
                try {
                    co_await sleeper->sleep(backoff.nextDelay(), token);
                } catch (const CancellationError &) {
                    co_return;
                }
            }
        });
}

void AppModel::setOutboxTrouble(bool trouble)
{
    store(m_outboxTrouble, trouble, &AppModel::outboxTroubleChanged);
}
} // namespace quillet
