/*
 * Paints one person as a round face and gives the sizes and texts that go with it. The static
 * paint needs only a painter and a Face, so other widgets can draw faces without creating this
 * one. The widget itself keeps one Face, and paintEvent shifts the painter inward and hands that
 * face to paint. Every measure in paint scales with Face::size, and the two ring widths have a
 * lower limit.
 */
#include "person_face.h"

#include "core/support/unicode_text.h"
#include "core/window/window_caption.h"
#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/tokens.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quillet {

namespace {

constexpr QRgb hereGreen = 0xff7bc47f;
constexpr QRgb awayGrey = 0xffc8bdb3;

} // namespace

PersonFace::PersonFace(Face face, QWidget *parent) : QWidget(parent), m_face(std::move(face))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(accessibleLabel(m_face));
}

void PersonFace::setFace(Face face)
{
    m_face = std::move(face);
    setAccessibleName(accessibleLabel(m_face));
    updateGeometry();
    update();
}

QString PersonFace::initial(const QString &name)
{
    // The window caption's disc knows the placeholders; the face writes the
    // letter in lower case.
    const QString caption = WindowCaption::initial(name);
    // The heart stands for a missing name and is returned as it is; any other letter is taken
    // afresh from the trimmed name.
    if (caption == QStringLiteral("\u2665"))
        return caption;
    return UnicodeText::characters(UnicodeText::trimmed(name)).value(0).toLower();
}

QString PersonFace::accessibleLabel(const Face &face)
{
    return face.isHere ? face.name + QStringLiteral(", here") : face.name;
}

double PersonFace::ringWidth(double size)
{
    // A size of 28 gives 1.68; below 25 the limit of 1.5 takes over.
    return std::max(0.06 * size, 1.5);
}

double PersonFace::dotRingWidth(double size)
{
    return std::max(0.05 * size, 1.2);
}

void PersonFace::paint(QPainter &painter, const Face &face)
{
    const double size = face.size;
    const QRectF disc(0, 0, size, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // A soft shadow under the disc.
    QColor shadow = toQColor(DS::Glass::shadow);
    // Three discs, 1.5, 1 and 0.5 larger on each side, overlap, so the shadow is densest at the
    // rim and fades outward.
    for (int i = 3; i >= 1; --i) {
        shadow.setAlphaF(DS::Glass::shadow.a * 0.35);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawEllipse(disc.translated(0, 1).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5));
    }

    QPainterPath circle;
    circle.addEllipse(disc);
    if (!face.image.isNull()) {
        // The inner save lets the clip end before the ring is drawn; otherwise the ring's outer
        // half would be cut off.
        painter.save();
        painter.setClipPath(circle);
        // Fill the circle, the picture's aspect kept.
        const QSizeF scaled = QSizeF(face.image.size()).scaled(disc.size(), Qt::KeepAspectRatioByExpanding);
        // A 200 by 100 picture on a disc of 28 becomes 56 by 28 and starts at x = -14, so the clip
        // trims 14 from each side.
        const QRectF target(disc.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
        painter.drawImage(target, face.image);
        painter.restore();
    } else {
        painter.setBrush(toQColor(DS::threadSoft));
        painter.drawEllipse(disc);
        painter.setFont(DS::display(0.56 * size, QFont::Bold));
        painter.setPen(toQColor(DS::thread));
        painter.drawText(disc.translated(0, -0.02 * size), Qt::AlignCenter, initial(face.name));
    }

    QColor ring(Qt::white);
    ring.setAlphaF(0.9);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ring, ringWidth(size)));
    painter.drawEllipse(disc);

    if (face.showsPresence) {
        const double dot = 0.3 * size;
        // At size 28 the dot is 8.4 wide and runs from 20.72 to 29.12, just past the disc.
        const QRectF dotRect(size - dot + 0.04 * size, size - dot + 0.04 * size, dot, dot);
        painter.setBrush(QColor::fromRgba(face.isHere ? hereGreen : awayGrey));
        painter.setPen(QPen(Qt::white, dotRingWidth(size)));
        painter.drawEllipse(dotRect);
    }
    painter.restore();
}

QSize PersonFace::sizeHint() const
{
    // The ring and the dot overhang the disc a little.
    const int side = int(std::ceil(m_face.size * 1.08 + ringWidth(m_face.size))) + 2;
    // Size 28 gives 30.24 + 1.68, rounded up to 32, plus 2: a side of 34.
    return {side, side};
}

void PersonFace::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Half of the ring's stroke lies outside the disc, so the origin moves in by that half and one
    // more.
    const double margin = ringWidth(m_face.size) / 2 + 1;
    painter.translate(margin, margin);
    paint(painter, m_face);
}

} // namespace quillet
