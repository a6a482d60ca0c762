/*
 * Takes the widget's rendered picture, mixes each pixel with its own grey and draws the result in
 * its place. draw() runs on each repaint but calls desaturate() only when the picture or the
 * saturation differs from what the kept result was made from, so m_grey, m_greyOf and m_greyAt
 * have to change together.
 */
#include "saturation_effect.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

namespace quillet {

SaturationEffect::SaturationEffect(QObject *parent) : QGraphicsEffect(parent) {}

void SaturationEffect::setSaturation(double saturation)
{
    saturation = std::clamp(saturation, 0.0, 2.0);
    if (saturation == m_saturation)
        return;
    m_saturation = saturation;
    update();
}

void SaturationEffect::desaturate(QImage &image, double saturation)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Integer weights of Rec. 709 luminance, in 1/1024ths.
    const int keep = static_cast<int>(std::lround(saturation * 1024));
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            // The weights add up to 1024, so white stays 255. An opaque (200, 100, 50) has grey
            // 117; at saturation 0.5 keep is 512 and the pixel becomes (158, 108, 83).
            const int grey = (218 * r + 732 * g + 74 * b) >> 10;
            const auto mix = [&](int c) {
                // A premultiplied channel must not exceed its alpha, which a saturation above 1
                // could otherwise cause.
                return std::clamp(grey + (((c - grey) * keep) >> 10), 0, qAlpha(p));
            };
            line[x] = qRgba(mix(r), mix(g), mix(b), qAlpha(p));
        }
    }
}

void SaturationEffect::draw(QPainter *painter)
{
    if (m_saturation >= 0.999) {
        m_grey = m_greyOf = QImage();
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull())
        return;
    // Comparing two pictures costs a small part of greying one.
    const QImage picture = source.toImage();
    if (m_grey.isNull() || m_greyAt != m_saturation || picture != m_greyOf) {
        m_grey = picture.copy();
        desaturate(m_grey, m_saturation);
        m_greyOf = picture;
        m_greyAt = m_saturation;
    }
    const QTransform was = painter->worldTransform();
    // The offset is already in device coordinates, so the painter's transform must not move it a
    // second time.
    painter->setWorldTransform(QTransform());
    painter->drawImage(offset, m_grey);
    painter->setWorldTransform(was);
}

} // namespace quillet
