#include "window_pixels.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quillet::WindowPixels {

void growFourfold(const QImage &small, QImage &into)
{
    const int width = small.width(), height = small.height();
    const QSize grown(4 * width, 4 * height);
    if (into.size() != grown || into.format() != QImage::Format_ARGB32_Premultiplied)
        into = QImage(grown, QImage::Format_ARGB32_Premultiplied);
    if (small.isNull())
        return;
    const QImage source = small.format() == QImage::Format_ARGB32_Premultiplied
                              ? small
                              : small.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A new pixel 4k + p lies at old coordinate k + (2p − 3) / 8: between the
    // old pixels k − 1 and k (weights 3:5, 1:7) or k and k + 1 (7:1, 5:3).
    static constexpr int near[4] = {5, 7, 7, 5};
    static constexpr int far[4] = {3, 1, 1, 3};
    // One old row mixed down, in eighths, with a held pixel at either end;
    // then each of the four new pixels an old one becomes, as four rows of
    // bytes, in plain loops the compiler turns into vector code.
    std::vector<std::uint16_t> mixed(std::size_t(width + 2) * 4);
    std::vector<std::uint32_t> phases(std::size_t(width) * 4);
    const int channels = 4 * width;
    for (int m = 0; m < height; ++m) {
        const std::uint8_t *here = source.constScanLine(m);
        for (int p = 0; p < 4; ++p) {
            const int other = p < 2 ? std::max(0, m - 1) : std::min(height - 1, m + 1);
            const std::uint8_t *there = source.constScanLine(other);
            std::uint16_t *row = mixed.data() + 4;
            const std::uint16_t nearWeight = std::uint16_t(near[p]), farWeight = std::uint16_t(far[p]);
            for (int i = 0; i < channels; ++i)
                row[i] = std::uint16_t(nearWeight * here[i] + farWeight * there[i]);
            for (int c = 0; c < 4; ++c) {
                row[c - 4] = row[c];
                row[channels + c] = row[channels - 4 + c];
            }
            for (int q = 0; q < 4; ++q) {
                // Eighths twice over: 64ths, rounded.
                const std::uint16_t before = std::uint16_t(q < 2 ? far[q] : 0), at = std::uint16_t(near[q]),
                                    after = std::uint16_t(q < 2 ? 0 : far[q]);
                auto *bytes = reinterpret_cast<std::uint8_t *>(phases.data() + std::size_t(q) * width);
                for (int i = 0; i < channels; ++i)
                    bytes[i] =
                        std::uint8_t((before * row[i - 4] + at * row[i] + after * row[i + 4] + 32) >> 6);
            }
            auto *out = reinterpret_cast<std::uint32_t *>(into.scanLine(4 * m + p));
            const std::uint32_t *first = phases.data(), *second = first + width, *third = second + width,
                                *fourth = third + width;
            for (int k = 0; k < width; ++k) {
                out[4 * k] = first[k];
                out[4 * k + 1] = second[k];
                out[4 * k + 2] = third[k];
                out[4 * k + 3] = fourth[k];
            }
        }
    }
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
    QtConcurrent::blockingMap(bands, [&](int from) { rows(from, std::min(height, from + bandRows)); });
}

} // namespace quillet::WindowPixels
