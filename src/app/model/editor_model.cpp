/*
 * Edits a list of staged operations and keeps its history as whole copies of that list. A staging
 * call made with a barrier stores the present list through pushUndo before changing it; undo and
 * redo then trade the list for the top of one stack and push the replaced one on the other.
 * projected lays the list over a board and changes neither. Both take methods hand staged
 * operations to the caller and finish in startAfresh, so no undo step reaches back past a send.
 */
#include "editor_model.h"

#include "core/logic/board_logic.h"
#include "core/model/wire.h"

#include <algorithm>

namespace quillet {

namespace {

// The index of the last staged upsert of `id`, if any.
std::optional<std::size_t> lastUpsertOf(const std::vector<Op> &ops, const QUuid &id)
{
    // The test reads i before lowering it, so the unsigned index never wraps inside the body:
    // three operations are visited as 2, 1, 0, and an empty list not at all.
    for (std::size_t i = ops.size(); i-- > 0;) {
        if (const auto *upsert = ops[i].asUpsert(); upsert && upsert->item.id == id)
            return i;
    }
    return std::nullopt;
}

bool isUpsertOf(const Op &op, const QUuid &id)
{
    const auto *upsert = op.asUpsert();
    return upsert && upsert->item.id == id;
}

} // namespace

// Without a clock the shared system clock is used; the empty deleter keeps the pointer from
// destroying an object this model does not own.
EditorModel::EditorModel(std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent),
      m_clock(clock ? std::move(clock) : std::shared_ptr<Clock>(&SystemClock::shared(), [](Clock *) {}))
{
}

void EditorModel::setSelection(std::optional<QUuid> selection)
{
    if (m_selection == selection)
        return;
    m_selection = selection;
    emit selectionChanged();
}

void EditorModel::setWriting(std::optional<QUuid> writing)
{
    if (m_writing == writing)
        return;
    m_writing = writing;
    emit writingChanged();
}

void EditorModel::setBeingWritten(std::optional<QUuid> note)
{
    // Emits no signal; takeSendable reads the value at the moment of a send.
    m_beingWritten = note;
}

void EditorModel::setKeeping(const QUuid &note, bool keeping)
{
    // Signals for each note added or removed, not just when the set becomes empty or stops being
    // so: going from one note to two changes keepingCount as well.
    if (m_keeping.contains(note) == keeping)
        return;
    if (keeping)
        m_keeping.insert(note);
    else
        m_keeping.remove(note);
    emit keepingChanged();
}

void EditorModel::setAuthor(PartnerID author)
{
    if (m_author == author)
        return;
    m_author = author;
    emit authorChanged();
}

void EditorModel::setLiveItemIds(QSet<QUuid> ids)
{
    if (m_liveItemIds == ids)
        return;
    m_liveItemIds = std::move(ids);
    emit liveItemIdsChanged();
}

Date EditorModel::stampNow() const
{
    return Wire::truncatedToMilliseconds(m_clock->now());
}

// The arguments are canUndo and canRedo as read before the stacks were touched. A push from depth
// 3 to 4 leaves canUndo true and so emits nothing for it.
void EditorModel::notifyStacks(bool couldUndo, bool couldRedo)
{
    if (couldUndo != canUndo())
        emit canUndoChanged();
    if (couldRedo != canRedo())
        emit canRedoChanged();
}

void EditorModel::setDraft(std::vector<Op> ops)
{
    if (m_draftOps == ops)
        return;
    m_draftOps = std::move(ops);
    emit draftOpsChanged();
}

void EditorModel::stageUpsert(BoardItem item, bool undoBarrier)
{
    // Must precede the change, because pushUndo copies the draft as it stands.
    if (undoBarrier)
        pushUndo();
    item.updatedAt = stampNow();
    item.author = m_author;
    // Replacing in place keeps the order of the operations: with A and B staged, staging A again
    // gives the new A, then B.
    if (const auto index = lastUpsertOf(m_draftOps, item.id))
        m_draftOps[*index] = Op::upsert(std::move(item));
    else
        m_draftOps.push_back(Op::upsert(std::move(item)));
    emit draftOpsChanged();
}

void EditorModel::stageDelete(const BoardItem &item, bool undoBarrier)
{
    if (undoBarrier)
        pushUndo();
    std::erase_if(m_draftOps, [&](const Op &op) { return isUpsertOf(op, item.id); });
    // An item that is not live exists in the draft alone, so erasing its upserts already removes
    // it and no deletion needs sending.
    if (m_liveItemIds.contains(item.id))
        m_draftOps.push_back(Op::deleteItem(item.id, stampNow()));
    emit draftOpsChanged();
    if (m_selection == item.id)
        setSelection(std::nullopt);
}

void EditorModel::stageBackground(BackgroundID background)
{
    pushUndo();
    std::erase_if(m_draftOps, [](const Op &op) { return op.asSetBackground() != nullptr; });
    m_draftOps.push_back(Op::setBackground(background));
    emit draftOpsChanged();
}

void EditorModel::restage(const BoardItem &item)
{
    const auto index = lastUpsertOf(m_draftOps, item.id);
    if (!index)
        return;
    m_draftOps[*index] = Op::upsert(item);
    emit draftOpsChanged();
}

// Changes the current draft alone; snapshots already on the two stacks keep their own copies of
// the item.
void EditorModel::dropStaged(const QUuid &itemId)
{
    std::erase_if(m_draftOps, [&](const Op &op) { return isUpsertOf(op, itemId); });
    emit draftOpsChanged();
}

void EditorModel::pushUndo()
{
    const bool couldUndo = canUndo(), couldRedo = canRedo();
    m_undoStack.push_back(m_draftOps);
    // A new step starts from the present draft, so the drafts undone earlier no longer follow from
    // it.
    m_redoStack.clear();
    // Drops the oldest step once the limit is passed: the 201st push leaves 200.
    if (static_cast<qsizetype>(m_undoStack.size()) > undoLimit)
        m_undoStack.erase(m_undoStack.begin());
    notifyStacks(couldUndo, couldRedo);
}

void EditorModel::undo()
{
    if (m_undoStack.empty())
        return;
    const bool couldUndo = canUndo(), couldRedo = canRedo();
    std::vector<Op> snapshot = std::move(m_undoStack.back());
    m_undoStack.pop_back();
    m_redoStack.push_back(m_draftOps);
    // Both stacks are settled before any signal goes out. setDraft stays silent if the snapshot
    // equals the draft, as after a barrier with no change behind it.
    notifyStacks(couldUndo, couldRedo);
    setDraft(std::move(snapshot));
}

void EditorModel::redo()
{
    if (m_redoStack.empty())
        return;
    const bool couldUndo = canUndo(), couldRedo = canRedo();
    std::vector<Op> snapshot = std::move(m_redoStack.back());
    m_redoStack.pop_back();
    m_undoStack.push_back(m_draftOps);
    notifyStacks(couldUndo, couldRedo);
    setDraft(std::move(snapshot));
}

void EditorModel::discardDraft()
{
    pushUndo();
    m_draftOps.clear();
    emit draftOpsChanged();
}

std::vector<Op> EditorModel::takeDraft()
{
    std::vector<Op> taken = std::exchange(m_draftOps, {});
    emit draftOpsChanged();
    startAfresh();
    return taken;
}

std::vector<Op> EditorModel::takeSendable()
{
    std::vector<Op> taken, left;
    // The test that a note is being written matters: a background change has no item id, and two
    // empty optionals compare equal, so without it the background would be held back whenever no
    // note is open.
    for (Op &op : m_draftOps)
        (m_beingWritten && op.itemId() == m_beingWritten ? left : taken).push_back(std::move(op));
    m_draftOps = std::move(left);
    emit draftOpsChanged();
    startAfresh();
    return taken;
}

void EditorModel::startAfresh()
{
    const bool couldUndo = canUndo(), couldRedo = canRedo();
    m_undoStack.clear();
    m_redoStack.clear();
    notifyStacks(couldUndo, couldRedo);
    // Counts each take, even one that found the draft empty.
    ++m_sendGeneration;
    emit sendGenerationChanged();
}

Board EditorModel::projected(const Board &board) const
{
    if (m_draftOps.empty())
        return board;
    // Only the board: the refused and applied lists would be copies thrown away.
    return BoardLogic::boardAfter(m_draftOps, board, m_clock->now());
}

QSet<QUuid> EditorModel::stagedItemIds() const
{
    QSet<QUuid> ids;
    for (const Op &op : m_draftOps) {
        if (const auto id = op.itemId())
            ids.insert(*id);
    }
    return ids;
}

} // namespace quillet
