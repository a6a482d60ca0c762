/*
 * Picks one of three heart symbols from the connection state and draws it as an icon. Each size is
 * painted from the same path, scaled to its own pixels, so small sizes are not shrunk from a large
 * picture.
 */
#include "menu_bar_icon.h"

#include "design/gui_color.h"
#include "design/tokens.h"

#include <QPainter>
#include <QPainterPath>

#include <array>

namespace quillet::MenuBarIcon {

namespace {
// A heart in a unit square, drawn from two arcs and a point.
QPainterPath heartPath(double side)
{
    const double s = side;
    QPainterPath path;
    // Starts at the bottom tip, goes up the left side to the notch and comes down the right. Each
    // right-hand x is 1 minus its left-hand twin, as 0.08 and 0.92, so a change on one side needs
    // the same on the other.
    path.moveTo(0.5 * s, 0.88 * s);
    path.cubicTo(0.18 * s, 0.66 * s, 0.06 * s, 0.48 * s, 0.08 * s, 0.32 * s);
    path.cubicTo(0.10 * s, 0.16 * s, 0.24 * s, 0.10 * s, 0.32 * s, 0.10 * s);
    path.cubicTo(0.42 * s, 0.10 * s, 0.48 * s, 0.16 * s, 0.5 * s, 0.24 * s);
    path.cubicTo(0.52 * s, 0.16 * s, 0.58 * s, 0.10 * s, 0.68 * s, 0.10 * s);
    path.cubicTo(0.76 * s, 0.10 * s, 0.90 * s, 0.16 * s, 0.92 * s, 0.32 * s);
    path.cubicTo(0.94 * s, 0.48 * s, 0.82 * s, 0.66 * s, 0.5 * s, 0.88 * s);
    path.closeSubpath();
    return path;
}
} // namespace

Symbol symbol(bool isConnected, bool isPartnerOnline)
{
    // Without a connection the partner's state is ignored.
    if (!isConnected)
        return Symbol::heart;
    return isPartnerOnline ? Symbol::heartFill : Symbol::heartLeftHalfFilled;
}

QImage render(Symbol symbol, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = toQColor(DS::ink);
    const QPainterPath heart = heartPath(side);
    if (symbol == Symbol::heartFill) {
        painter.fillPath(heart, ink);
    } else if (symbol == Symbol::heartLeftHalfFilled) {
        painter.save();
        // At side 22 only x below 11 is filled. The restore lifts the clip again, so the outline
        // below is drawn whole.
        painter.setClipRect(QRectF(0, 0, side / 2.0, side));
        painter.fillPath(heart, ink);
        painter.restore();
    }
    // The line is 4 pixels wide at side 48 and never thinner than 1.
    painter.setPen(QPen(ink, std::max(1.0, side / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(heart);
    painter.end();
    return image;
}

QIcon icon(Symbol symbol)
{
    QIcon icon;
    for (int side : std::array{16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(render(symbol, side)));
    return icon;
}

} // namespace quillet::MenuBarIcon
