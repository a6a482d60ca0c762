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
// commits what is there and ends it.
class CountdownPopover final : public QFrame {
    Q_OBJECT
public:
    explicit CountdownPopover(BoardEditor &editor, QWidget *parent = nullptr);

    // Opens for the editor's date popover, or closes when it has none.
    void follow(const QRectF &boardFrameInParent);
    // The countdown's unscaled, unturned frame in board-frame coordinates.
    static QRectF anchor(QSizeF boardFrame, QPointF centre);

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
