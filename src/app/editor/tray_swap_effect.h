#pragma once

#include <QGraphicsEffect>

namespace quillet {

// How the tray and the pen case take each other's place: the one going
// blurs, shrinks to 0.96 about its centre and fades; the one coming does the
// same backwards. The effect also carries the piece's own opacity (dimmed
// while a note is written), so one effect does both.
class TraySwapEffect final : public QGraphicsEffect {
    Q_OBJECT
public:
    // The scale about the centre at the fully gone end.
    static constexpr double goneScale = 0.96;
    // The blur's Gaussian deviation, in points, at the fully gone end.
    static constexpr double goneBlur = 6;

    explicit TraySwapEffect(QObject *parent = nullptr);

    // `gone`: 0 in place … 1 fully gone; `opacity`: the piece's own.
    void setLook(double gone, double opacity);
    double gone() const { return m_gone; }
    double opacity() const { return m_opacity; }
    // What a gone fraction draws: the scale, the blur (points) and the fade.
    static double scaleAt(double gone) { return 1 - (1 - goneScale) * gone; }
    static double blurAt(double gone) { return goneBlur * gone; }
    static double fadeAt(double gone) { return 1 - gone; }

protected:
    QRectF boundingRectFor(const QRectF &rect) const override;
    void draw(QPainter *painter) override;

private:
    double m_gone = 0;
    double m_opacity = 1;
};

} // namespace quillet
