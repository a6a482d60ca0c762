#pragma once

// A Qt header first: moc cannot read <compare> before one.
#include <QFrame>

#include "core/support/date.h"

#include <QUuid>

class QCalendarWidget;
class QLineEdit;

namespace quillet {

class BoardEditor;

// The small card beside a countdown in which its label and its day are set.
// Return commits and keeps it open; closing it (a click outside, Escape)
// commits what is there and ends it. It is a window of its own, so it shows
// whole wherever the countdown is: above it where the screen has room, else
// below or beside it, never past the screen's edge.
class CountdownPopover final : public QFrame {
    Q_OBJECT
public:
    explicit CountdownPopover(BoardEditor &editor, QWidget *parent = nullptr);

    // Opens for the editor's date popover, or closes when it has none.
    void follow(const QRectF &boardFrameInParent);
    // The countdown's unscaled, unturned frame in board-frame coordinates.
    static QRectF anchor(QSizeF boardFrame, QPointF centre);
    // Where a popover of `size` goes for `anchor` (both in screen
    // coordinates) on a screen whose free area is `screen`: above the anchor,
    // else below, right or left of it, the first that fits whole; else moved
    // into the screen as far as it must.
    static QRect placement(const QRect &anchor, QSize size, const QRect &screen);

    QLineEdit &label() const { return *m_label; }
    QCalendarWidget &calendar() const { return *m_calendar; }
    void commit();

protected:
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    BoardEditor &m_editor;
    QLineEdit *m_label = nullptr;
    QCalendarWidget *m_calendar = nullptr;
    QUuid m_id;
    Date m_original;
};

} // namespace quillet
