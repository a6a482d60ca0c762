#pragma once

#include <QGraphicsEffect>
#include <QImage>

namespace quillet {

// Draws a widget with its colours moved towards grey: saturation 1 leaves it
// as it is (and costs nothing), 0 makes it grey by its luminance. What lies
// over the widget repaints it often (a note being written over the board,
// key by key) while the widget itself is unchanged: the grey picture is kept
// until the widget's own picture or the saturation changes.
class SaturationEffect final : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit SaturationEffect(QObject *parent = nullptr);

    double saturation() const { return m_saturation; }
    void setSaturation(double saturation);

    // The same change on one picture, in place (premultiplied ARGB32).
    static void desaturate(QImage &image, double saturation);

protected:
    void draw(QPainter *painter) override;

private:
    double m_saturation = 1;
    QImage m_greyOf; // the widget's picture m_grey was made from
    double m_greyAt = 1;
    QImage m_grey;
};

} // namespace quillet
