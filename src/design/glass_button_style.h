#pragma once

#include "animation.h"
#include "glass_role.h"
#include "glass_surface.h"
#include "tokens.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

namespace quillet {

// The capsule glass button: its label face and colour, margins, minimum
// height, glass role and the scale and opacity of each state. The widget that
// hosts it animates hover and press with `hoverAnimation` and `pressAnimation`
// and passes the current scale to paint().
class GlassButtonStyle {
public:
    enum class Weight { quiet, primary };
    enum class ControlSize { mini, small, regular, large, extraLarge };

    using Metrics = DS::Glass::GlassButtonSizeMetrics;

    struct State {
        bool pressed = false;
        bool hovering = false;
        bool enabled = true;
    };

    static constexpr Spring pressAnimation = DS::Glass::glassButton.press;
    static constexpr Ease hoverAnimation = DS::Glass::glassButton.hover;

    explicit GlassButtonStyle(Weight weight = Weight::quiet, ControlSize size = ControlSize::regular);
    // The two common styles: quiet and primary at the regular size.
    static GlassButtonStyle quiet() { return GlassButtonStyle(Weight::quiet); }
    static GlassButtonStyle primary() { return GlassButtonStyle(Weight::primary); }

    Weight weight() const { return m_weight; }
    ControlSize size() const { return m_size; }

    static Metrics metrics(ControlSize size);
    // 0.96 while pressed (even when hovered), else 1.02 while hovered, else 1.
    static double targetScale(const State &state);
    static double opacity(const State &state)
    {
        return state.enabled ? 1.0 : DS::Glass::glassButton.disabledOpacity;
    }
    // The scale a frame is drawn at: the state's own scales exactly, others
    // to the nearest prepared step.
    static double preparedScale(double scale);

    QFont font() const;
    QColor labelColor() const;
    GlassRole role() const;

    // The unscaled size for a label: its width plus both margins, at least
    // the minimum height.
    QSizeF sizeFor(const QString &label) const;

    // Paints the button in `rect`: glass capsule, then the one-line label,
    // scaled about the centre by `scale` (the state's target scale when not
    // given) and faded when disabled.
    void paint(QPainter &painter, const QRectF &rect, const QString &label, const State &state,
               std::optional<double> scale = std::nullopt, const GlassBackdrop *behind = nullptr) const;

private:
    Weight m_weight;
    ControlSize m_size;
};

} // namespace quillet
