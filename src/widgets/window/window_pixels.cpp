#include "window_pixels.h"

#include <QPaintEngine>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quillet::WindowPixels {

void growFourfold(const QImage &source, const QRect &part, uchar *into, qsizetype bytesPerLine)
{
    const int width = source.width(), height = source.height();
    if (part.isEmpty() || width <= 0 || height <= 0)
        return;
    // A new pixel 4k + p lies at old coordinate k + (2p − 3) / 8: between the
    // old pixels k − 1 and k (weights 3:5, 1:7) or k and k + 1 (7:1, 5:3).
    static constexpr int near[4] = {5, 7, 7, 5};
    static constexpr int far[4] = {3, 1, 1, 3};
    // The old columns [a, b) the part's new ones come from.
    const int a = std::clamp(part.left() / 4, 0, width - 1),
              b = std::clamp(part.right() / 4 + 1, a + 1, width);
    const int span = b - a;
    // One old row mixed down, in eighths, over those columns and one more on
    // either side (held at the picture's edges); then each of the four new
    // pixels an old one becomes, as four rows of bytes, in plain loops the
    // compiler turns into vector code.
    std::vector<std::uint16_t> mixed(std::size_t(span + 2) * 4);
    std::vector<std::uint32_t> phases(std::size_t(span) * 4);
    const int lo = std::max(0, a - 1), hi = std::min(width, b + 1); // old columns mixed
    const int channels = 4 * span;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const int m = std::clamp(y / 4, 0, height - 1), p = y % 4;
        const int other = p < 2 ? std::max(0, m - 1) : std::min(height - 1, m + 1);
        const std::uint8_t *here = source.constScanLine(m);
        const std::uint8_t *there = source.constScanLine(other);
        // row[4 (j − a) + c]: old column j, channel c.
        std::uint16_t *row = mixed.data() + 4;
        const std::uint16_t nearWeight = std::uint16_t(near[p]), farWeight = std::uint16_t(far[p]);
        for (int i = 4 * lo; i < 4 * hi; ++i)
            row[i - 4 * a] = std::uint16_t(nearWeight * here[i] + farWeight * there[i]);
        for (int c = 0; c < 4; ++c) {
            if (a == 0)
                row[c - 4] = row[c];
            if (b == width)
                row[channels + c] = row[channels - 4 + c];
        }
        for (int q = 0; q < 4; ++q) {
            // Eighths twice over: 64ths, rounded.
            const std::uint16_t before = std::uint16_t(q < 2 ? far[q] : 0), at = std::uint16_t(near[q]),
                                after = std::uint16_t(q < 2 ? 0 : far[q]);
            auto *bytes = reinterpret_cast<std::uint8_t *>(phases.data() + std::size_t(q) * span);
            for (int i = 0; i < channels; ++i)
                bytes[i] = std::uint8_t((before * row[i - 4] + at * row[i] + after * row[i + 4] + 32) >> 6);
        }
        // out[x − left] is new column x, phase x mod 4 of old column x / 4.
        auto *out = reinterpret_cast<std::uint32_t *>(into + qsizetype(y - part.top()) * bytesPerLine);
        const std::uint32_t *first = phases.data(), *second = first + span, *third = second + span,
                            *fourth = third + span;
        const int left = part.left(), end = part.right() + 1;
        const auto one = [&](int x) { out[x - left] = phases[std::size_t((x & 3) * span + (x >> 2) - a)]; };
        int x = left;
        for (; x < end && (x & 3); ++x)
            one(x);
        for (; x + 4 <= end; x += 4) {
            const int k = (x >> 2) - a;
            std::uint32_t *to = out + (x - left);
            to[0] = first[k];
            to[1] = second[k];
            to[2] = third[k];
            to[3] = fourth[k];
        }
        for (; x < end; ++x)
            one(x);
    }
}

Screen screenOf(QPainter &painter, qreal scale)
{
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1)
        return {};
    auto *image = static_cast<QImage *>(engine->paintDevice());
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        return {};
    // A view's transform undone by its inverse may miss the plain one by a
    // rounding error: close is the same.
    const QTransform &t = painter.deviceTransform();
    const auto near = [](double a, double b) { return std::abs(a - b) < 1e-6; };
    // At a whole scale the painter's clip maps onto whole device pixels,
    // just as it clips.
    if (scale != std::round(scale) || t.type() > QTransform::TxScale || !near(t.m11(), scale) ||
        !near(t.m22(), scale) || !near(t.dx(), std::round(t.dx())) || !near(t.dy(), std::round(t.dy())))
        return {};
    Screen screen;
    // The painter's own bits: it took them (and so the picture's only copy)
    // when it began.
    screen.bits = const_cast<uchar *>(image->constBits());
    screen.bytesPerLine = image->bytesPerLine();
    screen.origin = QPoint(int(std::round(t.dx())), int(std::round(t.dy())));
    screen.writable = QRegion(image->rect());
    if (painter.hasClipping())
        screen.writable &=
            QTransform(scale, 0, 0, scale, screen.origin.x(), screen.origin.y()).map(painter.clipRegion());
    if (const QRegion system = engine->systemClip(); !system.isEmpty())
        screen.writable &= system;
    return screen;
}

