/*
 * Works out how strips of tape hold a board item: where each strip sits, the style they share and
 * a seed for each strip's tear. All variation is drawn from the item's id with a different salt
 * per use, so nothing is stored here, and changing a salt moves the tapes of existing items.
 */
#include "item_mount.h"

#include "widgets/items/board_seed.h"

#include <cmath>

namespace quillet::ItemMount {

namespace {

// a ± b by the seed of `salt`.
double around(const QUuid &id, double a, double b, std::uint64_t salt)
{
    // Maps a unit value u onto the range: u = 0 gives a - b, and 0.5 gives a itself.
    return a + b * (2 * BoardSeed::unit(id, salt) - 1);
}

} // namespace

std::vector<TapePlacement> placements(const BoardItem &item)
{
    const QUuid &id = item.id;
    switch (item.kind()) {
    case ItemKind::photo:
        return {{QPointF(around(id, 0.5, 0.12, 113), 0), around(id, 0, 7, 114), 74}};
    case ItemKind::countdown:
        return {{QPointF(0, 0.5), around(id, 90, 8, 121), 52}, {QPointF(1, 0.5), around(id, 90, 8, 122), 52}};
    case ItemKind::timezones:
        return {{QPointF(0.01, 0.02), around(id, -42, 4, 115), 58},
                {QPointF(0.99, 0.02), around(id, 42, 4, 116), 58}};
    case ItemKind::calendar:
        return {{QPointF(around(id, 0.5, 0.08, 117), 0), around(id, 0, 5, 118), 66}};
    case ItemKind::pomodoro:
        return {{QPointF(around(id, 0.5, 0.1, 119), 0), around(id, 0, 6, 120), 64}};
    case ItemKind::note:
    case ItemKind::nowPlayingSlot:
    case ItemKind::location:
    case ItemKind::sticker:
    case ItemKind::doodle:
    case ItemKind::carousel:
        break;
    }
    return {};
}

QString style(const QUuid &id)
{
    static const QString styles[] = {QStringLiteral("pin1"), QStringLiteral("pin2"), QStringLiteral("pin3")};
    // 0.7 gives trunc(2.1) = 2; the remainder keeps the index inside the array even if unit
    // returned 1.
    const int index = int(std::trunc(BoardSeed::unit(id, 123) * 3)) % 3;
    return styles[index];
}

std::uint64_t tapeSeed(const QUuid &id, int index)
{
    const auto base = std::uint64_t(std::trunc(BoardSeed::unit(id, 124) * 100000));
    return base + (std::uint64_t(index) + 1) * 40503U;
}

} // namespace quillet::ItemMount
