#pragma once

#include "core/model/board.h"
#include "core/model/op.h"
#include "core/model/partner_id.h"
#include "core/support/clock.h"

#include <QObject>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace quillet {

// The editor's draft: the operations staged on the board and not yet sent,
// their undo and redo history, the selected item and the note open for
// writing. Nothing here is saved or sent by itself; the editor shows the live
// board with the draft applied on top (projected), and sending takes the whole
// draft at once (takeDraft).
class EditorModel : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype undoLimit = 200;

    explicit EditorModel(std::shared_ptr<Clock> clock = nullptr, QObject *parent = nullptr);

    const std::vector<Op> &draftOps() const { return m_draftOps; }
    std::optional<QUuid> selection() const { return m_selection; }
    std::optional<QUuid> writing() const { return m_writing; }
    // The note open for writing whose outcome is not known yet (neither put
    // up nor taken back): what it holds is not yet what the person means to
    // send.
    std::optional<QUuid> beingWritten() const { return m_beingWritten; }
    // Notes put up whose page has not yet handed over its final text: a send
    // asked for meanwhile waits for them.
    bool isKeeping() const { return !m_keeping.isEmpty(); }
    qsizetype keepingCount() const { return m_keeping.size(); }
    qint64 sendGeneration() const { return m_sendGeneration; }
    PartnerID author() const { return m_author; }
    const QSet<QUuid> &liveItemIds() const { return m_liveItemIds; }
    bool canUndo() const { return !m_undoStack.empty(); }
    bool canRedo() const { return !m_redoStack.empty(); }
    qsizetype undoDepth() const { return static_cast<qsizetype>(m_undoStack.size()); }

    // Setters notify only on change.
    void setSelection(std::optional<QUuid> selection);
    void setWriting(std::optional<QUuid> writing);
    void setBeingWritten(std::optional<QUuid> note);
    void setKeeping(const QUuid &note, bool keeping);
    void setAuthor(PartnerID author);
    void setLiveItemIds(QSet<QUuid> ids);

    // Stamps the item (updatedAt now at a whole millisecond, author this
    // computer's slot) and replaces its last staged upsert in place, else
    // appends. With the barrier, records an undo step first.
    void stageUpsert(BoardItem item, bool undoBarrier);
    // Drops the item's staged upserts and, for an item on the live board,
    // stages its deletion; clears the selection when it was the item.
    void stageDelete(const BoardItem &item, bool undoBarrier);
    // Always its own undo step; replaces an earlier staged background.
    void stageBackground(BackgroundID background);
    // Replaces the item's last staged upsert with the item exactly as given; no
    // stamp, no undo step. Nothing when the item has none.
    void restage(const BoardItem &item);
    // Removes every staged upsert of the item; no undo step.
    void dropStaged(const QUuid &itemId);
    void pushUndo();
    void undo();
    void redo();
    // Records an undo step and empties the draft.
    void discardDraft();
    // The staged operations, in order; empties the draft and both histories and
    // counts one more send.
    std::vector<Op> takeDraft();
    // As takeDraft, but the operations of the note being written stay
    // staged, for the send after it is put up: a send asked for while notes
    // were being kept goes once they are in, and a note opened meanwhile
    // goes with a send of its own, whole.
    std::vector<Op> takeSendable();

    // `board` with the draft applied now (unchanged when nothing is staged).
    Board projected(const Board &board) const;
    // The items the draft names (a background change names none).
    QSet<QUuid> stagedItemIds() const;

signals:
    void draftOpsChanged();
    void selectionChanged();
    void writingChanged();
    void keepingChanged();
    void sendGenerationChanged();
    void authorChanged();
    void liveItemIdsChanged();
    void canUndoChanged();
    void canRedoChanged();

private:
    Date stampNow() const;
    // Tells the observers of canUndo/canRedo when a stack's emptiness changed.
    void notifyStacks(bool couldUndo, bool couldRedo);
    void setDraft(std::vector<Op> ops);
    // Both histories emptied, one more send counted.
    void startAfresh();

    std::shared_ptr<Clock> m_clock;
    std::vector<Op> m_draftOps;
    std::vector<std::vector<Op>> m_undoStack; // oldest first
    std::vector<std::vector<Op>> m_redoStack; // most recent last
    std::optional<QUuid> m_selection;
    std::optional<QUuid> m_writing;
    std::optional<QUuid> m_beingWritten;
    QSet<QUuid> m_keeping;
    qint64 m_sendGeneration = 0;
    PartnerID m_author = PartnerID::a;
    QSet<QUuid> m_liveItemIds;
};

} // namespace quillet
