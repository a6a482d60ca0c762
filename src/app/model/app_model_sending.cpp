// The application model's sending: a draft or a single change applied to the
// live board and handed to the room client, or held while there is none.

#include "app_model.h"

#include "core/logic/board_logic.h"
#include "core/model/wire.h"
#include "core/sync/sync_client.h"

#include <QPointer>

namespace quillet {

// ---- sending ------------------------------------------------------------------------

void AppModel::applyLocal(const std::vector<Op> &ops)
{
    setBoard(BoardLogic::boardAfter(ops, m_board, now()));
    afterLiveChange();
}

void AppModel::hold(std::vector<Op> ops)
{
    m_heldBatches.push_back(HeldBatch{QUuid::createUuid(), std::move(ops)});
    setPendingBatches(m_pendingBatches + 1);
}

QCoro::Task<> AppModel::sendDraft()
{
    const QPointer<AppModel> self(this);
    std::vector<Op> ops = BoardLogic::droppingExpired(m_editor->takeDraft(), now());
    if (ops.empty())
        co_return;
    if (m_env.uploadUnsentPictures) {
        co_await m_env.uploadUnsentPictures(ops);
        if (!self)
            co_return;
    }
    applyLocal(ops);

    const auto client = m_syncClient;
    if (!client) {
        // With a token the batch waits for the next client; without one the
        // board is this computer's own and there is nobody to send it to.
        if (m_token)
            hold(ops);
        store(m_lastSendQueued, true, &AppModel::lastSendQueuedChanged);
        co_return;
    }
    bool transmitted = false;
    try {
        const SendOutcome outcome = co_await client->send(ops, QUuid::createUuid());
        transmitted = outcome.isTransmitted();
    } catch (const std::exception &) {
        // The outbox would not take it: as good as not sent.
    }
    if (!self)
        co_return;
    store(m_lastSendQueued, !transmitted, &AppModel::lastSendQueuedChanged);
    co_await refreshPendingCount();
}

QCoro::Task<> AppModel::sendNow(std::vector<Op> ops)
{
    const QPointer<AppModel> self(this);
    applyLocal(ops);
    const auto client = m_syncClient;
    if (!client) {
        if (m_token)
            hold(std::move(ops));
        co_return;
    }
    try {
        co_await client->send(ops, QUuid::createUuid());
    } catch (const std::exception &) {
    }
    if (self)
        co_await refreshPendingCount();
}

void AppModel::sendSoon(std::vector<Op> ops)
{
    background([self = QPointer<AppModel>(this), ops = std::move(ops)](CancellationToken) -> QCoro::Task<> {
        if (self)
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
QCoro::Task<> AppModel::sendHeldBatches(std::shared_ptr<SyncClient> client)
{
    const QPointer<AppModel> self(this);
    while (self && !m_heldBatches.empty() && m_syncClient == client) {
        const HeldBatch batch = m_heldBatches.front();
        try {
            co_await client->send(batch.ops, batch.batchId);
        } catch (const std::exception &) {
            break; // the outbox would not take it: kept for the next client
        }
        if (!self)
            co_return;
        if (!m_heldBatches.empty() && m_heldBatches.front().batchId == batch.batchId)
            m_heldBatches.erase(m_heldBatches.begin());
    }
    if (self)
        co_await refreshPendingCount();
}
} // namespace quillet
