#pragma once

#include "core/model/countdown_payload.h"
#include "widgets/countdown/countdown_formatter.h"
#include "widgets/items/card_painting.h"
#include "widgets/items/item_face.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace quillet {

// The countdown item: a cream card of 300 × 88 with its label and the time
// left as days, hours, minutes and seconds; pink in the last 48 hours, a
// little larger in the last 10 seconds, and "she's here ♥" once the target is
// reached. An arrival seen while the face is shown sprays hearts once in the
// life of the face, so the board keeps one face per item across redraws and
// hands it new values with setCountdown().
class CountdownView final : public ItemFace {
public:
    static constexpr QSizeF size{300, 88};
    static constexpr double pulseScale = 1.04;
    // The spray only plays for an arrival seen within this many seconds.
    static constexpr double sprayWindow = 15;
    static constexpr double sprayDuration = 1.4;

    CountdownView(CountdownPayload countdown, QUuid id);

    void setCountdown(CountdownPayload countdown) { m_countdown = std::move(countdown); }
    const CountdownPayload &countdown() const { return m_countdown; }

    void paint(QPainter &painter, QSizeF size, const PaintContext &context) const override;
    std::optional<Date> nextChange(const PaintContext &context) const override;
    // While only the numbers roll (the card neither pulses nor warms, no
    // spray), just the fields whose numbers change or roll.
    std::optional<QRectF> changedArea(const PaintContext &before, const PaintContext &now,
                                      QSizeF size) const override;

    // The label line: the payload's label, or "until we meet again" when it
    // has no characters (a label of spaces stays as it is).
    static QString labelText(const QString &label);
    // The face's scale at `now`: springs to 1.04 as the final stretch begins
    // and back to 1 on arrival.
    static double scaleAt(Date target, Date now, bool reduceMotion);
    // How far the card has turned pink, 0…1: eased in over the crossfade from
    // the moment fewer than 48 hours are left.
    static double hotAt(Date target, Date now);
    // How far the readout's last change has come at `now`, 0 … 1 on the tick
    // spring: the numbers roll each time a whole second drops, and the
    // readout gives way to the arrival words when the target is reached.
    // 1 once settled.
    static double tickAt(Date target, Date now);

    // The number of heart sprays and haptic taps so far (at most one each).
    int burstCount() const { return m_burstCount; }
    int hapticCount() const { return m_hapticCount; }
    // Called with the tap; nothing on Linux, where there is no haptic device.
    std::function<void()> onHaptic;

private:
    // The row of numbers as laid out on the card.
    struct ReadoutField {
        CardPainting::TextLine number;
        CardPainting::TextLine unit;
        CardPainting::TextLine was;
        double x = 0; // the left of its box
        double box = 0;
    };
    struct Readout {
        std::vector<ReadoutField> fields;
        double labelBaseline = 0;
        double baseline = 0;
        QColor numberColour;
        QColor unitColour;
    };
    static Readout layoutReadout(QSizeF size, const CardPainting::TextLine &label,
                                 const CountdownParts &parts, const CountdownParts *before, double roll);
    // The label line as the card shows it.
    CardPainting::TextLine label(QSizeF size) const;
    void observe(const CountdownParts &parts, const PaintContext &context) const;
    void paintSpray(QPainter &painter, QSizeF size, Date now) const;
    // The label and the row of numbers; numbers that differ from `before`
    // roll from it, `roll` of the way. Answers the label's baseline.
    static double paintReadout(QPainter &painter, QSizeF size, const CardPainting::TextLine &label,
                               const CountdownParts &parts, const CountdownParts *before, double roll,
                               bool withLabel = true);

    CountdownPayload m_countdown;
    QUuid m_id;
    // Arrival is watched from one redraw to the next.
    mutable std::optional<bool> m_lastArrived;
    mutable bool m_hasBurst = false;
    mutable std::optional<Date> m_sprayStart;
    mutable int m_burstCount = 0;
    mutable int m_hapticCount = 0;
};

} // namespace quillet
