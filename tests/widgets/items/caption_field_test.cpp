/*
 * Drives a caption field with keys and focus events and records its signals. Calling open loads a
 * text and starts editing; Return or a loss of focus ends it with one commit carrying the text,
 * while dismiss ends it with none. A focus loss after editing has ended must not commit again.
 */
#include "widgets/items/caption_field.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// A window holding the field and a second widget that can take the focus.
struct Window {
    QWidget window;
    // Both widgets are children of window, which deletes them.
    CaptionField *field = new CaptionField(&window);
    QLineEdit *elsewhere = new QLineEdit(&window);

    Window()
    {
        elsewhere->move(0, 60);
        window.resize(300, 120);
        window.show();
        // A widget gets keyboard focus only in an active window, so this comes before a test opens
        // the field.
        QApplication::setActiveWindow(&window);
        window.activateWindow();
    }
};

} // namespace

TEST(CaptionField, ReturnCommitsOnceAndLeavesEditing)
{
    Window w;
    QSignalSpy commits(w.field, &CaptionField::committed);
    w.field->open(QStringLiteral("old"));
    EXPECT_TRUE(w.field->isEditing());
    EXPECT_EQ(w.field->text(), "old");
    EXPECT_EQ(w.field->placeholderText(), "say something");
    // Ensures the typed keys replace the old text instead of adding to it.
    w.field->selectAll();
    QTest::keyClicks(w.field, QStringLiteral("  new caption  "));
    QTest::keyClick(w.field, Qt::Key_Return);
    EXPECT_FALSE(w.field->isEditing());
    EXPECT_FALSE(w.field->isVisible());
    // The focus moving on after Return commits nothing more.
    w.elsewhere->setFocus();
    QApplication::processEvents();
    // Stops the test here if nothing was committed, since at(0) needs an entry.
    ASSERT_EQ(commits.count(), 1);
    EXPECT_EQ(commits.at(0).at(0).toString(), "  new caption  "); // unchanged: no trimming
}

TEST(CaptionField, EmptyReturnCommitsTheEmptyText)
{
    Window w;
    QSignalSpy commits(w.field, &CaptionField::committed);
    w.field->open(QString());
    QTest::keyClick(w.field, Qt::Key_Return);
    ASSERT_EQ(commits.count(), 1);
    EXPECT_EQ(commits.at(0).at(0).toString(), "");
}

TEST(CaptionField, LeavingTheFieldCommitsWhileEditing)
{
    Window w;
    QSignalSpy commits(w.field, &CaptionField::committed);
    w.field->open(QStringLiteral("draft"));
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    // Sent straight to the field, so the result does not depend on the platform moving the focus.
    QApplication::sendEvent(w.field, &out);
    ASSERT_EQ(commits.count(), 1);
    EXPECT_EQ(commits.at(0).at(0).toString(), "draft");
    EXPECT_FALSE(w.field->isEditing());
}

TEST(CaptionField, ClosedFromOutsideDropsTheDraft)
{
    Window w;
    QSignalSpy commits(w.field, &CaptionField::committed);
    QSignalSpy editing(w.field, &CaptionField::editingChanged);
    w.field->open(QStringLiteral("draft"));
    w.field->dismiss();
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(w.field, &out);
    EXPECT_EQ(commits.count(), 0);
    EXPECT_FALSE(w.field->isEditing());
    // One change for open and one for dismiss; the focus loss adds no third.
    EXPECT_EQ(editing.count(), 2);
    // Reopening reloads from the caption, not from the dropped draft.
    w.field->open(QStringLiteral("stored"));
    EXPECT_EQ(w.field->text(), "stored");
}
