/*
 * Paints one face over the whole canvas and keeps it moving: each paint asks the face for its next
 * change and starts a timer, whose timeout calls update and so leads to the next paint. The chain
 * ends when the face names no further change.
 */
#include "thread_layer.h"

#include "core/model/board_constants.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillet {

ThreadLayer::ThreadLayer(std::unique_ptr<ItemFace> face, std::function<PaintContext()> context)
    : m_face(std::move(face)), m_context(std::move(context))
{
    setAcceptedMouseButtons(Qt::NoButton);
    // Starting the one single-shot timer again replaces the pending wait, so extra paints do not
    // pile up wakeups.
    m_next.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, [this] { update(); });
}

QRectF ThreadLayer::boundingRect() const
{
    return BoardSpec::canvasRect.adjusted(-40, -40, 40, 40);
}

void ThreadLayer::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (!m_face)
        return;
    const PaintContext context = m_context();
    m_face->paint(*painter, BoardSpec::canvasSize, context);
    // The thread draws itself in over a few seconds: paint again when it asks.
    if (const std::optional<Date> next = m_face->nextChange(context))
        m_next.start(int(std::clamp(std::ceil(next->secondsSince(context.now) * 1000), 0.0, 60'000.0)));
}

std::optional<Date> ThreadLayer::nextChange() const
{
    return m_face ? m_face->nextChange(m_context()) : std::nullopt;
}

} // namespace quillet
