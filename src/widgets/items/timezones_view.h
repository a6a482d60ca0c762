#pragma once

#include "core/model/timezones_payload.h"
#include "core/protocol/here.h"
#include "core/protocol/sky.h"
#include "widgets/items/face_hover.h"
#include "widgets/items/face_presence.h"
#include "widgets/items/item_face.h"

#include <QLocale>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <vector>

namespace quillet {

// The small location arrow after a place name, on a 16-unit grid of the
// rectangle's shorter side.
namespace HereArrow {
QPainterPath path(const QRectF &rect);
}

// The clocks card, 380 × 180: this computer's person on the left and the
// other person on the right, each with their name, local time and zone, place,
// weather and the day's high and low, or a line saying why there is none. On
// an editable board the own column may offer to turn location sharing on or
// to open the system's privacy settings.
class TimezonesView final : public ItemFace {
public:
    static constexpr QSizeF size{380, 180};
    static constexpr double staleAfter = 10800;

    struct Callbacks {
        std::function<void()> onConnect;
        std::function<void()> onOpenPrivacy;
    };
    // Draws a weather picture into a square; the sky glyph by default.
    using SkyPainter = std::function<void(QPainter &, Sky, const QRectF &)>;

    TimezonesView(TimezonesPayload payload, FacePresence presence, bool isEditable, Callbacks callbacks,
                  QLocale locale = QLocale(), QTimeZone thisZone = QTimeZone::systemTimeZone());

    void setSkyPainter(SkyPainter painter) { m_skyPainter = std::move(painter); }

    void paint(QPainter &painter, QSizeF size, const PaintContext &context) const override;
    std::optional<Date> nextChange(const PaintContext &context) const override;
    bool press(QPointF point, const PaintContext &context) override;
    // The pointer over the ask button grows its label a little.
    bool hover(std::optional<QPointF> point, const PaintContext &context) override;
    bool isHovering() const { return m_hover.isOn(); }

    // ---- pure helpers --------------------------------------------------------

    // The zone of a column's clock: the place's zone; without one, this
    // computer's zone in the own column and none in the other.
    static std::optional<QTimeZone> clockZone(const std::optional<Here> &place, bool fallbackToThisComputer,
                                              const QTimeZone &thisZone);
    // The place line's text: the city, else the label, else "nowhere yet".
    static QString placeText(const std::optional<Here> &place);
    // The whole column fades to 0.72 when its weather is more than 3 hours old.
    static double columnOpacity(const std::optional<Here> &place, Date at);

    // What a column without a place says, or the button it offers.
    struct EmptyState {
        enum class Action { none, connect, openPrivacy } action = Action::none;
        QString text;
        friend bool operator==(const EmptyState &, const EmptyState &) = default;
    };
    static EmptyState emptyState(const FacePresence &presence, bool isMine, bool isEditable);

    // The next whole minute: the card redraws on the minute, seen or not.
    static Date nextMinute(Date now);

    struct Button {
        QString title;
        QRectF rect;
    };
    const std::vector<Button> &buttons() const { return m_buttons; }

private:
    void paintColumn(QPainter &painter, const QRectF &rect, PartnerID slot, bool isMine, Date at) const;

    TimezonesPayload m_payload;
    FacePresence m_presence;
    bool m_isEditable;
    Callbacks m_callbacks;
    QLocale m_locale;
    QTimeZone m_thisZone;
    SkyPainter m_skyPainter;
    mutable std::vector<Button> m_buttons;
    FaceHover m_hover;
    mutable std::vector<std::function<void()>> m_actions;
};

// The weather picture of a sky, drawn in a square.
void paintSkyGlyph(QPainter &painter, Sky sky, const QRectF &rect);

} // namespace quillet
