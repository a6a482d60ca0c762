#pragma once

#include "design/rgba.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

namespace quillet::CardPainting {

// The paper of the countdown, block card and clocks card: a rounded
// rectangle filled, glossed from white at 0.3 at the top to clear, and edged
// 1 point wide.
void paintPaper(QPainter &painter, const QRectF &rect, double radius, const QColor &fill, const QColor &edge,
                double glossTop = 0.3);

// One line of text: its width, ascent and descent in `font`.
struct TextLine {
    QString text;
    QFont font;
    double width = 0;
    double ascent = 0;
    double descent = 0;

    static TextLine of(const QString &text, const QFont &font);
    double height() const { return ascent + descent; }
};

// Draws `text` with its baseline starting at `baseline`.
void drawLine(QPainter &painter, const TextLine &line, const QPointF &baseline, const QColor &colour);
// A number changing from `from` to `to` as a count going down shows it: the
// characters that differ roll, the old ones sinking and fading out while the
// new ones drop in from above, `progress` 0 … 1 of the way (a spring may
// overshoot). The texts are matched from their right ends; texts of unequal
// length roll whole. `fromBaseline` and `toBaseline` are where each starts.
void drawRolling(QPainter &painter, const TextLine &from, const QPointF &fromBaseline, const TextLine &to,
                 const QPointF &toBaseline, const QColor &colour, double progress);
// `text` cut with an ellipsis to fit `width`.
QString elided(const QString &text, const QFont &font, double width);

// The design label style at a size: Nunito Bold, upper case, tracked, taupe.
QFont labelFont(double size);
QColor labelColour();

// A row of `count` dashes `dash` long with gaps of `gap`, centred on the line
// from `from` to `to` (horizontal or vertical) and cut to it, so the pattern
// runs off both ends; `thickness` across.
void paintDashedLine(QPainter &painter, const QPointF &from, const QPointF &to, double thickness, int count,
                     double dash, double gap, const QColor &colour);

// A capsule button: filled with thread red and a white bold title, or
// outlined in thread red with a thread-red title. Returns its rectangle, whose
// top-left is `topLeft`; `scale` grows the label about its centre (hover).
struct Capsule {
    QString title;
    bool filled = true;
    double padX = 12;
    double padY = 6;
    double size = 13;

    QRectF rect(const QPointF &topLeft) const;
    QSizeF sizeHint() const;
    void paint(QPainter &painter, const QRectF &rect, double scale = 1) const;
};

QColor colour(const Rgba &rgba);
QColor colour(const Rgba &rgba, double opacity);

} // namespace quillet::CardPainting

#include <functional>
#include <vector>

namespace quillet::CardPainting {

// One entry of a centred column: its size, the space above it beyond the
// column's spacing, and how it draws itself into the rectangle it is given.
struct ColumnItem {
    QSizeF size;
    double spaceAbove = 0;
    std::function<void(QPainter &, const QRectF &)> draw;
};

// Lays the items out top to bottom, each centred across `box`, the whole
// column centred in `box` vertically; returns the rectangles given out.
std::vector<QRectF> paintColumn(QPainter &painter, const QRectF &box, double spacing,
                                const std::vector<ColumnItem> &items);
// Where paintColumn would put each item, without drawing.
std::vector<QRectF> layoutColumn(const QRectF &box, double spacing, const std::vector<ColumnItem> &items);

// A quiet line: body 12 in muted ink at 0.75, at most two lines, centred.
ColumnItem quietLine(const QString &text, double width);

} // namespace quillet::CardPainting
