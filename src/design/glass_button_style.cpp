/*
 * Measures and paints the capsule button from its weight, size and state. Painting settles on a
 * scale, then draws glass and label through one shared routine, either straight onto the painter
 * or, when disabled, into a layer that is faded as a whole. Measuring and painting use the same
 * font and margins, so a rect from sizeFor fits its label.
 */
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

namespace {

constexpr const DS::Glass::GlassButtonTokens &tokens = DS::Glass::glassButton;

} // namespace

GlassButtonStyle::Metrics GlassButtonStyle::metrics(ControlSize size)
{
    switch (size) {
    // Five control sizes share three sets of metrics.
    case ControlSize::mini:
    case ControlSize::small:
        return tokens.small;
    case ControlSize::regular:
        return tokens.regular;
    case ControlSize::large:
    case ControlSize::extraLarge:
        return tokens.large;
    }
    return tokens.regular;
}

double GlassButtonStyle::targetScale(const State &state)
{
    if (state.pressed)
        return tokens.pressedScale;
    if (state.hovering)
        return tokens.hoveredScale;
    return 1.0;
}

double GlassButtonStyle::preparedScale(double scale)
{
    // The resting, pressed and hovered scales skip the rounding because they need not be multiples
    // of the step. A non-finite scale is passed through unchanged.
    if (scale == 1.0 || scale == tokens.pressedScale || scale == tokens.hoveredScale || !std::isfinite(scale))
        return scale;
    return std::round(scale / tokens.scaleStep) * tokens.scaleStep;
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
    // The label width is rounded up to a whole number before the margins are added, so a fraction
    // is not lost.
    const double width = std::ceil(fm.horizontalAdvance(label)) + 2 * m.margin;
    const double height = std::max(m.minHeight, std::ceil(fm.height()));
    return {width, height};
}

void GlassButtonStyle::paint(QPainter &painter, const QRectF &rect, const QString &label, const State &state,
                             std::optional<double> scale, const GlassBackdrop *behind) const
{
    const double factor = preparedScale(scale.value_or(targetScale(state)));
    const Metrics m = metrics(m_size);
    const QFont labelFont = font();
    const auto drawButton = [&](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QPointF centre = rect.center();
        // Moving the centre to the origin and back keeps it fixed while scaling: at 0.96, an edge
        // 50 from the centre lands 48 from it.
        p.translate(centre);
        p.scale(factor, factor);
        p.translate(-centre);

        GlassSurface::paint(p, GlassSurface::capsule(rect), role(), behind);

        const QFontMetricsF fm(labelFont);
        // One line only: a label wider than the button is cut short with an ellipsis.
        const QRectF textRect = rect.adjusted(m.margin, 0, -m.margin, 0);
        // The slack lets a label that only just fits escape the ellipsis over a tiny measuring
        // difference.
        const QString shown = fm.elidedText(label, Qt::ElideRight, textRect.width() + tokens.elideSlack);
        p.setFont(labelFont);
        p.setPen(labelColor());
        p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
    };

    // Drawing changes the transform, font, pen and perhaps opacity, so the caller's state is saved
    // around it.
    painter.save();
    if (state.enabled) {
        drawButton(painter);
    } else {
        // A disabled button fades as one picture, glass, shadow and label together.
        painter.setOpacity(painter.opacity() * opacity(state));
        // The layer must extend past the rect or the shadow would be clipped. Three sigmas cover
        // nearly all of the blur, and the downward offset is added on each side for simplicity.
        const double reach = 3 * SoftShadow::sigmaFor(DS::Glass::frostedShadow.radius) +
                             DS::Glass::frostedShadow.y + tokens.fadeMargin;
        SoftShadow::paintLayerUncached(painter, rect.adjusted(-reach, -reach, reach, reach), {}, drawButton);
    }
    painter.restore();
}

} // namespace quillet
