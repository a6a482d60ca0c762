#include "ink_lines.h"

#include "ink_path.h"

#include "design/gui_color.h"
#include "design/ink.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>

#include <cmath>
#include <limits>

namespace quillet {

std::vector<std::optional<double>> InkLines::plan(const std::vector<double> &lengths,
                                                  const std::set<qsizetype> &hidden, qsizetype revealFrom,
                                                  double progress)
{
    const qsizetype count = qsizetype(lengths.size());
    double total = 0;
    for (qsizetype i = std::max<qsizetype>(0, revealFrom); i < count; ++i)
        total += lengths[std::size_t(i)];
    constexpr double infinite = std::numeric_limits<double>::infinity();
    double budget = progress >= 1 ? infinite : total * progress;

    std::vector<std::optional<double>> result(lengths.size());
    for (qsizetype i = 0; i < count; ++i) {
        if (hidden.contains(i))
            continue;
        if (i < revealFrom || budget == infinite) {
            result[std::size_t(i)] = 1.0;
            continue;
        }
        const double length = lengths[std::size_t(i)];
        const double fraction = budget / length;
        budget -= length;
        if (!(budget > 0)) {
            budget = 0;
            if (fraction > 0)
                result[std::size_t(i)] = fraction;
        } else {
            result[std::size_t(i)] = fraction;
        }
    }
    return result;
}

QPointF InkLines::scale(QSizeF canvas, QSizeF size)
{
    const double sx = canvas.width() <= 1 ? size.width() : size.width() / canvas.width();
    const double sy = size.height() / std::max(1.0, canvas.height());
    return {sx, sy};
}

void InkLines::paint(QPainter &painter) const
{
    std::vector<double> lengths;
    lengths.reserve(strokes.size());
    for (const InkStroke &stroke : strokes)
        lengths.push_back(InkPath::length(stroke.points) + 1);
    const std::vector<std::optional<double>> fractions = plan(lengths, hidden, revealFrom, progress);

    const QPointF s = scale(canvas, size);
    const QTransform toView = QTransform::fromScale(s.x(), s.y());
    const double widthFactor = (s.x() + s.y()) / 2;

    struct Line {
        QPainterPath path;
        QPen pen;
    };
    std::vector<Line> lines;
    lines.reserve(strokes.size());
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        if (!fractions[i])
            continue;
        const InkStroke &stroke = strokes[i];
        QPainterPath path = toView.map(InkPath::path(stroke.points));
        if (*fractions[i] < 1)
            path = InkPath::trimmedPath(path, *fractions[i]);
        const double width = stroke.width * widthFactor;
        QPen pen = InkPath::style(width, toQColor(DS::Ink::color(stroke.ink)));
        lines.push_back({std::move(path), std::move(pen)});
    }
    if (lines.empty())
        return;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // On the glass every stroke casts its own shade just below it, under the
    // stroke and over the strokes before it. The shade's blur (0.6 points) is
    // narrower than a pixel at the board's scales: the stroke's own outline,
    // made once, is filled twice, as shade and as ink.
    const QColor shade = toQColor(DS::Ink::glassShade);
    const QPointF shadeOffset(0, 0.4);
    for (const Line &line : lines) {
        if (!onGlass) {
            painter.strokePath(line.path, line.pen);
            continue;
        }
        QPainterPathStroker stroker(line.pen);
        QPainterPath outline = stroker.createStroke(line.path);
        outline.setFillRule(Qt::WindingFill);
        painter.fillPath(outline.translated(shadeOffset), shade);
        painter.fillPath(outline, line.pen.color());
    }
    painter.restore();
}

} // namespace quillet
