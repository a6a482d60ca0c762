#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

namespace quillet {

// The colour passes an item layer runs on its flattened image, on the CPU.
// Each works in place on a premultiplied ARGB32 image and leaves fully
// transparent pixels alone.
namespace ItemPasses {

// The grain of paper: a stable per-pixel brightness wobble from `seed`,
// `amount` 0 (none) to 1 (the note's full tooth). Pixels are addressed in the
// image's own grid scaled back by `deviceScale`, so the grain keeps its size
// in item points. Only the pixels within `area` when it is given: a part
// drawn again gets the grain the whole image has there.
void paperTooth(QImage &image, double seed, double amount, double deviceScale, QRect area = QRect());

// `light` multiplied over every pixel (the room lamp), or those in `area`.
void multiply(QImage &image, const QColor &light, QRect area = QRect());

// Saturation and contrast as factors (1 keeps the colour) and a brightness
// lift added to every channel (0 keeps it): a print developing, a board
// greyed behind a page. Only the pixels within `area` when it is given.
void grade(QImage &image, double saturation, double contrast, double brightness, QRect area = QRect());

} // namespace ItemPasses

} // namespace quillet
