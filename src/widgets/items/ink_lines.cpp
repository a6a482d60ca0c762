#include "ink_lines.h"

#include "ink_path.h"

#include "design/gui_color.h"
#include "design/ink.h"
#include "design/soft_shadow.h"

#include <QPainter>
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
    QRectF bounds;
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        if (!fractions[i])
            continue;
        const InkStroke &stroke = strokes[i];
        QPainterPath path = toView.map(InkPath::path(stroke.points));
        if (*fractions[i] < 1) {
            const std::vector<QPointF> part = InkPath::trimmed(InkPath::flatten(path), *fractions[i]);
            path = QPainterPath();
            path.moveTo(part.front());
            if (part.size() == 1)
                path.lineTo(InkPath::dotEnd(part.front()));
            for (std::size_t k = 1; k < part.size(); ++k)
                path.lineTo(part[k]);
        }
        const double width = stroke.width * widthFactor;
        QPen pen = InkPath::style(width, toQColor(DS::Ink::color(stroke.ink)));
        const double reach = width / 2 + 1;
        bounds |= path.controlPointRect().adjusted(-reach, -reach, reach, reach);
        lines.push_back({std::move(path), std::move(pen)});
    }
    if (lines.empty())
        return;

    const auto draw = [&](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        for (const Line &line : lines) {
            p.setPen(line.pen);
            p.drawPath(line.path);
        }
    };
    if (onGlass) {
        const Shadow shade{DS::Ink::glassShade, DS::Ink::glassShadeRadius, 0, 0.4};
        SoftShadow::paintLayer(painter, bounds, {shade}, draw);
    } else {
        painter.save();
        draw(painter);
        painter.restore();
    }
}

} // namespace quillet
