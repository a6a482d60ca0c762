#pragma once

#include <QImage>

#include <functional>

namespace quillet::WindowPixels {

// Grows a premultiplied picture to four times its width and height into
// `into` (reallocated only when its size or format differs), sampling as a
// smooth scaling does: each new pixel is the bilinear mix of the four nearest
// old pixel centres, the edges held. The weights of a fourfold scale are
// eighths, so the work is integer and the same on every run.
void growFourfold(const QImage &small, QImage &into);

// Runs `rows(from, to)` over [0, height) in bands of rows on the thread pool
// when there are enough pixels to be worth it, else at once on this thread.
// `rows` must only write rows of its own band.
void inBands(int height, qint64 pixels, const std::function<void(int from, int to)> &rows);

} // namespace quillet::WindowPixels
