#pragma once

#include "core/support/date.h"
#include "item_kind.h"
#include "partner_id.h"
#include "payload.h"
#include "wire_value.h"
#include "wire_writer.h"

#include <QJsonObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <optional>

namespace quillet {

// One thing on the board: where it stands, how it is turned, scaled and
// layered, who wrote this version and when, and what it is. Nothing is
// validated here; the board logic checks rotation, scale and encoded size when
// an operation is applied.
struct BoardItem {
    QUuid id;
    QPointF center;
    double rotationDegrees = 0;
    double scale = 1;
    qint64 z = 0;
    PartnerID author = PartnerID::a;
    Date createdAt;
    Date updatedAt;
    Payload payload;

    ItemKind kind() const { return payload.kind(); }

    // Width and height in canvas points, unturned and unscaled. A carousel's
    // follows the photo of the hour, hence the time: always given, so a view
    // paints with the time of its frame and never reads the clock itself.
    QSizeF size(Date at) const;
    QSizeF scaledSize(Date at) const;
    // The upright footprint centred on `center`, rotation left out.
    QRectF frame(Date at) const;
    // The size a carousel item shows at a time: the print size of the photo
    // of that hour, chosen with this item's id as seed.
    QSizeF size(const CarouselPayload &of, Date at) const;

    // A note's expiry; nothing for every other kind.
    std::optional<Date> expiresAt() const;
    // A note whose expiry is at or before `at`.
    bool hasExpired(Date at) const;
    // For a doodle, the item it is drawn on; nothing otherwise.
    std::optional<QUuid> drawnOn() const;

    // "scale" is left out when exactly 1.
    QJsonObject toJson() const;
    // The same wire form written straight into bytes.
    void write(WireWriter &out) const;
    // Reads the keys in a fixed order so the first bad one is the one
    // reported; a missing or null "scale" reads as 1.
    static BoardItem fromJson(const WireValue &json);

    // Field by field; the centre compares exactly (QPointF's own == is fuzzy).
    friend bool operator==(const BoardItem &lhs, const BoardItem &rhs);
};

size_t qHash(const BoardItem &item, size_t seed);

} // namespace quillet
