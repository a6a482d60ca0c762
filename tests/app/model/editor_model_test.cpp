// The editor's draft: staging and its stamps, undo and redo, handing the draft
// over, and the projected board.
#include "app/model/editor_model.h"
#include "board_items.h"

#include "core/logic/board_logic.h"
#include "core/support/manual_sleeper.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace quillet;
using namespace quillet::test;

namespace {

// One letter per staged operation: "u<n>" an upsert of item n, "d<n>" a
// delete of item n, "b" a background.
QString shape(const std::vector<Op> &ops, const std::vector<QUuid> &ids)
{
    QStringList parts;
    for (const Op &op : ops) {
        const auto id = op.itemId();
        // An id missing from the list yields the list's size, because find returns the end: with
        // three ids, an unknown item's upsert reads "u3". An operation without an item id gets -1,
        // which the background branch leaves unprinted.
        const auto index = id ? std::find(ids.begin(), ids.end(), *id) - ids.begin() : -1;
        if (op.asUpsert())
            parts << QStringLiteral("u%1").arg(index);
        else if (op.asDelete())
            parts << QStringLiteral("d%1").arg(index);
        else
            parts << QStringLiteral("b");
    }
    return parts.join(' ');
}

// Gives each test an editor, three notes alike but for their ids, and a clock set well after the
// notes' own times, so a stamp taken from the clock can't be mistaken for one the note already
// had.
class EditorModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i)
            items.push_back(noteItem(Date{1700000000}, std::nullopt, QUuid::createUuid()));
        for (const BoardItem &item : items)
            ids.push_back(item.id);
        editor.setLiveItemIds({ids[0]}); // item 0 is on the live board; 1 and 2 are new
    }

    QString draft() const { return shape(editor.draftOps(), ids); }

    // Declared before the editor, which is constructed with it. It starts 0.4 ms past a whole
    // millisecond, so a stamp copied from it untruncated would show.
    std::shared_ptr<ManualSleeper> clock = std::make_shared<ManualSleeper>(Date{1800000000.0004});
    EditorModel editor{clock};
    std::vector<BoardItem> items;
    std::vector<QUuid> ids;
};

} // namespace

// Staging writes the editor's author and the clock's time over the item's own, but keeps its
// creation time. The notes are made with author a, so b can only have come from the editor.
TEST_F(EditorModelTest, StagingStampsWholeMillisecondsAndTheAuthor)
{
    editor.setAuthor(PartnerID::b);
    BoardItem moved = items[1];
    moved.center = {10, 20};
    editor.stageUpsert(items[1], true);
    editor.stageUpsert(items[2], false);
    // The clock now reads 1800000000.0131, which is stamped as 1800000000.013.
    clock->advance(0.0127);
    editor.stageUpsert(moved, false); // replaces item 1's upsert in place

    ASSERT_EQ(draft(), QStringLiteral("u1 u2"));
    const BoardItem &staged = editor.draftOps()[0].asUpsert()->item;
    EXPECT_EQ(staged.center, QPointF(10, 20));
    EXPECT_EQ(staged.author, PartnerID::b);
    EXPECT_EQ(staged.createdAt, items[1].createdAt);
    EXPECT_EQ(staged.updatedAt, Date{1800000000.013});
    // Going to milliseconds and back must give the very same double, or the staged time would
    // differ from the one read back off the wire.
    EXPECT_EQ(Wire::milliseconds(staged.updatedAt) / 1000.0, staged.updatedAt.secondsSince1970);

    editor.stageDelete(items[0], true);
    const auto *deletion = editor.draftOps().back().asDelete();
    ASSERT_NE(deletion, nullptr);
    EXPECT_EQ(deletion->deletedAt, Date{1800000000.013});
}

