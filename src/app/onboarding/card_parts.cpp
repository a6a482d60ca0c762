/*
 * Builds the labels, buttons and painted backgrounds that the cards put together. The helpers
 * return widgets owned by the parent they are given, so callers need not delete them when they
 * pass one. The painted widgets draw from their current size at each paint, and the spinner's
 * timer runs only between its show and hide events.
 */
#include "card_parts.h"

#include "design/glass_role.h"
#include "design/glass_surface.h"
#include "design/gui_color.h"

#include <QPainter>
#include <QTimer>

namespace quillet {

namespace CardParts {

QLabel *text(const QString &text, const QFont &font, const Rgba &colour, QWidget *parent, bool wraps)
{
    auto *label = new QLabel(parent);
    // Set before the text, so the label never tries to detect markup in it.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(wraps);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toQColor(colour));
    label->setPalette(palette);
    return label;
}

QPushButton *plainButton(const QString &text, const QFont &font, const Rgba &colour, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    // HexArgb keeps the colour's alpha in the style sheet. The disabled colour has 45% of it: an
    // alpha of 0.8 is passed on as 0.36.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; "
                                         "padding: 2px 6px; } QPushButton:disabled { color: %2; }")
                              .arg(toQColor(colour).name(QColor::HexArgb),
                                   toQColor(colour.withAlpha(colour.a * 0.45)).name(QColor::HexArgb)));
    return button;
}

} // namespace CardParts

Spinner::Spinner(const Rgba &tint, QWidget *parent) : QWidget(parent), m_tint(tint), m_timer(new QTimer(this))
{
    setFixedSize(16, 16);
    // Twelve steps of 80 ms make a full turn in 960 ms.
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
}

void Spinner::showEvent(QShowEvent *event)
{
    m_timer->start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        QColor colour = toQColor(m_tint);
        // Opacity runs from 0.15 at place 0 to 1.0 at place 11, and m_step shifts which spoke has
        // which place. Place 5 gives 0.15 + 0.85 * 5 / 11, about 0.54.
        colour.setAlphaF(0.15 + 0.85 * (((i + m_step) % 12) / 11.0));
        painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -3.5), QPointF(0, -6.5));
        // The rotation adds up over the loop: twelve spokes of 30 degrees close the circle.
        painter.rotate(30);
    }
}

Backing::Backing(QColor fill, QWidget *parent) : QWidget(parent), m_fill(fill) {}

// Leaves antialiasing, the empty pen and the fill brush set on the painter; a host that draws
// afterwards has to set its own pen and brush.
void Backing::paintBacking(QPainter &painter, const QRectF &area, const QColor &fill)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(area, 18, 18);
}

void Backing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBacking(painter, QRectF(rect()), m_fill);
}

GlassCard::GlassCard(double radius, QWidget *parent) : QWidget(parent), m_radius(radius)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void GlassCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The glass keeps clear of the widget's edges so its shadow is not cut.
    const QRectF glass = QRectF(rect()).adjusted(GlassCard::shadowRoom, GlassCard::shadowRoom / 2,
                                                 -GlassCard::shadowRoom, -GlassCard::shadowRoom * 1.5);
    GlassSurface::paint(painter, GlassSurface::roundedRect(glass, m_radius), GlassRole::panel());
}

} // namespace quillet
