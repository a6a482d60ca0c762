#pragma once

#include <QGraphicsEffect>

namespace quillet {

// Draws a widget with its colours moved towards grey: saturation 1 leaves it
// as it is (and costs nothing), 0 makes it grey by its luminance.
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
};

} // namespace quillet
