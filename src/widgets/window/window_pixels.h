#pragma once

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <functional>
#include <vector>

namespace quillet::WindowPixels {

// Grows a premultiplied picture to four times its width and height, sampling
// as a smooth scaling does: each new pixel is the bilinear mix of the four
// nearest old pixel centres, the edges held. The weights of a fourfold scale
// are eighths, so the work is integer and the same on every run. Only the new
// rows made from old rows [from, to) are made, written from `into` on: the
// first of those rows of a premultiplied picture four times as wide (its bits,
// taken once, so that bands of old rows may run at once).
void growFourfoldRows(const QImage &small, uchar *into, qsizetype bytesPerLine, int from, int to);
// The same growing, of only the new pixels of `part` (in the new picture's
// pixels, inside it), written from `into` on: the part's top left pixel in a
// picture of 32-bit pixels (which may be the screen's own).
void growFourfold(const QImage &small, const QRect &part, uchar *into, qsizetype bytesPerLine);

// The picture a painter lays its pixels on, when writing opaque pixels
// straight into it is the same as drawing them: a raster picture of 32-bit
// pixels, plain painting at full opacity, and a transform that only scales by
// `scale` (a whole number) and moves by whole pixels. `writable` is where the
// painting may reach there (the painter's clip and the window system's).
// No bits when painting is not that plain.
struct Screen {
    uchar *bits = nullptr;
    qsizetype bytesPerLine = 0;
    QPoint origin; // where painter point (0, 0) lies
    QRegion writable;
};
Screen screenOf(QPainter &painter, qreal scale);

// The whole points that cover `areas`, each grown by `margin`, as one region.
// Joined in pairs, then pairs of pairs: each union meets regions of like
// size, where adding the areas one by one would walk the growing region once
// for every area (a breathing step or a rain frame has hundreds).
QRegion covering(const std::vector<QRectF> &areas, int margin = 0);

// A picture's colours averaged over blocks of about factor × factor pixels:
// the small, soft copy a blur grows back from. Premultiplied, four floats a
// pixel (blue, green, red, alpha as stored) in 0 ... 1, row after row.
struct Shrunk {
    int width = 0;
    int height = 0;
    std::vector<float> pixels;
    const float *at(int x, int y) const { return pixels.data() + 4 * (std::size_t(y) * width + x); }
};
Shrunk shrink(const QImage &image, int factor);

// Where each of `length` new pixel columns (or rows) samples the span of
// old ones from `start`, `span` long, as a smooth scaling does: between old
// pixels `low` and `high`, `t` of the way, held inside [0, limit).
struct Tap {
    int low = 0;
    int high = 0;
    float t = 0;
};
std::vector<Tap> taps(int length, double start, double span, int limit);

// Whether every pixel of a picture is fully opaque.
bool isOpaque(const QImage &image);

// Runs `rows(from, to)` over [0, height) in bands of rows on the thread pool
// when there are enough pixels to be worth it, else at once on this thread.
// `rows` must only write rows of its own band.
void inBands(int height, qint64 pixels, const std::function<void(int from, int to)> &rows);

// Raster painting under a clip of many rectangles goes span by span and is
// handed out to helper threads; under one rectangle at a time, a picture is a
// plain copy. `draw` runs once per rectangle of `area`, clipped to it; it may
// narrow the clip but must leave the rest of the painter as it found it.
// Draws `area` a rectangle at a time, each set as the clip; with `rows`,
// rectangles taller than that are cut into pieces of at most `rows`.
template <typename Draw> void eachRectangle(QPainter &painter, const QRegion &area, Draw draw, int rows = 0)
{
    if (area.isEmpty())
        return;
    painter.save();
    for (const QRect &r : area) {
        const int step = rows > 0 ? rows : r.height();
        for (int top = r.top(); top <= r.bottom(); top += step) {
            const QRect piece(r.left(), top, r.width(), std::min(step, r.bottom() + 1 - top));
            painter.setClipRect(piece);
            draw(QRectF(piece));
        }
    }
    painter.restore();
}

} // namespace quillet::WindowPixels