QRegion covering(const std::vector<QRectF> &areas, int margin)
{
    std::vector<QRegion> parts;
    parts.reserve(areas.size());
    for (const QRectF &area : areas)
        if (!area.isEmpty())
            parts.emplace_back(area.toAlignedRect().adjusted(-margin, -margin, margin, margin));
    while (parts.size() > 1) {
        const std::size_t n = parts.size();
        for (std::size_t i = 0; i + 1 < n; i += 2)
            parts[i / 2] = parts[i].united(parts[i + 1]);
        if (n % 2)
            parts[n / 2] = std::move(parts[n - 1]);
        parts.resize((n + 1) / 2);
    }
    return parts.empty() ? QRegion() : std::move(parts.front());
}

void growFourfoldRows(const QImage &source, uchar *into, qsizetype bytesPerLine, int from, int to)
{
    growFourfold(source, QRect(0, 4 * from, 4 * source.width(), 4 * (to - from)), into, bytesPerLine);
}

Shrunk shrink(const QImage &image, int factor)
{
    Shrunk shrunk;
    shrunk.width = std::max(1, image.width() / std::max(1, factor));
    shrunk.height = std::max(1, image.height() / std::max(1, factor));
    shrunk.pixels.assign(std::size_t(shrunk.width) * std::size_t(shrunk.height) * 4, 0.0f);
    if (image.isNull())
        return shrunk;
    const QImage source = image.format() == QImage::Format_ARGB32_Premultiplied
                              ? image
                              : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Block edges by whole pixels: a block is factor or factor + 1 wide.
    std::vector<int> columns(std::size_t(shrunk.width) + 1);
    for (int i = 0; i <= shrunk.width; ++i)
        columns[std::size_t(i)] = int(qint64(i) * source.width() / shrunk.width);
    inBands(shrunk.height, qint64(source.width()) * source.height(), [&](int first, int last) {
        std::vector<std::uint32_t> sums(std::size_t(source.width()) * 4);
        for (int j = first; j < last; ++j) {
            const int top = int(qint64(j) * source.height() / shrunk.height);
            const int bottom = int(qint64(j + 1) * source.height() / shrunk.height);
            std::fill(sums.begin(), sums.end(), 0u);
            for (int y = top; y < bottom; ++y) {
                const std::uint8_t *line = source.constScanLine(y);
                for (std::size_t i = 0; i < sums.size(); ++i)
                    sums[i] += line[i];
            }
            float *out = shrunk.pixels.data() + std::size_t(j) * std::size_t(shrunk.width) * 4;
            for (int i = 0; i < shrunk.width; ++i) {
                const int left = columns[std::size_t(i)], right = columns[std::size_t(i) + 1];
                const float scale = 1.0f / (255.0f * float((right - left) * (bottom - top)));
                for (int c = 0; c < 4; ++c) {
                    std::uint32_t sum = 0;
                    for (int x = left; x < right; ++x)
                        sum += sums[std::size_t(4 * x + c)];
                    out[4 * i + c] = float(sum) * scale;
                }
            }
        }
    });
    return shrunk;
}

std::vector<Tap> taps(int length, double start, double span, int limit)
{
    std::vector<Tap> result(static_cast<std::size_t>(std::max(0, length)));
    for (int i = 0; i < length; ++i) {
        const double at =
            std::clamp(start + (i + 0.5) * span / length - 0.5, 0.0, double(std::max(0, limit - 1)));
        Tap &tap = result[std::size_t(i)];
        tap.low = int(at);
        tap.high = std::min(limit - 1, tap.low + 1);
        tap.t = float(at - tap.low);
    }
    return result;
}

bool isOpaque(const QImage &image)
{
    if (image.isNull() || !image.hasAlphaChannel())
        return !image.isNull();
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_ARGB32)
        return false;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        QRgb all = 0xffffffffu;
        for (int x = 0; x < image.width(); ++x)
            all &= line[x];
        if (qAlpha(all) != 255)
            return false;
    }
    return true;
}

void inBands(int height, qint64 pixels, const std::function<void(int from, int to)> &rows)
{
    constexpr int bandRows = 64;
    if (pixels < 256 * 256 || height <= bandRows) {
        rows(0, height);
        return;
    }
    std::vector<int> bands;
    for (int y = 0; y < height; y += bandRows)
        bands.push_back(y);
    // A pool of their own: pictures are made on the shared pool, and bands
    // waited for there could wait behind the very pictures waiting for them.
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return threads;
    }();
    QtConcurrent::blockingMap(pool, bands, [&](int from) { rows(from, std::min(height, from + bandRows)); });
}

} // namespace quillet::WindowPixels
