// The application model and the room: its messages (welcome, roster, batches,
// presence, calendar, errors), the batches it brings applied to the live
// board, and the notes that come down when they expire.

#include "app_model.h"

#include "core/logic/board_logic.h"
#include "core/support/logging.h"
#include "core/sync/sync_client.h"

#include <QPointer>

#include <algorithm>

namespace quillet {

namespace {

template <class T> QSet<T> setOf(const std::vector<T> &values)
{
    return QSet<T>(values.begin(), values.end());
}

} // namespace

QSet<QUuid> AppModel::idsOf(const Board &board)
{
    QSet<QUuid> ids;
    for (const BoardItem &item : board.items)
        ids.insert(item.id);
    return ids;
}

// ---- room messages ------------------------------------------------------------------

void AppModel::refreshDesktop()
{
    if (m_wallpaper)
        m_wallpaper->refresh();
}

void AppModel::afterLiveChange()
{
    m_editor->setLiveItemIds(idsOf(m_board));
    saveBoard();
    refreshDesktop();
}

void AppModel::saveBoard()
{
    if (!m_boardStore)
        return;
    if (m_handing > 0 || !heldBatchesKept()) {
        m_boardSaveWaiting = true;
        return;
    }
    m_boardSaveWaiting = false;
    m_boardStore->save(m_board);
}

void AppModel::settleBoardSave()
{
    if (m_boardSaveWaiting)
        saveBoard();
}

std::vector<std::vector<Op>> AppModel::unacknowledgedBatches() const
{
    std::vector<std::vector<Op>> batches;
    QSet<QUuid> taken;
    // The outbox keeps each until this model has handled its ack: kept from
    // before this session, handed since, still being written, or
    // acknowledged in a message not yet handled.
    if (m_syncClient) {
        for (OutboxBatch &batch : m_syncClient->waitingBatches()) {
            taken.insert(batch.batchId);
            batches.push_back(std::move(batch.ops));
        }
    }
    for (const HeldBatch &batch : m_heldBatches) {
        if (!taken.contains(batch.batchId))
            batches.push_back(batch.ops);
    }
    return batches;
}

void AppModel::adopt(const Board &board)
{
    // This computer's batches the room has not acknowledged yet go back on
    // top: the adopted board may predate them, and without them the person's
    // own edits would vanish until the room relays its ack. Last writer wins,
    // so applying them again changes nothing when the board already has them.
    // One batch at a time, as the room took them: together they would meet
    // the cap of a single batch and all be refused.
    Board next = board;
    const Date at = now();
    for (std::vector<Op> &ops : unacknowledgedBatches())
        next = BoardLogic::boardAfter(std::move(ops), std::move(next), at);
    setBoard(std::move(next));
    afterLiveChange();
}

QCoro::Task<> AppModel::refreshPendingCount()
{
    const QPointer<AppModel> self(this);
    qint64 count = static_cast<qint64>(m_heldBatches.size());
    if (auto client = m_syncClient) {
        const qsizetype pending = co_await client->pendingCount();
        if (!self)
            co_return;
        count = pending + static_cast<qint64>(m_heldBatches.size());
    }
    setPendingBatches(count);
}

void AppModel::handle(const ServerMessage &message, const std::shared_ptr<SyncClient> &client)
{
    if (const auto *welcome = message.as<ServerMessage::Welcome>()) {
        m_welcomedGeneration = m_clientGeneration;
        adopt(welcome->board);
        if (m_presence.online != setOf(welcome->roster)) {
            m_presence.online = setOf(welcome->roster);
            emit presenceChanged();
        }
        setConnection(ConnectionState::connected());
        adoptPaired(welcome->paired);
        adoptNames(welcome->names);
        republishPresence();
        refreshDesktop();
    } else if (const auto *roster = message.as<ServerMessage::Roster>()) {
        const bool wasOnline = m_presence.isOnline(partner());
        if (m_presence.online != setOf(roster->online)) {
            m_presence.online = setOf(roster->online);
            emit presenceChanged();
        }
        adoptPaired(roster->paired);
        adoptNames(roster->names);
        if (!wasOnline && m_presence.isOnline(partner())) {
            refreshDesktop();
            republishPresence();
        }
    } else if (const auto *ops = message.as<ServerMessage::Ops>()) {
        apply({*ops});
    } else if (const auto *ack = message.as<ServerMessage::Ack>()) {
        // Any welcome read before this ack has been adopted by now, with the
        // batch laid over it: the batch may go.
        background([self = QPointer<AppModel>(this), client,
                    batchId = ack->batchId](CancellationToken) -> QCoro::Task<> {
            auto letting = client->markAcked(batchId);
            co_await letting;
            if (self)
                co_await self->refreshPendingCount();
        });
    } else if (const auto *presence = message.as<ServerMessage::Presence>()) {
        if (presence->nowPlaying)
            m_presence.nowPlaying.insert(presence->from, *presence->nowPlaying);
        else
            m_presence.nowPlaying.remove(presence->from);
        if (presence->here)
            m_presence.here.insert(presence->from, *presence->here);
        else
            m_presence.here.remove(presence->from);
        emit presenceChanged();
        refreshDesktop();
    } else if (const auto *calendar = message.as<ServerMessage::Calendar>()) {
        m_presence.calendarUnavailable = false;
        m_presence.calendarStatus.insert(calendar->slot, calendar->status);
        if (calendar->day)
            m_presence.calendar.insert(calendar->slot, *calendar->day);
        else
            m_presence.calendar.remove(calendar->slot);
        emit presenceChanged();
        refreshDesktop();
    } else if (const auto *thread = message.as<ServerMessage::Thread>()) {
        const std::optional<Date> previousExpiry = m_board.nextExpiry();
        m_board.threadTiedAt = thread->threadTiedAt;
        emit boardChanged();
        afterBoardStore(previousExpiry);
        saveBoard();
        refreshDesktop();
    } else if (const auto *error = message.as<ServerMessage::Error>()) {
        switch (error->code.kind()) {
        case ServerErrorCode::Kind::badMessage:
            qCCritical(lcApp).noquote()
                << QStringLiteral("the room could not read a frame: %1").arg(error->message);
            break;
        case ServerErrorCode::Kind::unauthorized:
            qCCritical(lcApp).noquote() << QStringLiteral("the room no longer knows this computer's token");
            store(m_connectionRejected, true, &AppModel::connectionRejectedChanged);
            if (!m_presence.online.isEmpty()) {
                m_presence.online.clear();
                emit presenceChanged();
            }
            break;
        default:
            qCCritical(lcApp).noquote()
                << QStringLiteral("room error %1: %2").arg(error->code.rawValue(), error->message);
            break;
        }
    }
}

void AppModel::adoptPaired(const std::vector<PartnerID> &pairedList)
{
    const QSet<PartnerID> paired = setOf(pairedList);
    if (paired == m_presence.paired)
        return;
    const bool partnerWasPaired = m_presence.paired.contains(partner());
    m_presence.paired = paired;
    if (!paired.contains(partner())) {
        m_presence.here.remove(partner());
        m_presence.nowPlaying.remove(partner());
        m_presence.calendar.remove(partner());
        m_presence.calendarStatus.remove(partner());
        setPartnerDisplayName(QString());
        emit presenceChanged();
        setPartnerNames(names(mySlot(), m_myDisplayName, QString()));
    } else {
        emit presenceChanged();
        if (!partnerWasPaired) {
            if (m_env.partnerArrived)
                m_env.partnerArrived();
            if (m_onboarding == OnboardingStep::bringThemOver)
                setOnboarding(OnboardingStep::makeItYours);
        }
    }
    refreshDesktop();
}

void AppModel::adoptNames(const SlotNames &slotNames)
{
    if (slotNames.isEmpty())
        return;
    if (m_myDisplayName.isEmpty()) {
        const auto mine = slotNames[mySlot()];
        if (mine && !mine->isEmpty())
            setMyDisplayName(*mine);
    }
    const auto heard = slotNames[partner()];
    const QString theirs = heard.value_or(m_partnerDisplayName);
    const auto map = names(mySlot(), m_myDisplayName, theirs);
    if (heard && !heard->isEmpty() && map.value(partner()) == *heard && m_partnerDisplayName != *heard)
        rememberPartnerName(*heard);
    if (map != m_partnerNames)
        setPartnerNames(map);
}

void AppModel::republishPresence()
{
    background([self = QPointer<AppModel>(this)](CancellationToken) -> QCoro::Task<> {
        if (!self || !self->m_syncClient)
            co_return;
        const auto client = self->m_syncClient;
        const PartnerID me = self->mySlot();
        const auto nowPlaying = self->m_presence.nowPlaying.contains(me)
                                    ? std::optional(self->m_presence.nowPlaying.value(me))
                                    : std::nullopt;
        const auto here = self->m_presence.here.contains(me) ? std::optional(self->m_presence.here.value(me))
                                                             : std::nullopt;
        co_await client->sendPresence(nowPlaying, here, Activity::idle);
    });
}

// ---- applying batches from the room -------------------------------------------------

void AppModel::apply(std::vector<ServerMessage::Ops> batches)
{
    const Date at = now();
    const Date cutoff = at.addingSeconds(fallWindow);
    // The batches go onto one working copy in the room's order; the live
    // board takes the result once, so a run of them costs one save and one
    // redraw, not one per batch.
    Board board = m_board;
    std::vector<Op> falls;
    QSet<QUuid> fallingNow; // items of this run's falls
    std::vector<BoardItem> arrivals;
    QHash<QUuid, qsizetype> arrivalAt; // an item moved twice arrives once, as it ends
    bool applied = false;
    for (ServerMessage::Ops &batch : batches) {
        std::vector<Op> rest;
        for (Op &op : batch.ops) {
            // A note whose time is nearly up when the other computer takes it
            // down comes down the way an expiring one does.
            if (const auto *deletion = op.asDelete(); deletion && !m_falling.contains(deletion->itemId)) {
                const BoardItem *item = board.item(deletion->itemId);
                const auto *note = item ? item->payload.note() : nullptr;
                if (fallingNow.contains(deletion->itemId) ||
                    (note && note->expiresAt && *note->expiresAt <= cutoff)) {
                    fallingNow.insert(deletion->itemId);
                    falls.push_back(std::move(op));
                    continue;
                }
            }
            rest.push_back(std::move(op));
        }
        if (rest.empty())
            continue;
        applied = true;
        // The batch is done with once applied: its operations move into the result.
        BoardLogic::ApplyResult result = BoardLogic::apply(std::move(rest), std::move(board), at);
        board = std::move(result.board);
        if (batch.author != partner())
            continue;
        for (Op &op : result.applied) {
            auto *upsert = std::get_if<Op::Upsert>(&op.value);
            if (!upsert)
                continue;
            if (const auto seen = arrivalAt.constFind(upsert->item.id); seen != arrivalAt.constEnd()) {
                arrivals[size_t(*seen)] = std::move(upsert->item);
            } else {
                arrivalAt.insert(upsert->item.id, std::ssize(arrivals));
                arrivals.push_back(std::move(upsert->item));
            }
        }
    }
    if (!falls.empty()) {
        background([self = QPointer<AppModel>(this), falls](CancellationToken token) -> QCoro::Task<> {
            if (self)
                co_await self->fall(falls, self->now(), token);
        });
    }
    if (!applied)
        return;

    // The board is the room's at once: what reads it next sees every batch.
    // The showing waits for the next due one (a flood of runs is redrawn a
    // few times a second, not once a run).
    const std::optional<Date> previousExpiry = m_board.nextExpiry();
    m_board = std::move(board);
    afterBoardStore(previousExpiry);
    m_editor->setLiveItemIds(idsOf(m_board));
    for (BoardItem &item : arrivals) {
        const auto seen = std::find_if(m_relayArrivals.begin(), m_relayArrivals.end(),
                                       [&](const BoardItem &each) { return each.id == item.id; });
        if (seen != m_relayArrivals.end())
            *seen = std::move(item);
        else
            m_relayArrivals.push_back(std::move(item));
    }
    showRelayedBoard();
}

void AppModel::showRelayedBoard()
{
    m_relayShowDue = true;
    if (m_relayShowTask.state() && !m_relayShowTask.isFinished())
        return; // a showing is on its way
    const double interval = double(relayShowIntervalMs) / 1000;
    // A clock set back counts as a whole interval, never as more.
    const double wait =
        m_relayShownAt ? std::clamp(interval - now().secondsSince(*m_relayShownAt), 0.0, interval) : 0.0;
    if (wait <= 0) {
        showRelayedBoardNow();
        return;
    }
    m_relayShowTask = spawn([self = QPointer<AppModel>(this), sleeper = m_env.sleeper,
                             wait](CancellationToken token) -> QCoro::Task<> {
        try {
            co_await sleeper->sleep(wait, token);
        } catch (const CancellationError &) {
            co_return;
        }
        if (self)
            self->showRelayedBoardNow();
    });
}

void AppModel::showRelayedBoardNow()
{
    if (!std::exchange(m_relayShowDue, false))
        return;
    m_relayShownAt = now();
    emit boardChanged();
    saveBoard();

    // Only what is on the board as it shows is told of: an item taken down
    // again before it showed (in the same run, or before the showing was
    // due), or left behind with a board this computer has since moved off,
    // never arrived.
    std::vector<BoardItem> arrivals;
    for (const BoardItem &item : std::exchange(m_relayArrivals, {}))
        if (const BoardItem *shown = m_board.item(item.id))
            arrivals.push_back(*shown);
    if (!arrivals.empty()) {
        for (const BoardItem &item : arrivals)
            m_arriving.insert(item.id);
        emit arrivingChanged();
        m_arrivalClearTask.cancel();
        store(m_arrivalClearTask,
              spawn([self = QPointer<AppModel>(this),
                     sleeper = m_env.sleeper](CancellationToken token) -> QCoro::Task<> {
                  try {
                      co_await sleeper->sleep(arrivalHold, token);
                  } catch (const CancellationError &) {
                      co_return;
                  }
                  if (self && !token.isCancelled())
                      self->store(self->m_arriving, QSet<QUuid>(), &AppModel::arrivingChanged);
              }),
              &AppModel::arrivalClearTaskChanged);
        if (m_env.notifyAbout)
            m_env.notifyAbout(arrivals);
    }
    refreshDesktop();
}

QCoro::Task<> AppModel::fall(std::vector<Op> ops, Date at, CancellationToken token)
{
    const QPointer<AppModel> self(this);
    const auto sleeper = m_env.sleeper;
    QSet<QUuid> ids;
    for (const Op &op : ops) {
        if (const auto id = op.itemId())
            ids.insert(*id);
    }
    m_falling.unite(ids);
    emit fallingChanged();
    refreshDesktop();

    try {
        co_await sleeper->sleep(fallPause, token);
    } catch (const CancellationError &) {
        // A cancelled pause ends early; the notes still come down.
    }
    if (!self)
        co_return;

    for (const QUuid &id : ids)
        m_editor->dropStaged(id);
    setBoard(BoardLogic::boardAfter(std::move(ops), m_board, at));
    m_editor->setLiveItemIds(idsOf(m_board));
    m_falling.subtract(ids);
    emit fallingChanged();
    saveBoard();
    refreshDesktop();
}

// ---- note expiry --------------------------------------------------------------------

void AppModel::scheduleExpiry(std::optional<double> delay)
{
    m_expiryTask.cancel();
    const auto next = m_board.nextExpiry();
    if (!next)
        return;
    const double wait = delay.value_or(next->secondsSince(now()));
    m_expiryTask = spawn([self = QPointer<AppModel>(this), sleeper = m_env.sleeper,
                          wait](CancellationToken token) -> QCoro::Task<> {
        if (wait > 0) {
            try {
                co_await sleeper->sleep(wait, token);
            } catch (const CancellationError &) {
                co_return;
            }
        }
        if (token.isCancelled() || !self)
            co_return;
        co_await self->bringDownExpiredNotes(token);
    });
}

QCoro::Task<> AppModel::bringDownExpiredNotes(CancellationToken token)
{
    const Date at = now();
    std::vector<Op> due;
    for (const Op &op : BoardLogic::expiryOps(m_board, at)) {
        const auto id = op.itemId();
        if (id && m_editor->writing() != *id && !m_falling.contains(*id))
            due.push_back(op);
    }
    if (due.empty()) {
        scheduleExpiry(expiryRecheck);
        co_return;
    }
    co_await fall(due, at, token);
}
} // namespace quillet
