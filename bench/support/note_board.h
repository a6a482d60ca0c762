#pragma once

#include "core/model/board.h"
#include "core/model/board_constants.h"
#include "core/model/wire.h"

#include <QUuid>

// A board of `count` plain notes laid out in rows of ten, as a full board's
// benchmarks start from.
inline quillet::Board boardOfNotes(int count)
{
    using namespace quillet;
    Board board;
    for (int i = 0; i < count; ++i) {
        BoardItem item;
        item.id = QUuid::createUuid();
        item.center = {120.0 + (i % 10) * 150, 110.0 + (i / 10) * 160};
        item.z = i;
        item.createdAt = item.updatedAt = Wire::truncatedToMilliseconds(Date::now());
        item.payload = NotePayload{
            PMNode::doc({PMNode::paragraph({PMNode::textNode(QStringLiteral("note %1").arg(i))})}),
            QStringLiteral("butter"), QStringLiteral("pin1"), std::nullopt};
        board.items.push_back(item);
    }
    return board;
}
