/*
 * Tints a bundled line icon in one colour and draws it centred in a rectangle, alone or over a
 * filled disc. SymbolDisc holds just a name and an on flag; each repaint passes them to paintDisc,
 * which fills the ellipse first so that the icon lands on top.
 */
#include "row_symbol.h"

#include "design/gui_color.h"
#include "design/tokens.h"
#include "menu_bar_label.h"

#include <QIcon>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace quillet {

void RowSymbol::paint(QPainter &painter, const QRectF &area, const QString &name, const QColor &colour,
                      double side)
{
    const QIcon icon = MenuBarLabel::iconNamed(name);
    const qreal scale = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    // Rounded up so a fractional side is scaled down when drawn: 17.5 asks for 18.
    const int pixels = int(std::ceil(side));
    const QPixmap drawn = icon.pixmap(QSize(pixels, pixels), scale);
    if (drawn.isNull())
        return;
    // The icons are drawn in ink; the row gives them its own colour.
    QImage tinted = drawn.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        // The inner scope ends this painter before the image is drawn elsewhere.
        QPainter tint(&tinted);
        // SourceIn keeps the icon's alpha and replaces its colour, so clear pixels stay clear.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(tinted.rect(), colour);
    }
    // With side 18 in a 34-point disc, the target runs from 8 to 26.
    const QRectF target(area.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, tinted);
    painter.restore();
}

void RowSymbol::paintDisc(QPainter &painter, const QRectF &disc, const QString &name, bool on)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? toQColor(DS::threadSoft) : QColor::fromRgbF(1, 1, 1, 0.55));
    painter.drawEllipse(disc);
    painter.restore();
    paint(painter, disc, name, toQColor(on ? DS::thread : DS::Glass::inkMuted));
}

SymbolDisc::SymbolDisc(QString name, QWidget *parent) : QWidget(parent), m_name(std::move(name))
{
    setFixedSize(34, 34);
}

void SymbolDisc::setOn(bool on)
{
    // An unchanged state schedules no repaint.
    if (on == m_on)
        return;
    m_on = on;
    update();
}

void SymbolDisc::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    RowSymbol::paintDisc(painter, QRectF(rect()), m_name, m_on);
}

} // namespace quillet
