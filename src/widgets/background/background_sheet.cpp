/*
 * Renders the paper behind a board as a gradient, an optional glow and optional grain. Time
 * becomes a small shift that moves the gradient's middle stop and changes the glow's strength. The
 * direct painting path composes the sheet on each call, while the frame path stores one finished
 * image and calls the painting path only when an input differs. Callers should round the shift
 * through frameShift first, or nearly every tick would miss that cache.
 */
#include "background_sheet.h"

#include "board_shaders.h"
#include "design/gui_color.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace quillet {

namespace {

// The grain: a stable noise tile for a seed, laid over the sheet with the
// preset's amount as its strength.
QImage grainTile(double seed, double intensity)
{
    constexpr int side = 128;
    QImage tile(side, side, QImage::Format_ARGB32_Premultiplied);
    // Only the whole part of the seed counts: 3.2 and 3.9 give the same tile.
    const auto salt = std::uint32_t(seed) * 2654435761U;
    // The strongest speck's alpha: an intensity of 0.5 gives 20 out of 255.
    const int alphaMax = std::clamp(int(std::lround(intensity * 40)), 0, 255);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(tile.scanLine(y));
        for (int x = 0; x < side; ++x) {
            std::uint32_t h = std::uint32_t(x) * 73856093U ^ std::uint32_t(y) * 19349663U ^ salt;
            h ^= h >> 13;
            h *= 0x5bd1e995U;
            h ^= h >> 15;
            // The low eight bits set the strength and the next bit picks light or dark, so the two
            // vary separately. Equal channels and alpha make premultiplied white.
            const int a = int(h & 0xffU) * alphaMax / 255;
            // Dark and light specks alike.
            line[x] = (h & 0x100U) ? qRgba(a, a, a, a) : qRgba(0, 0, 0, a);
        }
    }
    return tile;
}

} // namespace

double BackgroundSheet::shift(Date t)
{
    const double phase = std::fmod(t.secondsSince1970, 90.0);
    // At 22.5 s the phase is a quarter turn and the result 0.03; at 67.5 s it is −0.03.
    return std::sin(2 * std::numbers::pi * phase / 90.0) * 0.03;
}

double BackgroundSheet::frameShift(Date t, double step)
{
    // With a step of 0.001, 0.01234 becomes 0.012. Times within one step give the identical
    // double, which the exact comparisons in frame and in the view rely on. The step must not be
    // zero.
    return std::round(shift(t) / step) * step;
}

void BackgroundSheet::paint(QPainter &painter, const QRectF &rect, BackgroundID background, double seed,
                            double shift)
{
    const BackgroundPreset preset = BackgroundPreset::preset(toString(background));
    const QColor base = toQColor(preset.base);
    const QColor breathe = toQColor(preset.breathe);
    // The smooth gradient is drawn small and scaled up: it has no detail.
    const QSize small(std::max(2, int(rect.width() / 8)), std::max(2, int(rect.height() / 8)));
    // An 800 by 400 rect is composed at 100 by 50; the minimum of 2 keeps tiny rects from making
    // an empty image.
    QImage sheet(small, QImage::Format_ARGB32_Premultiplied);
    {
        // The inner scope ends this painter before the image is drawn below.
        QPainter p(&sheet);
        const QRectF r(QPointF(0, 0), QSizeF(small));
        QLinearGradient gradient(r.topLeft(), r.bottomRight());
        gradient.setColorAt(0, base);
        // Shifts within ±0.03 move the middle stop between 0.49 and 0.55.
        gradient.setColorAt(std::clamp(0.52 + shift, 0.0, 1.0), breathe);
        gradient.setColorAt(1, base);
        p.fillRect(r, gradient);
        if (!(preset.breathe == preset.base)) {
            const double scale = small.width() / std::max(1.0, rect.width());
            // The radius of 900 is in the rect's units, so it shrinks with the image: 112.5 when
            // 800 becomes 100.
            QRadialGradient glow(r.center(), 900 * scale);
            QColor inner = breathe;
            inner.setAlphaF(float(std::clamp(0.18 + 2 * shift, 0.0, 1.0)));
            QColor outer = breathe;
            // Same colour with no alpha, so the glow fades out without drifting towards another
            // hue.
            outer.setAlphaF(0);
            glow.setColorAt(0, inner);
            glow.setColorAt(1, outer);
            p.setCompositionMode(QPainter::CompositionMode_SoftLight);
            p.fillRect(r, glow);
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, sheet);
    if (BoardShaders::hasLibrary() && BoardShaders::grainEnabled() && preset.grain > 0) {
        // One tile is shared by every caller and rebuilt when the seed or grain changes, so
        // alternating between two seeds rebuilds it each time.
        static double tileSeed = -1;
        static double tileGrain = -1;
        static QImage tile;
        if (tileSeed != seed || tileGrain != preset.grain) {
            tile = grainTile(seed, preset.grain);
            tileSeed = seed;
            tileGrain = preset.grain;
        }
        painter.fillRect(rect, QBrush(tile));
    }
    painter.restore();
}

const QImage &BackgroundSheet::frame(QSize pixels, BackgroundID background, double seed, double shift)
{
    // A fresh object holds a null image, so the first request for a real size always draws. The
    // returned reference shows new content after the next miss.
    if (m_frame.size() == pixels && m_background == background && m_seed == seed && m_shift == shift)
        return m_frame;
    if (m_frame.size() != pixels)
        m_frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_background = background;
    m_seed = seed;
    m_shift = shift;
    ++m_framesDrawn;
    QPainter painter(&m_frame);
    paint(painter, QRectF(QPointF(0, 0), QSizeF(pixels)), background, seed, shift);
    return m_frame;
}

} // namespace quillet
