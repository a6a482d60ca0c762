#include "city_paint.h"

#include <QColorSpace>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace quillet {

namespace {

// Depth steps (of 255) within which two pixels count as one surface.
constexpr int sameSurface = 6;
// How far beyond one surface a depth step goes before its line is fully inked.
constexpr float fullLine = 18;

} // namespace

QImage cityPaint(QSize size, const QImage &color, const QImage &depth, float softness, float ink)
{
    if (size.isEmpty() || color.isNull())
        return {};
    const int w = size.width();
    const int h = size.height();
    const QImage source = color.size() == size
                              ? color.convertToFormat(QImage::Format_RGBA8888_Premultiplied)
                              : color.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_RGBA8888_Premultiplied);

    // Distances as one byte a pixel; without a depth picture every pixel
    // counts as one surface, so the colour is only smoothed.
    std::vector<uchar> far(size_t(w) * h, 0);
    if (!depth.isNull()) {
        const QImage d =
            (depth.size() == size ? depth : depth.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation))
                .convertToFormat(QImage::Format_RGBA8888);
        for (int y = 0; y < h; ++y) {
            const uchar *row = d.constScanLine(y);
            for (int x = 0; x < w; ++x)
                far[size_t(y) * w + x] = row[x * 4];
        }
    }

    const int reach = std::clamp(int(std::lround(softness)), 0, 8);
    const float inkAmount = std::clamp(ink, 0.f, 1.f);
    QImage out(size, QImage::Format_RGBA8888_Premultiplied);
    out.setColorSpace(color.colorSpace());
    for (int y = 0; y < h; ++y) {
        const uchar *centreRow = source.constScanLine(y);
        uchar *outRow = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const uchar *centre = centreRow + x * 4;
            uchar *target = outRow + x * 4;
            if (centre[3] == 0) {
                std::fill(target, target + 4, uchar(0));
                continue;
            }
            const int here = far[size_t(y) * w + x];
            float sum[4] = {0, 0, 0, 0};
            int taken = 0;
            int step = 0; // the largest distance jump to a drawn neighbour
            for (int dy = -reach; dy <= reach; ++dy) {
                const int sy = std::clamp(y + dy, 0, h - 1);
                const uchar *row = source.constScanLine(sy);
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int sx = std::clamp(x + dx, 0, w - 1);
                    const uchar *p = row + sx * 4;
                    const int there = far[size_t(sy) * w + sx];
                    const int jump = std::abs(there - here);
                    // Only the nearer side of an edge carries the line.
                    if (there > here && std::abs(dx) <= 1 && std::abs(dy) <= 1)
                        step = std::max(step, jump);
                    if (p[3] == 0 || jump > sameSurface)
                        continue;
                    for (int c = 0; c < 4; ++c)
                        sum[c] += p[c];
                    ++taken;
                }
            }
            // Steps within one surface (a slope seen at a glancing angle) draw no line.
            const float line = 1 - inkAmount * std::clamp((step - sameSurface) / fullLine, 0.f, 1.f);
            const float alpha = sum[3] / float(taken);
            for (int c = 0; c < 3; ++c)
                target[c] = uchar(std::clamp(std::lround(sum[c] / float(taken) * line), 0L, long(alpha)));
            target[3] = uchar(std::clamp(std::lround(alpha), 0L, 255L));
        }
    }
    return out;
}

} // namespace quillet
