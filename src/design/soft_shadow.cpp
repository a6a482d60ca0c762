#include "soft_shadow.h"

#include "gui_color.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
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

void SoftShadow::paintLayerUncached(QPainter &painter, const QRectF &bounds,
                                    std::initializer_list<Shadow> shadows,
                                    const std::function<void(QPainter &)> &draw)
{
    if (!bounds.isValid())
        return;
    drawLayer(painter, bounds, renderLayer(painter.deviceTransform(), bounds, shadows, draw));
}

namespace {

struct LayerPlacement {
    QRectF area; // local coordinates
    QSize pixels;
    double scaleX = 1;
    double scaleY = 1;
};

// Where the layer of `bounds` lies and at what resolution it is drawn.
LayerPlacement placement(const QTransform &device, const QRectF &bounds,
                         std::initializer_list<Shadow> shadows)
{
    double margin = 0;
    for (const Shadow &shadow : shadows)
        margin = std::max(margin, 3 * SoftShadow::sigmaFor(shadow.radius) +
                                      std::max(std::abs(shadow.x), std::abs(shadow.y)));
    margin = std::ceil(margin + 1);
    QRectF area = bounds.adjusted(-margin, -margin, margin, margin);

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
    return {area, pixels, scaleX, scaleY};
}

} // namespace

SoftShadow::RenderedLayer SoftShadow::renderLayer(const QTransform &device, const QRectF &bounds,
                                                  std::initializer_list<Shadow> shadows,
                                                  const std::function<void(QPainter &)> &draw)
{
    RenderedLayer rendered;
    if (!bounds.isValid())
        return rendered;
    const LayerPlacement place = placement(device, bounds, shadows);

    QImage layer(place.pixels, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
        p.scale(place.scaleX, place.scaleY);
        p.translate(-place.area.topLeft());
        draw(p);
    }

    const double sigmaPixels = std::sqrt(place.scaleX * place.scaleY);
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
        rendered.shadows.emplace_back(std::move(tinted), QPointF(shadow.x, shadow.y));
    }
    rendered.layer = std::move(layer);
    rendered.area = place.area.translated(-bounds.topLeft());
    return rendered;
}

void SoftShadow::drawLayer(QPainter &painter, const QRectF &bounds, const RenderedLayer &rendered)
{
    if (rendered.isNull())
        return;
    const QRectF area = rendered.area.translated(bounds.topLeft());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QTransform device = painter.deviceTransform();
    const QRectF onDevice = device.mapRect(area);
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    const QSize pixels = rendered.layer.size();
    const bool pixelForPixel = device.type() <= QTransform::TxScale && device.m11() > 0 && device.m22() > 0 &&
                               whole(onDevice.left()) && whole(onDevice.top()) &&
                               std::abs(onDevice.width() - pixels.width()) < 1e-6 &&
                               std::abs(onDevice.height() - pixels.height()) < 1e-6;
    if (pixelForPixel) {
        // Laid on whole device pixels at the device's own scale: copied one
        // for one, without the transformed (and far slower) drawing path.
        // (Smooth sampling would send even this through the slow path.)
        const double ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
        // World units are now device pixels, but a child widget's painter still
        // adds its offset in the window: map the device corner back through
        // what remains so that offset is not applied twice.
        const QPointF origin = painter.deviceTransform().inverted().map(
            QPointF(std::round(onDevice.left()), std::round(onDevice.top())));
        for (const auto &[image, offset] : rendered.shadows) {
            const QPointF shift(offset.x() * device.m11(), offset.y() * device.m22());
            if (whole(shift.x()) && whole(shift.y())) {
                painter.drawImage(origin + QPointF(std::round(shift.x()), std::round(shift.y())), image);
            } else {
                painter.drawImage(QRectF(origin + shift, pixels), image);
            }
        }
        painter.drawImage(origin, rendered.layer);
    } else {
        for (const auto &[image, offset] : rendered.shadows)
            painter.drawImage(area.translated(offset), image);
        painter.drawImage(area, rendered.layer);
    }
    painter.restore();
}

std::uint64_t mixKey(std::uint64_t key, double value)
{
    if (value == 0)
        value = 0; // -0 and 0 draw alike
    unsigned char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    for (unsigned char byte : bytes) {
        key ^= byte;
        key *= 0x100000001b3ULL;
    }
    return key;
}

SoftShadow::RenderedLayer LayerCache::layer(QPainter &painter, std::uint64_t content, const QRectF &bounds,
                                            std::initializer_list<Shadow> shadows,
                                            const std::function<void(QPainter &)> &draw)
{
    const QTransform device = painter.deviceTransform();
    // Where the bounds start on the device, to a 64th of a pixel: the layer
    // is snapped to whole pixels from there, so a layer kept for one place is
    // drawn at another of the same fraction as it would be rendered there.
    // Turned, it is not snapped at all.
    const QPointF start = device.map(bounds.topLeft());
    const bool snapped = device.type() <= QTransform::TxScale;
    const auto phase = [](double v) { return std::round((v - std::floor(v)) * 64) / 64; };
    // A turned layer is rendered unturned at the device's scale along each
    // of its sides, so one layer serves every turn at that scale.
    const auto turnedScale = [](double a, double b) { return std::hypot(a, b); };
    std::vector<double> key{double(content >> 32),
                            double(content & 0xffffffffULL),
                            bounds.width(),
                            bounds.height(),
                            snapped ? device.m11() : turnedScale(device.m11(), device.m12()),
                            snapped ? device.m12() : 0,
                            snapped ? device.m21() : 0,
                            snapped ? device.m22() : turnedScale(device.m21(), device.m22()),
                            snapped ? phase(start.x()) : -1,
                            snapped ? phase(start.y()) : -1};

    QMutexLocker lock(&m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->key == key) {
            m_entries.splice(m_entries.begin(), m_entries, it);
            return m_entries.front().layer;
        }
    }
    SoftShadow::RenderedLayer rendered = SoftShadow::renderLayer(device, bounds, shadows, draw);
    qsizetype bytes = rendered.layer.sizeInBytes();
    for (const auto &shadow : rendered.shadows)
        bytes += shadow.first.sizeInBytes();
    m_entries.push_front({std::move(key), std::move(rendered), bytes});
    m_bytes += bytes;
    while (m_entries.size() > 1 &&
           (int(m_entries.size()) > m_capacity || (m_maxBytes > 0 && m_bytes > m_maxBytes))) {
        m_bytes -= m_entries.back().bytes;
        m_entries.pop_back();
    }
    return m_entries.front().layer;
}

void LayerCache::paint(QPainter &painter, std::uint64_t content, const QRectF &bounds,
                       std::initializer_list<Shadow> shadows, const std::function<void(QPainter &)> &draw)
{
    if (!bounds.isValid())
        return;
    SoftShadow::drawLayer(painter, bounds, layer(painter, content, bounds, shadows, draw));
}

int LayerCache::size() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_entries.size());
}

qsizetype LayerCache::bytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_bytes;
}

void LayerCache::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
    m_bytes = 0;
}

void SoftShadow::paintElevated(QPainter &painter, const QRectF &bounds, const BoardElevation &elevation,
                               const std::function<void(QPainter &)> &draw)
{
    painter.save();
    painter.translate(0, -elevation.lift);
    paintLayerUncached(painter, bounds, {elevation.ambient, elevation.contact}, draw);
    painter.restore();
}

} // namespace quillet
