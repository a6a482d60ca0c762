/*
 * Draws the shared pieces of the cards: paper, text lines, rolling numbers, dashed lines, capsules
 * and centred columns. Text goes through per-thread stores that keep measurements, shaped glyphs
 * and elided strings, so a repeated frame mostly looks things up. Callers measure with
 * TextLine::of, work out a baseline and then draw, while columns compute every rectangle before
 * the first item paints. Functions that change the painter's state save and restore it, except an
 * item's own draw callback, which relies on paintColumn to do so.
 */
#include "card_painting.h"

#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/tokens.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace quillet::CardPainting {

void paintPaper(QPainter &painter, const QRectF &rect, double radius, const QColor &fill, const QColor &edge,
                double glossTop)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, fill);
    QLinearGradient gloss(rect.topLeft(), rect.bottomLeft());
    gloss.setColorAt(0, QColor::fromRgbF(1, 1, 1, float(glossTop)));
    gloss.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter.fillPath(shape, gloss);
    QPen pen(edge, 1);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen's width so the whole stroke falls inside `rect`; the radius shrinks by
    // the same half to keep the corners concentric with the fill.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.restore();
}

namespace {

// Measuring shapes the text: a ticking card measures the same few strings
// many times a second, so what was measured is kept (per thread: faces are
// also drawn on the pool), a bounded handful.
template <typename Key, typename Value> class Measured {
public:
    // Calls `make` only on a miss. The reference points into the hash, so it holds only until the
    // next call on the same store, which may insert or clear; copy what is needed before then.
    template <typename Make> const Value &get(const Key &key, Make make)
    {
        if (const auto found = m_values.constFind(key); found != m_values.constEnd())
            return *found;
        // Dropping everything at 512 entries bounds the memory without tracking use; strings still
        // on screen are simply measured again.
        if (m_values.size() >= 512)
            m_values.clear();
        return *m_values.insert(key, make());
    }

private:
    QHash<Key, Value> m_values;
};

} // namespace

TextLine TextLine::of(const QString &text, const QFont &font)
{
    struct Metrics {
        double width, ascent, descent;
    };
    thread_local Measured<std::pair<QString, QFont>, Metrics> measured;
    const Metrics &m = measured.get({text, font}, [&] {
        const QFontMetricsF metrics(font);
        return Metrics{metrics.horizontalAdvance(text), metrics.ascent(), metrics.descent()};
    });
    return {text, font, m.width, m.ascent, m.descent};
}

namespace {

// A text laid out once: its glyphs, drawn with the baseline at y = 0, and
// where each of its characters starts. Shaping it again at every frame of a
// ticking card would cost more than drawing it.
struct Shaped {
    QList<QGlyphRun> runs;
    std::vector<double> starts;
};

const Shaped &shaped(const QString &text, const QFont &font)
{
    thread_local Measured<std::pair<QString, QFont>, Shaped> laidOut;
    return laidOut.get({text, font}, [&] {
        QTextLayout layout(text, font);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        Shaped result;
        if (line.isValid()) {
            result.runs = layout.glyphRuns();
            // The layout counts y from the top of the line, with the baseline one ascent below it.
            // Moving glyphs and bounds up by that ascent puts the baseline at 0, so callers can
            // pass a baseline as the drawing origin.
            const QPointF up(0, -line.ascent());
            for (QGlyphRun &run : result.runs) {
                QList<QPointF> positions = run.positions();
                for (QPointF &at : positions)
                    at += up;
                run.setPositions(positions);
                run.setBoundingRect(run.boundingRect().translated(up));
            }
            // Runs through text.size() inclusive, so a laid-out text has one more entry than it
            // has characters, the last being its end.
            for (qsizetype i = 0; i <= text.size(); ++i)
                result.starts.push_back(line.cursorToX(int(i)));
        }
        return result;
    });
}

void drawShaped(QPainter &painter, const Shaped &text, const QPointF &baseline)
{
    // Faded glyphs are blended span by span, and the raster engine hands a
    // glyph of many rows to its helper threads: waking them for a ticking
    // number costs more than the blend. Drawn a few rows at a time, where
    // the painter maps rows onto rows, they stay on this thread.
    constexpr int bandRows = 16;
    const QTransform world = painter.worldTransform();
    // Bands are cut in device rows and mapped back to the painter's coordinates, which needs an
    // invertible transform without rotation or shear. Opaque text is drawn in one go.
    const bool banded = painter.opacity() < 1 && world.type() <= QTransform::TxScale && world.isInvertible();
    for (const QGlyphRun &run : text.runs) {
        const QRect rows = world.mapRect(run.boundingRect().translated(baseline)).toAlignedRect();
        if (!banded || rows.height() <= bandRows) {
            painter.drawGlyphRun(baseline, run);
            continue;
        }
        const QTransform back = world.inverted();
        // A run covering rows 0 to 39 is drawn in bands starting at 0, 16 and 32. The last reaches
        // past the glyphs, which adds no ink, and the bands do not overlap, so no row is blended
        // twice.
        for (int top = rows.top(); top <= rows.bottom(); top += bandRows) {
            painter.save();
            painter.setClipRect(back.mapRect(QRectF(rows.left(), top, rows.width(), bandRows)),
                                Qt::IntersectClip);
            painter.drawGlyphRun(baseline, run);
            painter.restore();
        }
    }
}

} // namespace

