#include "ink_lines.h"

#include "ink_path.h"
#include "picture_painting.h"

#include "design/gui_color.h"
#include "design/ink.h"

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

namespace {

// A long stroke drawn as compact runs, which Qt fills several times faster
// than one long outline (see InkPath::runs).
void strokeInRuns(QPainter &painter, const QPainterPath &path, const QPen &pen)
{
    for (const QPainterPath &run : InkPath::runs(path))
        painter.strokePath(run, pen);
}

// Casts the shade of the ink in the top `inked` rows of `layer` into the
// rows below and under it: the ink's coverage tinted `shade` and moved down
// by `drop` pixels, under the ink. What drawing the tinted copy and then the
// ink would give, in one pass, in place (rows are done from the bottom up, so
// each reads the rows above it as they were), and one image to draw.
void castShade(QImage &layer, int inked, const QColor &shade, int drop)
{
    const int width = layer.width();
    const QRgb tint = qPremultiply(shade.rgba());
    const auto scaled = [](QRgb colour, uint alpha) {
        // Each channel times alpha / 255, rounded as Qt's own blending rounds.
        quint64 t = ((quint64(colour) | (quint64(colour) << 24)) & 0x00ff00ff00ff00ffULL) * alpha;
        t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
        t &= 0x00ff00ff00ff00ffULL;
        return QRgb(uint(t) | uint(t >> 24));
    };
    for (int y = std::min(layer.height(), inked + drop) - 1; y >= drop; --y) {
        QRgb *row = reinterpret_cast<QRgb *>(layer.scanLine(y));
        const QRgb *cast = reinterpret_cast<const QRgb *>(layer.constScanLine(y - drop));
        for (int x = 0; x < width; x += 8) {
            const int stop = std::min(width, x + 8);
            // Most of a layer is bare: eight pixels at a time pass quickly.
            QRgb any = 0;
            for (int k = x; k < stop; ++k)
                any |= cast[k];
            if (any == 0)
                continue;
            for (int k = x; k < stop; ++k) {
                const uint below = qAlpha(cast[k]);
                const uint above = qAlpha(row[k]);
                if (below != 0 && above != 255)
                    row[k] += scaled(scaled(tint, below), 255 - above);
            }
        }
    }
}

} // namespace

QPointF InkLines::scale(QSizeF canvas, QSizeF size)
{
    const double sx = canvas.width() <= 1 ? size.width() : size.width() / canvas.width();
    const double sy = size.height() / std::max(1.0, canvas.height());
    return {sx, sy};
}

namespace {

struct Line {
    QPainterPath path;
    QPen pen;
};

const QPointF shadeOffset(0, 0.4);

// The strokes to draw, in the view's points, as far as they show.
std::vector<Line> linesOf(const InkLines &ink)
{
    // Lengths only matter to a reveal under way; whole ink needs none.
    std::vector<double> lengths(ink.strokes.size(), 1.0);
    if (ink.progress < 1) {
        for (std::size_t i = 0; i < ink.strokes.size(); ++i)
            lengths[i] = InkPath::length(ink.strokes[i].points) + 1;
    }
    const std::vector<std::optional<double>> fractions =
        InkLines::plan(lengths, ink.hidden, ink.revealFrom, ink.progress);

    const QPointF s = InkLines::scale(ink.canvas, ink.size);
    const QTransform toView = QTransform::fromScale(s.x(), s.y());
    const double widthFactor = (s.x() + s.y()) / 2;

    std::vector<Line> lines;
    lines.reserve(ink.strokes.size());
    for (std::size_t i = 0; i < ink.strokes.size(); ++i) {
        if (!fractions[i])
            continue;
        const InkStroke &stroke = ink.strokes[i];
        // A width from a peer that is not a length draws nothing (Qt would
        // read 0 as a hairline and fail on the rest).
        if (!std::isfinite(stroke.width) || !(stroke.width > 0))
            continue;
        QPainterPath path = toView.map(InkPath::path(stroke.points));
        if (*fractions[i] < 1)
            path = InkPath::trimmedPath(path, *fractions[i]);
        const double width = stroke.width * widthFactor;
        QPen pen = InkPath::style(width, toQColor(DS::Ink::color(stroke.ink)));
        lines.push_back({std::move(path), std::move(pen)});
    }
    return lines;
}

// On the glass the ink casts a shade just below it. The ink is drawn once
// into a layer on whole device pixels, and the shade is that layer's
// coverage tinted and moved down; the image's offset is where its top-left
// pixel goes. None for too large a layer.
QImage shadedLayer(const std::vector<Line> &lines, const QTransform &device)
{
    // Larger than this (a doodle drawn at a great zoom) the layer is not worth
    // its memory: the strokes are shaded one by one instead.
    constexpr int maxLayerSide = 8192;
    QRectF bounds;
    for (const Line &line : lines) {
        const double reach = line.pen.widthF() / 2 + 1;
        bounds |= line.path.controlPointRect().adjusted(-reach, -reach, reach, reach + 1);
    }
    const QRect pixels = device.mapRect(bounds).toAlignedRect();
    if (pixels.isEmpty() || pixels.width() > maxLayerSide || pixels.height() > maxLayerSide)
        return {};
    // The shade's 0.6-point blur is narrower than a pixel at the board's
    // scales. The drop is at least one pixel so the shade shows at every
    // scale; the layer has room for it below the ink.
    const int drop = std::max(1, int(std::lround(shadeOffset.y() * device.m22())));
    QImage layer(pixels.width(), pixels.height() + drop, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-pixels.topLeft());
        p.setTransform(device, true);
        for (const Line &line : lines)
            strokeInRuns(p, line.path, line.pen);
    }
    castShade(layer, pixels.height(), toQColor(DS::Ink::glassShade), drop);
    layer.setOffset(pixels.topLeft());
    return layer;
}