// Runs each script on its own editor and compares the draft left, in shape's notation, and whether
// undo and redo are possible. Scripts index the fixture's items, so it[1] is the 1 in "u1".
TEST_F(EditorModelTest, UndoRedoTable)
{
    using Script = std::function<void(EditorModel &, const std::vector<BoardItem> &)>;
    struct Case {
        const char *name;
        Script script;
        QString draft;
        bool canUndo;
        bool canRedo;
    };
    const Case cases[] = {
        {"a barrier on a staged item undoes to its earlier version",
         [](EditorModel &e, auto &it) {
             // Each true opens an undo step, so the draft goes from empty to u1 to a second u1;
             // one undo leaves the first, with a step remaining in both directions.
             e.stageUpsert(it[1], true);
             e.stageUpsert(it[1], true);
             e.undo();
         },
         "u1", true, true},
        {"continuing an action joins its undo step",
         [](EditorModel &e, auto &it) {
             // The false adds item 2 to the step already open, so a single undo removes both items
             // and leaves no step behind.
             e.stageUpsert(it[1], true);
             e.stageUpsert(it[2], false);
             e.undo();
         },
         "", false, true},
        {"redo brings the step back",
         [](EditorModel &e, auto &it) {
             e.stageUpsert(it[1], true);
             e.undo();
             e.redo();
         },
         "u1", true, false},
        {"a new step ends the redo history",
         [](EditorModel &e, auto &it) {
             e.stageUpsert(it[1], true);
             e.undo();
             e.stageUpsert(it[2], true);
         },
         "u2", true, false},
        {"restage and dropStaged keep the redo history",
         [](EditorModel &e, auto &it) {
             // The undo leaves u1 staged with item 2's step to redo. Dropping u1 then empties the
             // draft without recording a step, so undo is still possible on an empty draft.
             e.stageUpsert(it[1], true);
             e.stageUpsert(it[2], true);
             e.undo();
             e.restage(it[1]);
             e.dropStaged(it[1].id);
         },
         "", true, true},
        {"undo and redo on empty stacks do nothing",
         [](EditorModel &e, auto &) {
             e.undo();
             e.redo();
         },
         "", false, false},
        {"deleting a new item leaves nothing behind",
         [](EditorModel &e, auto &it) {
             // The room has never had item 1, so deleting it cancels its upsert and no d1 is
             // staged. The deletion is still a step that can be undone.
             e.stageUpsert(it[1], true);
             e.stageDelete(it[1], true);
         },
         "", true, false},
        {"deleting a live item with edits stages one delete",
         [](EditorModel &e, auto &it) {
             // The delete doesn't take the upsert's place: u0 goes away and d0 is appended, which
             // puts it after u2.
             e.stageUpsert(it[0], true);
             e.stageUpsert(it[2], false);
             e.stageDelete(it[0], true);
         },
         "u2 d0", true, false},
        {"two backgrounds leave the later one and two steps",
         [](EditorModel &e, auto &) {
             // Both backgrounds read "b", so this case proves the number of steps but not which
             // background is left; the check after the loop does that.
             e.stageBackground(BackgroundID::sky);
             e.stageBackground(BackgroundID::lilac);
             e.undo();
         },
         "b", true, true},
        {"a discarded draft comes back with undo",
         [](EditorModel &e, auto &it) {
             // Discarding is a step of its own, so undoing it leaves the staging step still to
             // undo.
             e.stageUpsert(it[1], true);
             e.discardDraft();
             e.undo();
         },
         "u1", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel fresh{clock};
        fresh.setLiveItemIds({ids[0]});
        c.script(fresh, items);
        EXPECT_EQ(shape(fresh.draftOps(), ids), c.draft);
        EXPECT_EQ(fresh.canUndo(), c.canUndo);
        EXPECT_EQ(fresh.canRedo(), c.canRedo);
    }
    // Two backgrounds: the one left is the later one.
    EditorModel backgrounds{clock};
    backgrounds.stageBackground(BackgroundID::sky);
    backgrounds.stageBackground(BackgroundID::lilac);
    ASSERT_EQ(backgrounds.draftOps().size(), 1u);
    EXPECT_EQ(backgrounds.draftOps()[0].asSetBackground()->background, BackgroundID::lilac);
}

TEST_F(EditorModelTest, UndoKeepsAtMostTwoHundredSteps)
{
    // The states saved before the 201 steps are the empty draft and then z 0 to z 199. With room
    // for 200, the empty draft falls out, and 200 undos end at z 0.
    for (int i = 0; i < 201; ++i) {
        BoardItem item = items[1];
        item.z = i;
        editor.stageUpsert(item, true);
    }
    EXPECT_EQ(editor.undoDepth(), 200);
    for (int i = 0; i < 200; ++i)
        editor.undo();
    EXPECT_FALSE(editor.canUndo());
    // The oldest step (the empty draft) was dropped: the earliest state left is the first item.
    ASSERT_EQ(draft(), QStringLiteral("u1"));
    EXPECT_EQ(editor.draftOps()[0].asUpsert()->item.z, 0);
    // With the history used up, a further undo must leave the draft alone rather than empty it.
    editor.undo();
    EXPECT_EQ(editor.draftOps()[0].asUpsert()->item.z, 0);
}

TEST_F(EditorModelTest, TakeDraftHandsOverAndStartsAfresh)
{
    QSignalSpy generation(&editor, &EditorModel::sendGenerationChanged);
    QSignalSpy canUndo(&editor, &EditorModel::canUndoChanged);
    // Taking an empty draft still raises the send generation, although it hands over nothing.
    EXPECT_TRUE(editor.takeDraft().empty());
    EXPECT_EQ(editor.sendGeneration(), 1);

    editor.setSelection(ids[1]);
    editor.stageUpsert(items[1], true);
    editor.stageUpsert(items[2], true);
    // Leaves a step on both the undo and the redo side, so the checks below show that taking the
    // draft clears both.
    editor.undo();
    const std::vector<Op> taken = editor.takeDraft();
    EXPECT_EQ(shape(taken, ids), QStringLiteral("u1"));
    EXPECT_TRUE(editor.draftOps().empty());
    EXPECT_FALSE(editor.canUndo());
    EXPECT_FALSE(editor.canRedo());
    EXPECT_EQ(editor.sendGeneration(), 2);
    EXPECT_EQ(editor.selection(), ids[1]);
    EXPECT_EQ(generation.count(), 2);
    // Once when the first item is staged and once when the draft is taken. The second staging and
    // the undo leave at least one step, so they don't change the answer.
    EXPECT_EQ(canUndo.count(), 2);
}

// A send leaves the note being written staged, whatever else it takes;
// once the note is put up the next send takes it.
TEST_F(EditorModelTest, TakeSendableLeavesTheNoteBeingWrittenStaged)
{
    editor.stageUpsert(items[0], true);
    editor.stageUpsert(items[1], true);
    editor.stageBackground(BackgroundID::butter);
    editor.setBeingWritten(ids[1]);
    EXPECT_EQ(shape(editor.takeSendable(), ids), QStringLiteral("u0 b"));
    EXPECT_EQ(draft(), QStringLiteral("u1"));
    // The history goes even though u1 stays staged: undoing past the send would bring back
    // operations already handed over.
    EXPECT_FALSE(editor.canUndo());
    EXPECT_EQ(editor.sendGeneration(), 1);

    editor.setBeingWritten(std::nullopt);
    EXPECT_EQ(shape(editor.takeSendable(), ids), QStringLiteral("u1"));
    EXPECT_TRUE(editor.draftOps().empty());
}

TEST_F(EditorModelTest, ProjectedBoard)
{
    const Board live = boardWith({items[0]}, Date{1700000000});
    EXPECT_EQ(editor.projected(live), live);

    BoardItem stale = items[0];
    stale.center = {1, 1};
    editor.restage(stale); // nothing staged for it: no change
    EXPECT_TRUE(editor.draftOps().empty());

    editor.stageUpsert(items[1], true);
    editor.stageBackground(BackgroundID::lilac);
    const Board shown = editor.projected(live);
    EXPECT_NE(shown.item(ids[1]), nullptr);
    EXPECT_EQ(shown.background, BackgroundID::lilac);
    // The background is staged too but has no item id, so it doesn't appear here.
    EXPECT_EQ(editor.stagedItemIds(), QSet<QUuid>{ids[1]});

    // An operation the board logic refuses does not show and stays staged.
    EditorModel refusing{clock};
    BoardItem older = items[0];
    older.updatedAt = Date{1};
    // Staging stamps the clock's time over the 1, which would make this upsert newer than the live
    // item. The restage that follows puts the item in with its own time, and that is what gets it
    // refused.
    refusing.stageUpsert(older, true);
    refusing.restage(older); // an upsert older than the live item
    EXPECT_EQ(refusing.projected(live), BoardLogic::apply(refusing.draftOps(), live, clock->now()).board);
    // Checked apart from the comparison with BoardLogic, which would also hold if both let the
    // older item through.
    EXPECT_EQ(refusing.projected(live).item(ids[0])->updatedAt, items[0].updatedAt);
    EXPECT_EQ(refusing.draftOps().size(), 1u);
}

TEST_F(EditorModelTest, SettersNotifyOnlyOnChange)
{
    // The spies start after SetUp, so its own setting of the live ids isn't counted.
    QSignalSpy selection(&editor, &EditorModel::selectionChanged);
    QSignalSpy live(&editor, &EditorModel::liveItemIdsChanged);
    QSignalSpy draft(&editor, &EditorModel::draftOpsChanged);
    editor.setSelection(ids[2]);
    editor.setSelection(ids[2]);
    editor.setLiveItemIds({ids[0]});
    // Item 1 isn't staged, so there is nothing to replace and no signal.
    editor.restage(items[1]);
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(live.count(), 0);
    EXPECT_EQ(draft.count(), 0);

    // Deleting the selected item clears the selection, even for an item that is neither live nor
    // staged. The signal counts were read above, so these deletes don't disturb them.
    editor.stageDelete(items[2], true); // the selected item
    EXPECT_EQ(editor.selection(), std::nullopt);
    editor.setSelection(ids[1]);
    editor.stageDelete(items[0], true); // another item
    EXPECT_EQ(editor.selection(), ids[1]);
}
