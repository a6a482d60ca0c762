#include "thread_layer.h"

#include "core/model/board_constants.h"

#include <QPainter>

namespace quillet {

ThreadLayer::ThreadLayer(std::unique_ptr<ItemFace> face, std::function<PaintContext()> context)
    : m_face(std::move(face)), m_context(std::move(context))
{
    setAcceptedMouseButtons(Qt::NoButton);
}

QRectF ThreadLayer::boundingRect() const
{
    return BoardSpec::canvasRect.adjusted(-40, -40, 40, 40);
}

void ThreadLayer::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (m_face)
        m_face->paint(*painter, BoardSpec::canvasSize, m_context());
}

std::optional<Date> ThreadLayer::nextChange() const
{
    return m_face ? m_face->nextChange(m_context()) : std::nullopt;
}

} // namespace quillet
