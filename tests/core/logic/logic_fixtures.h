/*
 * Builds model values in layers with fixed defaults, so a test spells out only what matters to it.
 * The note and doodle builders wrap a payload and pass it through item, and boardWith gathers the
 * results into a board. Ids made from small numbers and dates made from milliseconds keep every
 * run the same.
 */
#pragma once

#include "core/model/board.h"
#include "core/model/board_item.h"
#include "core/model/wire.h"

#include <QPointF>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// Small builders for boards and items shared by the logic tests.
namespace quillet::test {

// Pads n with zeros to twelve decimal digits, so 12 ends the id in 000000000012. Those digits are
// then read as hex, and for positive n the ids sort in the same order as their numbers.
inline QUuid idNumber(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline Date ms(qint64 milliseconds)
{
    return Wire::dateFromMilliseconds(milliseconds);
}

// Sets createdAt to the same moment as updatedAt, and leaves rotation and scale at the BoardItem
// defaults.
inline BoardItem item(const QUuid &id, Payload payload, Date updatedAt = ms(1000),
                      PartnerID author = PartnerID::a, QPointF center = {800, 500}, qint64 z = 0)
{
    BoardItem made;
    made.id = id;
    made.center = center;
    made.z = z;
    made.author = author;
    made.createdAt = updatedAt;
    made.updatedAt = updatedAt;
    made.payload = std::move(payload);
    return made;
}

inline NotePayload notePayload(std::optional<Date> expiresAt = std::nullopt)
{
    return NotePayload{PMNode::emptyDoc(), QStringLiteral("butter"), QStringLiteral("tape"), expiresAt};
}

inline BoardItem note(const QUuid &id, Date updatedAt = ms(1000), PartnerID author = PartnerID::a,
                      QPointF center = {800, 500}, qint64 z = 0)
{
    return item(id, notePayload(), updatedAt, author, center, z);
}

inline InkStroke stroke(std::vector<QPointF> points, double width = 6)
{
    return InkStroke{QStringLiteral("ink"), width, std::move(points)};
}

inline BoardItem doodle(const QUuid &id, std::vector<InkStroke> strokes,
                        std::optional<QUuid> on = std::nullopt, Date updatedAt = ms(1000),
                        PartnerID author = PartnerID::a, QSizeF size = {280, 280},
                        QPointF center = {800, 500}, qint64 z = 0)
{
    return item(id, DoodlePayload{size.width(), size.height(), std::move(strokes), on}, updatedAt, author,
                center, z);
}

// The default of 500 ms is earlier than the 1000 ms that the item builders use by default.
inline Board boardWith(std::vector<BoardItem> items, Date updatedAt = ms(500))
{
    Board board;
    board.updatedAt = updatedAt;
    board.items = std::move(items);
    return board;
}

// A board of `count` notes with ids 1…count.
inline Board fullBoard(int count = 60)
{
    std::vector<BoardItem> items;
    // z equals n, so drawing order follows id order, and x runs from 110 for note 1 to 700 for
    // note 60.
    for (int n = 1; n <= count; ++n)
        items.push_back(note(idNumber(n), ms(1000), PartnerID::a, {100.0 + n * 10, 200}, n));
    return boardWith(std::move(items));
}

} // namespace quillet::test
