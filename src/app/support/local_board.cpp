/*
 * Builds the starter board from fixed ids and positions, so that only the times passed in vary.
 * starter() makes two now-playing slots and a countdown through one helper that fills in the
 * common fields.
 */
#include "local_board.h"

#include "core/logic/board_logic.h"
#include "core/model/wire.h"

namespace quillet::LocalBoard {

// These ids identify the same items on every computer; changing one would make a different item of
// it.
const QUuid slotA = QUuid::fromString(QStringLiteral("5747434b-0000-4000-8000-000000000a01"));
const QUuid slotB = QUuid::fromString(QStringLiteral("5747434b-0000-4000-8000-000000000b01"));
const QUuid countdown = QUuid::fromString(QStringLiteral("5747434b-0000-4000-8000-0000000000cd"));

namespace {

BoardItem item(const QUuid &id, QPointF center, double rotation, qint64 z, PartnerID author, Date t,
               Payload payload)
{
    BoardItem made;
    made.id = id;
    made.center = center;
    made.rotationDegrees = rotation;
    made.scale = 1;
    made.z = z;
    made.author = author;
    made.createdAt = t;
    made.updatedAt = t;
    made.payload = std::move(payload);
    return made;
}

} // namespace

Board starter(Date now, std::optional<Date> target)
{
    const Date t = Wire::truncatedToMilliseconds(now);
    // Without a target this adds 14 * 24 * 3600 = 1,209,600 seconds to now.
    const Date ends = target.value_or(now.addingSeconds(defaultCountdownSeconds));

    Board board;
    board.background = BackgroundID::oat;
    board.updatedAt = t;
    // The slots sit evenly around the countdown's x: (210 + 1390) / 2 = 800. The countdown's tilt
    // is computed from its id.
    board.items = {
        item(slotA, {210, 250}, 0, 0, PartnerID::a, t, NowPlayingSlotPayload{PartnerID::a}),
        item(slotB, {1390, 250}, 0, 0, PartnerID::b, t, NowPlayingSlotPayload{PartnerID::b}),
        item(countdown, {800, 880}, BoardLogic::seededTilt(countdown), 1, PartnerID::a, t,
             CountdownPayload{ends, countdownLabel}),
    };
    return board;
}

} // namespace quillet::LocalBoard
