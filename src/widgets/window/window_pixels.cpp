#include "window_pixels.h"

#include <QPaintEngine>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quillet::WindowPixels {

// Built twice, the wider vectors chosen where the processor has them.
__attribute__((target_clones("avx2", "default"))) void growFourfold(const QImage &source, const QRect &part,
                                                                    uchar *into, qsizetype bytesPerLine)
{
    const int width = source.width(), height = source.height();
    if (part.isEmpty() || width <= 0 || height <= 0)
        return;
    // A new pixel 4k + p lies at old coordinate k + (2p − 3) / 8: between the
    // old pixels k − 1 and k (weights 3:5, 1:7) or k and k + 1 (7:1, 5:3).
    static constexpr std::uint16_t near[4] = {5, 7, 7, 5};
    static constexpr std::uint16_t far[4] = {3, 1, 1, 3};
    // The same weights across, for the sixteen channels of the four new
    // pixels an old one becomes, on old columns k − 1, k and k + 1.
    static constexpr std::uint16_t before[16] = {3, 3, 3, 3, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    static constexpr std::uint16_t at[16] = {5, 5, 5, 5, 7, 7, 7, 7, 7, 7, 7, 7, 5, 5, 5, 5};
    static constexpr std::uint16_t after[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 3, 3, 3, 3};
    // The old columns [a, b) the part's new ones come from.
    const int a = std::clamp(part.left() / 4, 0, width - 1),
              b = std::clamp(part.right() / 4 + 1, a + 1, width);
    const int span = b - a;
    // Each old row is grown across once, in eighths, into new columns
    // 4a ... 4b (the edges held), and kept while the new rows mixing it are
    // made: a new row mixes two old rows down, so two are kept at a time.
    // The mixing down is then one plain loop over the row's bytes, which the
    // compiler turns into vector code. Integer sums in either order: the
    // pixels are those of mixing down first.
    // A breathing step grows hundreds of small parts: the rows' room is kept.
    thread_local std::vector<std::uint16_t> grownRows;
    grownRows.resize(std::max(grownRows.size(), std::size_t(2) * 16 * std::size_t(span)));
    int grownRow[2] = {-1, -1};
    const auto grown = [&](int row, int keep) -> const std::uint16_t * {
        for (int i = 0; i < 2; ++i)
            if (grownRow[i] == row)
                return grownRows.data() + std::size_t(i) * 16 * span;
        const int slot = grownRow[0] == keep ? 1 : 0;
        grownRow[slot] = row;
        std::uint16_t *__restrict out = grownRows.data() + std::size_t(slot) * 16 * span;
        const std::uint8_t *__restrict line = source.constScanLine(row);
        for (int k = a; k < b; ++k, out += 16) {
            const std::uint8_t *left = line + 4 * std::max(0, k - 1), *here = line + 4 * k,
                               *right = line + 4 * std::min(width - 1, k + 1);
#if defined(__SSE2__)
            // An old pixel's four channels, twice over, as eight 16-bit lanes.
            const auto twice = [](const std::uint8_t *pixel) {
                std::uint32_t bits;
                std::memcpy(&bits, pixel, 4);
                const __m128i wide = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(bits)), _mm_setzero_si128());
                return _mm_unpacklo_epi64(wide, wide);
            };
            const __m128i l = twice(left), h = twice(here), r = twice(right);
            const auto weights = [](const std::uint16_t *w) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i *>(w));
            };
            // New pixels 4k and 4k + 1 lean left, 4k + 2 and 4k + 3 right.
            _mm_storeu_si128(
                reinterpret_cast<__m128i *>(out),
                _mm_add_epi16(_mm_mullo_epi16(l, weights(before)), _mm_mullo_epi16(h, weights(at))));
            _mm_storeu_si128(
                reinterpret_cast<__m128i *>(out + 8),
                _mm_add_epi16(_mm_mullo_epi16(h, weights(at + 8)), _mm_mullo_epi16(r, weights(after + 8))));
#else
            for (int j = 0; j < 16; ++j)
                out[j] =
                    std::uint16_t(before[j] * left[j & 3] + at[j] * here[j & 3] + after[j] * right[j & 3]);
#endif
        }
        return grownRows.data() + std::size_t(slot) * 16 * span;
    };
    const int bytes = 4 * part.width();
    const std::size_t offset = std::size_t(4) * std::size_t(part.left() - 4 * a);
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const int m = std::clamp(y / 4, 0, height - 1), p = y % 4;
        const int other = p < 2 ? std::max(0, m - 1) : std::min(height - 1, m + 1);
        const std::uint16_t *__restrict here = grown(m, other) + offset;
        const std::uint16_t *__restrict there = grown(other, m) + offset;
        const std::uint16_t nearWeight = near[p], farWeight = far[p];
        std::uint8_t *__restrict out = into + qsizetype(y - part.top()) * bytesPerLine;
        // Eighths twice over: 64ths, rounded.
        for (int i = 0; i < bytes; ++i)
            out[i] = std::uint8_t((nearWeight * here[i] + farWeight * there[i] + 32) >> 6);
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
