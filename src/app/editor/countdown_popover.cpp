/*
 * Edits one countdown's label and day in a popup placed next to it. follow() reads the editor's
 * date popover and the projected board, then fills and shows the popup, or hides it when there is
 * no countdown to edit. Closing goes through hideEvent(), which commits the fields, forgets the
 * countdown and tells the editor. The id held in between decides whether commit() writes anything.
 */
#include "countdown_popover.h"

#include "board_editor.h"
#include "core/geometry/virtual_canvas.h"
#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/paper.h"
#include "design/tokens.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillet {

CountdownPopover::CountdownPopover(BoardEditor &editor, QWidget *parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), m_editor(editor)
{
    // The 36 is the layout's left and right margins of 18 each.
    setFixedWidth(250 + 36);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(Paper::cream));
    setPalette(palette);
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    m_label = new QLineEdit(this);
    m_label->setPlaceholderText(QStringLiteral("until we meet again"));
    m_label->setFont(DS::display(15, QFont::DemiBold));
    m_label->setFrame(false);
    m_label->setStyleSheet(
        QStringLiteral("background: transparent; border-bottom: 1px solid rgba(43,38,34,26);"));
    m_calendar = new QCalendarWidget(this);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    layout->addWidget(m_label);
    layout->addWidget(m_calendar);
    connect(m_label, &QLineEdit::returnPressed, this, &CountdownPopover::commit);
    hide();
}

QRectF CountdownPopover::anchor(QSizeF boardFrame, QPointF centre)
{
    // The centre is in canvas points. At a scale of 0.5 with no offset, a centre of (400, 300)
    // gives a 150 × 44 frame at (125, 128).
    const CanvasTransform fit = VirtualCanvas::aspectFit(QRectF(QPointF(0, 0), boardFrame));
    const double w = 300 * fit.scale(), h = 88 * fit.scale();
    return QRectF(fit.offset().x() + fit.scale() * centre.x() - w / 2,
                  fit.offset().y() + fit.scale() * centre.y() - h / 2, w, h);
}

void CountdownPopover::follow(const QRectF &boardFrameInParent)
{
    const auto id = m_editor.datePopover();
    // `item` points into this local board, so the board has to live to the end of the method.
    const Board board = m_editor.projected();
    const BoardItem *item = id ? board.item(*id) : nullptr;
    if (!item || !item->payload.countdown()) {
        // Cleared before hide(), so that the commit() in hideEvent() finds no id and writes
        // nothing for a countdown that is no longer there.
        m_id = QUuid();
        hide();
        return;
    }
    // A repeated call for the countdown already shown must not refill the fields, or it would
    // overwrite what is being typed.
    if (item->id == m_id && isVisible())
        return;
    m_id = item->id;
    const CountdownPayload &countdown = *item->payload.countdown();
    m_original = countdown.targetDate;
    m_label->setText(countdown.label);
    // floor() rounds towards the past on both sides of 1970, where the cast alone would round
    // towards zero: 1.5 ms before it becomes -2, not -1.
    const auto at = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::floor(countdown.targetDate.secondsSince1970 * 1000)),
        QTimeZone::systemTimeZone());
    m_calendar->setSelectedDate(at.date());
    // The placement below uses size(), so the layout has to settle first.
    adjustSize();
    const QRectF spot =
        anchor(boardFrameInParent.size(), item->center).translated(boardFrameInParent.topLeft());
    QWidget *host = parentWidget();
    const QRect onScreen = host ? QRect(host->mapToGlobal(spot.topLeft().toPoint()), spot.size().toSize())
                                : spot.toAlignedRect();
    const QScreen *screen = QGuiApplication::screenAt(onScreen.center());
    // screenAt() gives null when the countdown's centre lies on no screen; the host's screen then
    // stands in.
    if (!screen)
        screen = host ? host->screen() : QGuiApplication::primaryScreen();
    const QRect free = screen ? screen->availableGeometry() : onScreen.adjusted(-10000, -10000, 10000, 10000);
    move(placement(onScreen, size(), free).topLeft());
    show();
    raise();
}

// QRect's right() and bottom() are the last pixel inside, hence the + 1 terms. For a 150 × 44
// anchor at (400, 300), a 286 × 300 popover and a 1920 × 1080 screen at the origin, above would
// start at y = -6 and is refused; below starts at 343 + 1 + 6 = 350 and fits, so the result lies
// at (331, 350).
QRect CountdownPopover::placement(const QRect &anchor, QSize size, const QRect &screen)
{
    constexpr int gap = 6;
    const int w = size.width(), h = size.height();
    const int midX = anchor.center().x() - w / 2, midY = anchor.center().y() - h / 2;
    const QRect tries[] = {
        {QPoint(midX, anchor.top() - gap - h), size},    // above
        {QPoint(midX, anchor.bottom() + 1 + gap), size}, // below
        {QPoint(anchor.right() + 1 + gap, midY), size},  // right
        {QPoint(anchor.left() - gap - w, midY), size},   // left
    };
    // Along the anchor's edge it may slide to stay on the screen.
    const auto slid = [&](QRect rect) {
        // std::max keeps the upper bound from falling under the lower one, which std::clamp
        // forbids, when the popover is larger than the screen; it then starts at the screen's left
        // or top edge.
        rect.moveLeft(
            std::clamp(rect.left(), screen.left(), std::max(screen.left(), screen.right() + 1 - w)));
        rect.moveTop(std::clamp(rect.top(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - h)));
        return rect;
    };
    for (int i = 0; i < 4; ++i) {
        const QRect rect = tries[i];
        const bool vertical = i < 2;
        const QRect along = slid(rect);
        // Slid only along its edge, never over the anchor.
        const bool kept = vertical ? along.top() == rect.top() : along.left() == rect.left();
        if (kept && screen.contains(along))
            return along;
    }
    // No side fits, so the place above is moved in both directions and may cover the anchor.
    return slid(tries[0]);
}

void CountdownPopover::commit()
{
    if (m_id.isNull())
        return;
    // The day picked, at the countdown's own time of day.
    const auto original = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::floor(m_original.secondsSince1970 * 1000)), QTimeZone::systemTimeZone());
    QDateTime picked(m_calendar->selectedDate(), original.time(), QTimeZone::systemTimeZone());
    Date date = m_original;
    // The same day keeps the original date to its last fraction, which a trip through whole
    // milliseconds would lose. Another day takes over the time: 18:30 on the 3rd becomes 18:30 on
    // the 10th.
    if (picked.isValid() && picked.date() != original.date())
        date = Date{static_cast<double>(picked.toMSecsSinceEpoch()) / 1000};
    m_editor.commitCountdown(m_id, m_label->text(), date);
}

void CountdownPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // The commit needs the id, so it comes before the id is cleared.
    commit();
    m_id = QUuid();
    m_editor.closeDatePopover();
}

} // namespace quillet

namespace quillet {

void CountdownPopover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace quillet
