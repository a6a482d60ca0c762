#include "glass_button_style.h"

#include "fonts.h"
#include "gui_color.h"
#include "soft_shadow.h"
#include "tokens.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillet {

GlassButtonStyle::GlassButtonStyle(Weight weight, ControlSize size) : m_weight(weight), m_size(size) {}

GlassButtonStyle::Metrics GlassButtonStyle::metrics(ControlSize size)
{
    switch (size) {
    case ControlSize::mini:
    case ControlSize::small:
        return {15.84, 14, 30};
    case ControlSize::regular:
        return {17.16, 18, 38};
    case ControlSize::large:
    case ControlSize::extraLarge:
        return {19.8, 26, 46};
    }
    return {17.16, 18, 38};
}

double GlassButtonStyle::targetScale(const State &state)
{
    if (state.pressed)
        return 0.96;
    if (state.hovering)
        return 1.02;
    return 1.0;
}

QFont GlassButtonStyle::font() const
{
    return DS::display(metrics(m_size).labelSize);
}

QColor GlassButtonStyle::labelColor() const
{
    return m_weight == Weight::primary ? QColor(Qt::white) : toQColor(DS::Glass::ink);
}

GlassRole GlassButtonStyle::role() const
{
    return m_weight == Weight::primary ? GlassRole::prominent(DS::Glass::accent) : GlassRole::regular();
}

QSizeF GlassButtonStyle::sizeFor(const QString &label) const
{
    const Metrics m = metrics(m_size);
    const QFontMetricsF fm(font());
    const double width = std::ceil(fm.horizontalAdvance(label)) + 2 * m.margin;
    const double height = std::max(m.minHeight, std::ceil(fm.height()));
    return {width, height};
}

void GlassButtonStyle::paint(QPainter &painter, const QRectF &rect, const QString &label, const State &state,
                             std::optional<double> scale, const GlassBackdrop *behind) const
{
    const double factor = scale.value_or(targetScale(state));
    const Metrics m = metrics(m_size);
    const QFont labelFont = font();
    const auto drawButton = [&](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QPointF centre = rect.center();
        p.translate(centre);
        p.scale(factor, factor);
        p.translate(-centre);

        GlassSurface::paint(p, GlassSurface::capsule(rect), role(), behind);

        const QFontMetricsF fm(labelFont);
        // One line only: a label wider than the button is cut short with an ellipsis.
        const QRectF textRect = rect.adjusted(m.margin, 0, -m.margin, 0);
        const QString shown = fm.elidedText(label, Qt::ElideRight, textRect.width() + 0.5);
        p.setFont(labelFont);
        p.setPen(labelColor());
        p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
    };

    painter.save();
    if (state.enabled) {
        drawButton(painter);
    } else {
        // A disabled button fades as one picture, glass, shadow and label together.
        painter.setOpacity(painter.opacity() * opacity(state));
        const double reach =
            3 * SoftShadow::sigmaFor(DS::Glass::frostedShadow.radius) + DS::Glass::frostedShadow.y + 2;
        SoftShadow::paintLayer(painter, rect.adjusted(-reach, -reach, reach, reach), {}, drawButton);
    }
    painter.restore();
}

} // namespace quillet
