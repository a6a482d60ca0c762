/*
 * Builds notes, block cards and boards with fixed positions and stacking for tests, passing
 * creation and update times through the wire's truncation to milliseconds, so a caller names only
 * what its test depends on.
 */
#pragma once

#include "core/model/board.h"
#include "core/model/wire.h"

#include <QUuid>

#include <optional>

namespace quillet::test {

// Unlike the creation time, expiresAt is stored as given: a test comparing it after a trip through
// JSON truncates it first. The default id is made afresh on each call, so two notes never stand
// for one item unless the caller passes the id.
inline BoardItem noteItem(Date at, std::optional<Date> expiresAt = std::nullopt,
                          QUuid id = QUuid::createUuid(), PartnerID author = PartnerID::a,
                          const QString &text = QStringLiteral("hello"))
{
    BoardItem item;
    item.id = id;
    item.center = {400, 300};
    item.z = 5;
    item.author = author;
    item.createdAt = Wire::truncatedToMilliseconds(at);
    item.updatedAt = item.createdAt;
    item.payload = NotePayload{PMNode::doc({PMNode::paragraph({PMNode::textNode(text)})}),
                               QStringLiteral("blush"), QStringLiteral("pin1"), expiresAt};
    return item;
}

inline BoardItem blockCardItem(Date at, PomodoroPayload payload = {}, QUuid id = QUuid::createUuid())
{
    BoardItem item;
    item.id = id;
    item.center = {800, 500};
    item.z = 3;
    item.createdAt = Wire::truncatedToMilliseconds(at);
    item.updatedAt = item.createdAt;
    item.payload = payload;
    return item;
}

inline Board boardWith(std::vector<BoardItem> items, Date at, BackgroundID background = BackgroundID::sage)
{
    Board board;
    board.background = background;
    board.updatedAt = Wire::truncatedToMilliseconds(at);
    board.items = std::move(items);
    return board;
}

} // namespace quillet::test