void drawLine(QPainter &painter, const TextLine &line, const QPointF &baseline, const QColor &colour)
{
    painter.save();
    painter.setPen(colour);
    drawShaped(painter, shaped(line.text, line.font), baseline);
    painter.restore();
}

void drawRolling(QPainter &painter, const TextLine &from, const QPointF &fromBaseline, const TextLine &to,
                 const QPointF &toBaseline, const QColor &colour, double progress)
{
    // Only a finished roll takes this shortcut. A spring beyond 1 carries on below, where
    // positions overshoot and opacities are clamped.
    if (progress >= 1 && progress <= 1 + 1e-9) {
        drawLine(painter, to, toBaseline, colour);
        return;
    }
    const double drop = 0.5 * to.ascent;
    const bool sameLength = from.text.size() == to.text.size();
    painter.save();
    painter.setPen(colour);
    // setOpacity replaces the current value, so the caller's opacity is kept here and multiplied
    // into each character's.
    const double opacity = painter.opacity();
    const auto draw = [&](const QString &text, qsizetype i, const QPointF &baseline, double dy,
                          double alpha) {
        const Shaped &whole = shaped(text, to.font);
        // Taking the start from the whole text keeps each character where drawLine would put it.
        // It is copied out before the next shaped() call, which may clear the store behind
        // `whole`.
        const double x = std::size_t(i) < whole.starts.size() ? whole.starts[std::size_t(i)] : 0;
        painter.setOpacity(opacity * std::clamp(alpha, 0.0, 1.0));
        drawShaped(painter, shaped(text.mid(i, 1), to.font), baseline + QPointF(x, dy));
    };
    for (qsizetype i = 0; i < to.text.size(); ++i) {
        if (sameLength && from.text[i] == to.text[i])
            draw(to.text, i, toBaseline, 0, 1);
        else
            draw(to.text, i, toBaseline, -drop * (1 - progress), progress);
    }
    for (qsizetype i = 0; i < from.text.size(); ++i)
        if (!sameLength || from.text[i] != to.text[i])
            draw(from.text, i, fromBaseline, drop * progress, 1 - progress);
    painter.restore();
}

QString elided(const QString &text, const QFont &font, double width)
{
    // The width is part of the key, so each width a text is cut to has its own entry.
    thread_local Measured<std::pair<std::pair<QString, QFont>, double>, QString> measured;
    return measured.get({{text, font}, width},
                        [&] { return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width); });
}

QFont labelFont(double size)
{
    return DS::DesignLabel::at(size).font;
}

QColor labelColour()
{
    return toQColor(DS::taupe);
}

void paintDashedLine(QPainter &painter, const QPointF &from, const QPointF &to, double thickness, int count,
                     double dash, double gap, const QColor &colour)
{
    // `from` must be the left or upper end, because the length is signed.
    const bool horizontal = std::abs(to.y() - from.y()) < std::abs(to.x() - from.x());
    const double length = horizontal ? to.x() - from.x() : to.y() - from.y();
    const double row = count * dash + (count - 1) * gap;
    // Negative when the row is longer than the line. Three dashes of 4 with gaps of 2 make a row
    // of 16; on a line of 10 they start at -3, 3 and 9, and the clip leaves 0 to 1, 3 to 7 and 9
    // to 10.
    const double start = (length - row) / 2;
    painter.save();
    const QRectF line = horizontal ? QRectF(from.x(), from.y() - thickness / 2, length, thickness)
                                   : QRectF(from.x() - thickness / 2, from.y(), thickness, length);
    painter.setClipRect(line, Qt::IntersectClip);
    for (int i = 0; i < count; ++i) {
        const double at = start + i * (dash + gap);
        const QRectF dashRect = horizontal ? QRectF(from.x() + at, line.top(), dash, thickness)
                                           : QRectF(line.left(), from.y() + at, thickness, dash);
        painter.fillRect(dashRect, colour);
    }
    painter.restore();
}

