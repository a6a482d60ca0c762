#pragma once

// A Qt header first: moc cannot read <compare> before one.
#include <QObject>

#include "core/support/date.h"
#include "widgets/support/animated_value.h"

#include <QGraphicsObject>
#include <QPointF>
#include <QSizeF>

#include <functional>

namespace quillet {

// The small marks that dress an item on the board. Each is a child of the
// item's layer, so it turns, scales, falls and moves with the item; the layer
// sets their state and animation values, they only draw. None but the delete
// mark and the scale grip takes the pointer.

// A soft rounded outline 9 points outside the selected item.
class SelectionHaloItem final : public QGraphicsItem {
public:
    explicit SelectionHaloItem(QGraphicsItem *parent);
    void setFrame(QSizeF size);
    QRectF boundingRect() const override;
    QPainterPath shape() const override { return {}; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override;

private:
    QSizeF m_size;
};

// The red wax bead on the top-right corner of an unsent item, labelled
// "unsent" while the item is hovered. `melt` runs 0 (sent: small, sunk,
// clear) to 1 (unsent); `label` is the label's opacity.
class WaxBeadItem final : public QGraphicsItem {
public:
    explicit WaxBeadItem(QGraphicsItem *parent);
    void setFrame(QSizeF size);
    void setValues(double melt, double label);
    QRectF boundingRect() const override;
    QPainterPath shape() const override { return {}; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override;

    // Where the dot's centre sits, in layer coordinates (origin at the centre).
    QPointF dotCentre() const;

private:
    QSizeF m_size;
    double m_melt = 0;
    double m_label = 0;
};

// A round glass button drawn at a constant size on screen: the layer scales it
// by 1 / the item's on-screen scale. Delete mark ("xmark") or scale grip
// (the diagonal double arrow).
class GlassMarkItem final : public QGraphicsObject {
    Q_OBJECT
public:
    enum class Glyph { cross, diagonalArrows };

    GlassMarkItem(Glyph glyph, QGraphicsItem *parent);

    Glyph glyph() const { return m_glyph; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override;

    bool isHovered() const { return m_hovering; }

signals:
    void clicked();
    // The pointer's travel since the press, in global points.
    void dragged(QSizeF travel);
    void released(QSizeF travel);

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    Glyph m_glyph;
    bool m_hovering = false;
    QPointF m_pressAt;
};

// The line under a hovered note that says when it comes down.
class ExpiryLineItem final : public QGraphicsItem {
public:
    explicit ExpiryLineItem(QGraphicsItem *parent);
    void setText(const QString &text);
    const QString &text() const { return m_text; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override { return {}; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override;

private:
    QString m_text;
    QRectF m_box;
};

// A small burst of hearts from the top of an arriving item.
class HeartSprayItem final : public QGraphicsItem {
public:
    explicit HeartSprayItem(QGraphicsItem *parent);
    // Seconds since the burst fired; the hearts are gone after `lifetime`.
    void setAge(double seconds);
    QRectF boundingRect() const override;
    QPainterPath shape() const override { return {}; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override;

    static constexpr double lifetime = 1.4;

private:
    double m_age = lifetime;
};

} // namespace quillet
