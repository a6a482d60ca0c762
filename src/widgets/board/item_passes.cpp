#include "item_passes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quillet::ItemPasses {

namespace {

std::uint32_t mixBits(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

int clamp255(double v)
{
    // std::lround's rounding (halves away from zero) without a call into the
    // library for every channel of every pixel: a value less its whole part
    // is exact, and the values here are small.
    const long whole = long(v);
    const double fraction = v - double(whole);
    return std::clamp(int(whole) + int(fraction >= 0.5) - int(fraction <= -0.5), 0, 255);
}

// The pixels a pass works on: `area` within the image, or all of it.
QRect passArea(const QImage &image, QRect area)
{
    return area.isNull() ? image.rect() : area & image.rect();
}

} // namespace

void paperTooth(QImage &image, double seed, double amount, double deviceScale, QRect area)
{
    const QRect pixels = passArea(image, area);
    if (!(amount > 0) || pixels.isEmpty())
        return;
    const std::uint32_t salt = std::uint32_t(std::fmod(std::abs(seed) * 1000.0, 4294967296.0));
    // Grain cells of about 1.5 item points: fine enough to read as tooth.
    const double cell = std::max(1.0, 1.5 * deviceScale);
    const double strength = 10.0 * std::min(amount, 1.0);
    const int left = pixels.left(), right = pixels.right() + 1;
    // Each column's cell, and a row of cells' noise made once for the rows it spans.
    std::vector<std::uint32_t> cellOf(static_cast<std::size_t>(right));
    for (int x = left; x < right; ++x)
        cellOf[std::size_t(x)] = std::uint32_t(x / cell);
    std::vector<double> noiseOf(std::size_t(cellOf.back()) + 1);
    std::int64_t noiseRow = -1;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const std::uint32_t gy = std::uint32_t(y / cell);
        if (noiseRow != gy) {
            noiseRow = gy;
            for (std::uint32_t gx = cellOf[std::size_t(left)]; gx < noiseOf.size(); ++gx)
                noiseOf[gx] = double(mixBits(gx * 73856093U ^ gy * 19349663U ^ salt) & 0xffU) / 255.0 - 0.5;
        }
        for (int x = left; x < right; ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            if (a == 0)
                continue;
            const double noise = noiseOf[cellOf[std::size_t(x)]];
            const double delta = noise * strength * a / 255.0;
            line[x] = qRgba(std::clamp(clamp255(qRed(p) + delta), 0, a),
                            std::clamp(clamp255(qGreen(p) + delta), 0, a),
                            std::clamp(clamp255(qBlue(p) + delta), 0, a), a);
        }
    }
}

void multiply(QImage &image, const QColor &light, QRect area)
{
    const QRect pixels = passArea(image, area);
    if (pixels.isEmpty())
        return;
    const int lr = light.red(), lg = light.green(), lb = light.blue();
    if (lr == 255 && lg == 255 && lb == 255)
        return;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QRgb p = line[x];
            if (qAlpha(p) == 0)
                continue;
            line[x] = qRgba(qRed(p) * lr / 255, qGreen(p) * lg / 255, qBlue(p) * lb / 255, qAlpha(p));
        }
    }
}

void grade(QImage &image, double saturation, double contrast, double brightness, QRect area)
{
    if (image.isNull() || (saturation == 1 && contrast == 1 && brightness == 0))
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    area = area.isNull() ? image.rect() : area & image.rect();
    // Each step is linear in the colour, so it works on the premultiplied
    // values as they are: towards the Rec. 709 grey, away from or towards
    // the middle (half the alpha), then lifted by a share of the alpha; in
    // 1/1024ths, with what a channel may hold (its alpha) as the bound.
    const qint64 keep = std::llround(saturation * 1024);
    const qint64 steep = std::llround(contrast * 1024);
    const qint64 lift = std::llround(brightness * 1024);
    const bool colourOnly = steep == 1024 && lift == 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            if (a == 0)
                continue;
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            const qint64 grey = (218 * r + 732 * g + 74 * b) >> 10;
            const auto channel = [&](int c) {
                const qint64 coloured = grey + (((c - grey) * keep) >> 10);
                if (colourOnly)
                    return int(std::clamp<qint64>(coloured, 0, a));
                const qint64 graded = ((coloured * 1024 - a * 512) * steep >> 10) + a * 512 + lift * a;
                return int(std::clamp<qint64>((graded + 512) >> 10, 0, a));
            };
            line[x] = qRgba(channel(r), channel(g), channel(b), a);
        }
    }
}

} // namespace quillet::ItemPasses
