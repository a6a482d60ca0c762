#pragma once

#include "item_face.h"

#include "core/model/doodle_payload.h"

#include <QPainterPath>

#include <map>
#include <optional>
#include <set>
#include <span>

namespace quillet {

// A reveal of arriving ink: strokes from `from` on draw themselves in order,
// eased in and out over `duration` seconds from `start`.
struct InkReveal {
    qsizetype from = 0;
    Date start;
    double duration = 0;

    bool operator==(const InkReveal &) const = default;
};

// The face of a doodle, on the glass or inside the item it was drawn on.
class DrawnInk : public ItemFace {
public:
    DrawnInk(DoodlePayload doodle, bool onGlass, std::set<qsizetype> hidden = {},
             std::optional<InkReveal> reveal = std::nullopt);

    // The reveal to start when arriving ink is first shown: from the first
    // stroke. None when the ink is not arriving or motion is reduced (it then
    // shows whole at once).
    static std::optional<InkReveal> revealOnShow(const DoodlePayload &doodle, bool isArriving,
                                                 bool reduceMotion, Date now);
    // The reveal to start when the number of strokes grew from `oldCount`
    // while arriving: from the first new stroke (earlier ones stay whole).
    static std::optional<InkReveal> revealOnChange(qsizetype oldCount, const DoodlePayload &doodle,
                                                   bool isArriving, bool reduceMotion, Date now);
    // A reveal from stroke `from`: its duration follows the length of the
    // strokes it reveals (plain lengths, not the drawing budget's).
    static InkReveal revealFrom(const DoodlePayload &doodle, qsizetype from, Date now);

    // How much of the revealed strokes shows at `now`: 0 … 1.
    double progress(const PaintContext &context) const;

    const DoodlePayload &doodle() const { return m_doodle; }

    void paint(QPainter &painter, QSizeF size, const PaintContext &context) const override;
    std::optional<Date> nextChange(const PaintContext &context) const override;

private:
    DoodlePayload m_doodle;
    bool m_onGlass;
    std::set<qsizetype> m_hidden;
    std::optional<InkReveal> m_reveal;
};

// The reveal state of the doodles a board shows, kept across the faces it
// makes: ink first shown while arriving reveals from its first stroke; more
// strokes arriving later reveal from the first new one; anything else keeps
// the reveal under way (or none).
class InkRevealTracker {
public:
    std::optional<InkReveal> update(const QUuid &id, const DoodlePayload &doodle, bool isArriving,
                                    bool reduceMotion, Date now);
    // Drops what is known of a doodle that left the board.
    void forget(const QUuid &id);
    // Keeps only the doodles in `live`.
    void retain(const std::set<QUuid> &live);

private:
    struct Seen {
        qsizetype count = 0;
        std::optional<InkReveal> reveal;
    };
    std::map<QUuid, Seen> m_seen;
};

// The shape within which a doodle takes the pointer: every stroke widened by
// `reach` on each side, joined with a small square of half-side `corner`
// around the origin (so an empty doodle can still be grabbed).
namespace InkHitShape {
QPainterPath path(std::span<const InkStroke> strokes, double reach, double corner);
} // namespace InkHitShape

} // namespace quillet