QSizeF Capsule::sizeHint() const
{
    // Must use the same font as paint(), or the title would not fit its padding.
    const TextLine line = TextLine::of(title, DS::body(size, QFont::Bold));
    return {line.width + 2 * padX, line.height() + 2 * padY};
}

QRectF Capsule::rect(const QPointF &topLeft) const
{
    return {topLeft, sizeHint()};
}

// Expects a rectangle of sizeHint()'s size: the title is placed from the top-left by the padding,
// not centred in whatever it is given.
void Capsule::paint(QPainter &painter, const QRectF &rect, double scale) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = rect.center();
    // Moving the centre to the origin and back makes the scale grow outline and title in place.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    const double radius = rect.height() / 2;
    if (filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(toQColor(DS::thread));
        painter.drawRoundedRect(rect, radius, radius);
    } else {
        painter.setPen(QPen(colour(DS::thread, 0.6), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Half of the 1.5 pen, which keeps the outline within the rectangle.
        painter.drawRoundedRect(rect.adjusted(0.75, 0.75, -0.75, -0.75), radius - 0.75, radius - 0.75);
    }
    const TextLine line = TextLine::of(title, DS::body(size, QFont::Bold));
    const double baseline = rect.top() + padY + line.ascent;
    drawLine(painter, line, {rect.left() + padX, baseline},
             filled ? QColor(Qt::white) : toQColor(DS::thread));
    painter.restore();
}

QColor colour(const Rgba &rgba)
{
    return toQColor(rgba);
}

QColor colour(const Rgba &rgba, double opacity)
{
    // Multiplies the alpha the colour already has: 0.5 at an opacity of 0.6 becomes 0.3.
    return toQColor(rgba.withAlpha(rgba.a * opacity));
}

} // namespace quillet::CardPainting

namespace quillet::CardPainting {

std::vector<QRectF> paintColumn(QPainter &painter, const QRectF &box, double spacing,
                                const std::vector<ColumnItem> &items)
{
    const std::vector<QRectF> rects = layoutColumn(box, spacing, items);
    // An item without a draw function still takes up its space, and its rectangle is returned for
    // the caller to use.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].draw) {
            // Undoes the pen, font and clip an item sets, so they cannot reach the next one.
            painter.save();
            items[i].draw(painter, rects[i]);
            painter.restore();
        }
    return rects;
}

std::vector<QRectF> layoutColumn(const QRectF &box, double spacing, const std::vector<ColumnItem> &items)
{
    double height = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        height += items[i].size.height() + items[i].spaceAbove + (i > 0 ? spacing : 0);
    // Two items 20 high with spacing 4, the second with 6 above it, total 50; in a box 100 high
    // they start 25 and 55 below its top. A column taller than the box overflows equally above and
    // below.
    double y = box.top() + (box.height() - height) / 2;
    std::vector<QRectF> rects;
    for (std::size_t i = 0; i < items.size(); ++i) {
        y += items[i].spaceAbove + (i > 0 ? spacing : 0);
        const QRectF rect(box.center().x() - items[i].size.width() / 2, y, items[i].size.width(),
                          items[i].size.height());
        rects.push_back(rect);
        y += items[i].size.height();
    }
    return rects;
}

ColumnItem quietLine(const QString &text, double width)
{
    const QFont font = DS::body(12);
    const QFontMetricsF metrics(font);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    // The height of 1000 is only room to wrap in; the bounds returned are those of the text.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width, 1000), flags, text);
    const double height = std::min(bounds.height(), 2 * metrics.lineSpacing());
    // Captures by value, since the item is drawn after this function has returned.
    return {QSizeF(width, height), 0, [text, font, flags](QPainter &p, const QRectF &rect) {
                p.setFont(font);
                p.setPen(colour(DS::inkMuted, 0.75));
                // Cuts off what wraps beyond the second line.
                p.setClipRect(rect, Qt::IntersectClip);
                p.drawText(rect, flags, text);
            }};
}

} // namespace quillet::CardPainting