// Shaded layers of whole ink, for faces made anew with the same ink (on
// every change of mode, time or pictures): the board's limit of doodles at
// the board's scale.
PicturePainting::ImageCache &keptInk()
{
    static PicturePainting::ImageCache cache(64 * 1024);
    return cache;
}

// Names a shaded layer of whole ink: the strokes, what is hidden, how the
// canvas maps to the view, and the device's scale and fraction of a pixel.
QString inkKey(const InkLines &ink, const QTransform &device)
{
    PicturePainting::Fingerprint look;
    look.add(qsizetype(ink.strokes.size()));
    for (const InkStroke &stroke : ink.strokes) {
        look.add(stroke.ink);
        look.add(stroke.width);
        look.add(qsizetype(stroke.points.size()));
        for (const QPointF &point : stroke.points) {
            look.add(point.x());
            look.add(point.y());
        }
    }
    look.add(qsizetype(ink.hidden.size()));
    for (const qsizetype index : ink.hidden)
        look.add(index);
    for (const double part : {ink.canvas.width(), ink.canvas.height(), ink.size.width(), ink.size.height(),
                              device.m11(), device.m22(), device.dx(), device.dy()})
        look.add(part);
    return QStringLiteral("ink/%1").arg(look.value(), 16, 16, QLatin1Char('0'));
}

// Copies a layer one pixel for one, its offset counted from `origin` in
// device pixels.
void drawOnDevice(QPainter &painter, const QImage &layer, QPoint origin)
{
    painter.save();
    // Device pixels from here on.
    painter.setWorldTransform(painter.deviceTransform().inverted() * painter.worldTransform());
    painter.drawImage(origin + layer.offset(), layer);
    painter.restore();
}

} // namespace

void InkLines::paint(QPainter &painter) const
{
    const QTransform device = painter.deviceTransform();
    const bool layered =
        onGlass && device.type() <= QTransform::TxScale && device.m11() > 0 && device.m22() > 0;
    if (layered && progress >= 1) {
        // Whole ink is kept, made for where it lies within a pixel and drawn
        // at the whole pixel the device puts it.
        const QPoint whole(int(std::floor(device.dx())), int(std::floor(device.dy())));
        const QTransform within = device * QTransform::fromTranslate(-whole.x(), -whole.y());
        const QImage layer =
            keptInk().get(inkKey(*this, within), [&] { return shadedLayer(linesOf(*this), within); });
        if (!layer.isNull()) {
            drawOnDevice(painter, layer, whole);
            return;
        }
    }

    const std::vector<Line> lines = linesOf(*this);
    if (lines.empty())
        return;
    if (layered) {
        if (const QImage layer = shadedLayer(lines, device); !layer.isNull()) {
            drawOnDevice(painter, layer, QPoint());
            return;
        }
    }

    const QColor shade = toQColor(DS::Ink::glassShade);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const Line &line : lines) {
        if (onGlass) {
            // Turned painters (rare for a cache) and huge layers shade stroke
            // by stroke.
            QPen shadePen = line.pen;
            shadePen.setColor(shade);
            strokeInRuns(painter, line.path.translated(shadeOffset), shadePen);
        }
        strokeInRuns(painter, line.path, line.pen);
    }
    painter.restore();
}

} // namespace quillet
