#include "soft_shadow.h"

#include "gui_color.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillet {

namespace {

// Layers larger than this (per side, in device pixels) are drawn at a lower
// resolution rather than allocating without bound.
constexpr int maxLayerSide = 4096;

std::vector<float> gaussianKernel(double sigma)
{
    const int radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> kernel(std::size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double w = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[std::size_t(i + radius)] = float(w);
        sum += w;
    }
    for (float &w : kernel)
        w = float(w / sum);
    return kernel;
}

// One pass along rows (horizontal) or columns; pixels beyond the edge are clear.
void blurPass(const QImage &source, QImage &target, const std::vector<float> &kernel, bool horizontal)
{
    const int radius = int(kernel.size() / 2);
    const int width = source.width(), height = source.height();
    for (int y = 0; y < height; ++y) {
        auto *out = reinterpret_cast<QRgb *>(target.scanLine(y));
        for (int x = 0; x < width; ++x) {
            float a = 0, r = 0, g = 0, b = 0;
            for (int k = -radius; k <= radius; ++k) {
                const int sx = horizontal ? x + k : x;
                const int sy = horizontal ? y : y + k;
                if (sx < 0 || sy < 0 || sx >= width || sy >= height)
                    continue;
                const QRgb p = reinterpret_cast<const QRgb *>(source.constScanLine(sy))[sx];
                const float w = kernel[std::size_t(k + radius)];
                a += w * float(qAlpha(p));
                r += w * float(qRed(p));
                g += w * float(qGreen(p));
                b += w * float(qBlue(p));
            }
            const auto clampByte = [](float v) { return int(std::clamp(std::lround(v), 0L, 255L)); };
            const int alpha = clampByte(a);
            // Premultiplied: no colour component may exceed the alpha.
            out[x] = qRgba(std::min(clampByte(r), alpha), std::min(clampByte(g), alpha),
                           std::min(clampByte(b), alpha), alpha);
        }
    }
}

} // namespace

void SoftShadow::blur(QImage &image, double sigma)
{
    if (image.isNull() || !(sigma > 0.2))
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::vector<float> kernel = gaussianKernel(sigma);
    QImage temp(image.size(), QImage::Format_ARGB32_Premultiplied);
    blurPass(image, temp, kernel, true);
    blurPass(temp, image, kernel, false);
}

void SoftShadow::paintLayer(QPainter &painter, const QRectF &bounds, std::initializer_list<Shadow> shadows,
                            const std::function<void(QPainter &)> &draw)
{
    if (!bounds.isValid())
        return;
    double margin = 0;
    for (const Shadow &shadow : shadows)
        margin =
            std::max(margin, 3 * sigmaFor(shadow.radius) + std::max(std::abs(shadow.x), std::abs(shadow.y)));
    margin = std::ceil(margin + 1);
    QRectF area = bounds.adjusted(-margin, -margin, margin, margin);

    const QTransform device = painter.deviceTransform();
    double scaleX = std::hypot(device.m11(), device.m12());
    double scaleY = std::hypot(device.m21(), device.m22());
    if (!std::isfinite(scaleX) || scaleX <= 0)
        scaleX = 1;
    if (!std::isfinite(scaleY) || scaleY <= 0)
        scaleY = 1;
    const double limit = double(maxLayerSide) / std::max(area.width(), area.height());
    scaleX = std::min(scaleX, limit);
    scaleY = std::min(scaleY, limit);
    // Unturned, the layer is laid on whole device pixels so drawing it back
    // copies pixels one for one instead of resampling (which would soften edges).
    if (device.type() <= QTransform::TxScale && scaleX < limit && scaleY < limit) {
        const QPointF corner = device.map(area.topLeft());
        const QPointF snapped(std::floor(corner.x()), std::floor(corner.y()));
        area.moveTopLeft(device.inverted().map(snapped));
    }
    const QSize pixels(std::max(1, int(std::ceil(area.width() * scaleX))),
                       std::max(1, int(std::ceil(area.height() * scaleY))));
    area.setSize(QSizeF(pixels.width() / scaleX, pixels.height() / scaleY));

    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
        p.scale(scaleX, scaleY);
        p.translate(-area.topLeft());
        draw(p);
    }

    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double sigmaPixels = std::sqrt(scaleX * scaleY);
    for (const Shadow &shadow : shadows) {
        if (shadow.color.a <= 0)
            continue;
        QImage tinted = layer;
        {
            QPainter p(&tinted);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(tinted.rect(), toQColor(shadow.color));
        }
        blur(tinted, sigmaFor(shadow.radius) * sigmaPixels);
        painter.drawImage(area.translated(shadow.x, shadow.y), tinted);
    }
    painter.drawImage(area, layer);
    painter.restore();
}

void SoftShadow::paintElevated(QPainter &painter, const QRectF &bounds, const BoardElevation &elevation,
                               const std::function<void(QPainter &)> &draw)
{
    painter.save();
    painter.translate(0, -elevation.lift);
    paintLayer(painter, bounds, {elevation.ambient, elevation.contact}, draw);
    painter.restore();
}

} // namespace quillet
