#include "../editor/editor_fixture.h"

#include "app/editor/board_editor_view.h"
#include "widgets/board/board_view.h"
#include "widgets/board/item_text_field.h"
#include "widgets/items/block_card_view.h"
#include "widgets/items/photo_print.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

// Typing into faces on the editor's board, with the real editor behind it:
// what reaches the field stays there, and only what the field leaves reaches
// the editor's keys.
struct BoardInput : ::testing::Test, EditorFixture {
    std::unique_ptr<BoardEditorView> window;

    void open()
    {
        window = std::make_unique<BoardEditorView>(*model, sleeper, haptics);
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->show();
        QApplication::setActiveWindow(window.get());
        window->activateWindow();
        window->board().setFocus();
    }
    BoardView &board() const { return window->board(); }
    QWidget *viewport() const { return board().viewport(); }
    // A point in a face's own points (origin at its top-left) as the viewport sees it.
    QPointF onFace(const QUuid &id, QPointF facePoint) const
    {
        ItemLayer *layer = board().layer(id);
        const QPointF local = facePoint - QPointF(layer->size().width() / 2, layer->size().height() / 2);
        return board().mapFromScene(layer->mapToScene(local));
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, viewport()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
    }
    void click(QPointF at)
    {
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    void doubleClick(QPointF at)
    {
        click(at);
        mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    QLineEdit *field(const QUuid &id) const
    {
        ItemLayer *layer = board().layer(id);
        ItemTextField *field = layer ? layer->textField() : nullptr;
        return field && field->isVisible() ? field->lineEdit() : nullptr;
    }
    // Keys go where a person's typing goes: to the board, the focused widget.
    void type(const QString &text) { QTest::keyClicks(&board(), text); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&board(), key, modifiers);
    }
};

BoardItem photoItem(const QString &caption, const QUuid &id)
{
    PhotoPayload photo;
    photo.mediaId = QUuid::createUuid();
    photo.caption = caption;
    photo.aspect = 0.8;
    return itemOf(photo, {800, 500}, 5, id);
}

} // namespace

TEST_F(BoardInput, ACaptionTypedOnThePrintIsOneUndoStepAndDeleteStaysInTheField)
{
    const QUuid id = QUuid::createUuid();
    live({photoItem(QStringLiteral("old"), id)});
    open();
    doubleClick(onFace(id, {145, 180}));
    ASSERT_EQ(window->editor().captionEditing(), id);
    QLineEdit *edit = field(id);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "old");
    EXPECT_TRUE(board().hasTextFocus());

    key(Qt::Key_A, Qt::ControlModifier); // select all, in the field
    type(QStringLiteral("new wordsX"));
    key(Qt::Key_Left);
    key(Qt::Key_Delete); // deletes the X, not the selected print
    key(Qt::Key_Backspace);
    type(QStringLiteral("s"));
    EXPECT_EQ(edit->text(), "new words");
    ASSERT_NE(at(id), nullptr);
    EXPECT_FALSE(draft().canUndo()); // nothing staged while typing

    key(Qt::Key_Return);
    ASSERT_NE(at(id), nullptr);
    EXPECT_EQ(at(id)->payload.photo()->caption, "new words");
    EXPECT_FALSE(window->editor().captionEditing());
    EXPECT_EQ(field(id), nullptr);
    EXPECT_FALSE(board().hasTextFocus());

    // One undo step brings the old caption back, and that was the only one.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(at(id)->payload.photo()->caption, "old");
    EXPECT_FALSE(draft().canUndo());
}

TEST_F(BoardInput, EscapeClosesTheCaptionWithoutCommitting)
{
    const QUuid id = QUuid::createUuid();
    live({photoItem(QStringLiteral("kept"), id)});
    open();
    doubleClick(onFace(id, {145, 180}));
    ASSERT_NE(field(id), nullptr);
    type(QStringLiteral(" and more"));
    key(Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(window->editor().captionEditing());
    EXPECT_EQ(field(id), nullptr);
    EXPECT_EQ(at(id)->payload.photo()->caption, "kept");
    EXPECT_TRUE(draft().draftOps().empty());
    // The board has its keys back: Escape again clears the selection.
    EXPECT_EQ(draft().selection(), id);
    key(Qt::Key_Escape);
    EXPECT_FALSE(draft().selection());
}

TEST_F(BoardInput, UndoInTheFieldUndoesTypingNotTheBoard)
{
    const QUuid id = QUuid::createUuid();
    live({photoItem(QString(), id)});
    open();
    draft().setSelection(id);
    key(Qt::Key_Right); // one staged nudge
    ASSERT_EQ(at(id)->center, QPointF(804, 500));
    doubleClick(onFace(id, {145, 180}));
    ASSERT_NE(field(id), nullptr);
    type(QStringLiteral("abc"));
    key(Qt::Key_Z, Qt::ControlModifier);
    key(Qt::Key_Left);
    key(Qt::Key_Up);
    EXPECT_EQ(at(id)->center, QPointF(804, 500)); // neither undone nor nudged
    EXPECT_NE(field(id)->text(), "abc");
}

TEST_F(BoardInput, TheBlockCardsOwnMinutesTakeTheirKeysAndTheCardStays)
{
    const QUuid id = QUuid::createUuid();
    live({itemOf(PomodoroPayload{}, {400, 300}, 5, id)});
    open();
    QImage scratch(board().viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    board().viewport()->render(&scratch); // lays the card's buttons out
    auto *card = dynamic_cast<const BlockCardView *>(board().layer(id)->face()->drawing());
    ASSERT_NE(card, nullptr);
    QPointF own;
    for (const auto &button : card->buttons())
        if (button.title == QStringLiteral("your own"))
            own = button.rect.center();
    click(onFace(id, own));
    ASSERT_NE(field(id), nullptr);
    draft().setSelection(id);
    click(onFace(id, board().layer(id)->textField()->field().rect.center()));
    ASSERT_TRUE(board().hasTextFocus());
    key(Qt::Key_End);
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    key(Qt::Key_Delete);
    type(QStringLiteral("5x0"));
    EXPECT_EQ(field(id)->text(), "50");
    EXPECT_EQ(card->chosenMinutes(), 50);
    EXPECT_NE(at(id), nullptr); // no key reached the board's Delete
    EXPECT_TRUE(draft().draftOps().empty());
}
