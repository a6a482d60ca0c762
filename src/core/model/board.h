#pragma once

#include "background_id.h"
#include "board_item.h"
#include "core/support/date.h"
#include "partner_id.h"
#include "wire_value.h"
#include "wire_writer.h"

#include <QHash>
#include <QJsonObject>
#include <QUuid>

#include <optional>
#include <vector>

namespace quillet {

// The whole shared board of a couple. Its JSON tolerates item kinds a later
// version may add: those items are dropped while the rest is read. Anything
// else wrong fails the whole board.
struct Board {
    BackgroundID background = BackgroundID::butter;
    std::optional<Date> threadTiedAt;
    Date updatedAt;
    // In stored order, which is not the drawing order.
    std::vector<BoardItem> items;
    // Deleted item ids with their deletion times. Kept in memory only: never
    // written or read, but part of equality.
    QHash<QUuid, Date> tombstones;

    // Drawing order, bottom first: by z, then by id (the ids' 16 bytes in
    // order, the same as their text ignoring case). Stable; works on a copy.
    std::vector<BoardItem> itemsByZ() const;
    // The first item in stored order with this id; null when there is none.
    // Valid until the board changes.
    const BoardItem *item(const QUuid &id) const;
    const BoardItem *nowPlayingSlot(PartnerID partner) const;
    const BoardItem *locationWindow(PartnerID partner) const;
    bool isThreadTied() const { return threadTiedAt.has_value(); }
    // The earliest note expiry; nothing when no item has one.
    std::optional<Date> nextExpiry() const;

    // Always written with "v" 1; "threadTiedAt" only when tied.
    QJsonObject toJson() const;
    // The same wire form written straight into bytes.
    void write(WireWriter &out) const;
    // "v" is never read.
    static Board fromJson(const WireValue &json);

    friend bool operator==(const Board &, const Board &) = default;
};

// Orders ids by their 16 bytes, which is also the order of their text.
bool uuidBytesLess(const QUuid &lhs, const QUuid &rhs);

size_t qHash(const Board &board, size_t seed);

} // namespace quillet
