#pragma once

// A Qt header first: moc cannot read <compare> before one.
#include <QObject>

#include "widgets/items/item_face.h"

#include <QGraphicsObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace quillet {

// The red thread across the whole canvas, above every item; it takes no
// pointer events.
class ThreadLayer final : public QGraphicsObject {
    Q_OBJECT
public:
    ThreadLayer(std::unique_ptr<ItemFace> face, std::function<PaintContext()> context);

    QRectF boundingRect() const override;
    QPainterPath shape() const override { return {}; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override;

    // The next moment the thread looks different, for the view to repaint.
    std::optional<Date> nextChange() const;

private:
    std::unique_ptr<ItemFace> m_face;
    std::function<PaintContext()> m_context;
    QTimer m_next;
};

} // namespace quillet
