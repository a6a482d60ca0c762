/*
 * Works out an item's footprint and expiry, and encodes, decodes, compares and hashes it. The
 * sizes build on one another: size gives the plain size by kind, scaledSize multiplies it by the
 * scale, and frame centres the result on the item's position. The kind is not a field of its own
 * but comes from the payload, so decoding has to read the kind before it can build the payload.
 * toJson and write must keep yielding the same keys.
 */
#include "board_item.h"

#include "board_constants.h"
#include "value_hash.h"
#include "wire.h"

namespace quillet {

QSizeF BoardItem::size(Date at) const
{
    switch (kind()) {
    // The kinds listed here take their size from their own payload; the rest have a fixed size in
    // BoardSpec. The payload pointers are used unchecked because kind() is read from that same
    // payload.
    case ItemKind::photo:
        return BoardSpec::printSize(payload.photo()->aspect);
    case ItemKind::sticker:
        return BoardSpec::stickerSize(payload.sticker()->aspect);
    case ItemKind::doodle:
        return payload.doodle()->size();
    case ItemKind::carousel:
        return size(*payload.carousel(), at);
    default:
        return BoardSpec::size(kind());
    }
}

QSizeF BoardItem::scaledSize(Date at) const
{
    const QSizeF unscaled = size(at);
    return QSizeF(unscaled.width() * scale, unscaled.height() * scale);
}

QRectF BoardItem::frame(Date at) const
{
    // A 280 × 280 note at scale 0.5 centred on (400, 300) gets a frame at (330, 230) measuring 140
    // × 140.
    const QSizeF scaled = scaledSize(at);
    return QRectF(center.x() - scaled.width() / 2, center.y() - scaled.height() / 2, scaled.width(),
                  scaled.height());
}

QSizeF BoardItem::size(const CarouselPayload &of, Date at) const
{
    const auto photo = of.showing(at, id);
    // A carousel without photos has nothing to measure and takes the default print, 290 × 362.
    if (!photo)
        return BoardSpec::printSize(std::nullopt);
    return BoardSpec::printSize(photo->aspect);
}

std::optional<Date> BoardItem::expiresAt() const
{
    if (const NotePayload *note = payload.note())
        return note->expiresAt;
    return std::nullopt;
}

bool BoardItem::hasExpired(Date at) const
{
    const auto expiry = expiresAt();
    // The expiry moment itself already counts as expired; an item without an expiry gives false.
    return expiry && *expiry <= at;
}

std::optional<QUuid> BoardItem::drawnOn() const
{
    if (const DoodlePayload *doodle = payload.doodle())
        return doodle->on;
    return std::nullopt;
}

QJsonObject BoardItem::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1StringView("id"), Wire::uuid(id));
    object.insert(QLatin1StringView("kind"), Wire::enumeration(kind()));
    object.insert(QLatin1StringView("center"), QJsonObject{{QStringLiteral("x"), Wire::number(center.x())},
                                                           {QStringLiteral("y"), Wire::number(center.y())}});
    object.insert(QLatin1StringView("rotationDegrees"), Wire::number(rotationDegrees));
    // Nothing is lost by leaving it out: only an exact 1 is dropped, and fromJson puts 1 back for
    // the missing key.
    if (scale != 1)
        object.insert(QLatin1StringView("scale"), Wire::number(scale));
    object.insert(QLatin1StringView("z"), Wire::integer(z));
    object.insert(QLatin1StringView("author"), Wire::enumeration(author));
    object.insert(QLatin1StringView("createdAt"), Wire::date(createdAt));
    object.insert(QLatin1StringView("updatedAt"), Wire::date(updatedAt));
    object.insert(QLatin1StringView("payload"), payload.toJson());
    return object;
}

BoardItem BoardItem::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    BoardItem item;
    item.id = object.uuid(QLatin1StringView("id"));
    const WireObject center = object.object(QLatin1StringView("center"));
    // Read into locals first, because C++ does not fix the order in which the arguments of a
    // QPointF(…, …) call are evaluated, and x has to be read before y.
    const double x = center.number(QLatin1StringView("x"));
    const double y = center.number(QLatin1StringView("y"));
    item.center = QPointF(x, y);
    item.rotationDegrees = object.number(QLatin1StringView("rotationDegrees"));
    item.scale = object.optionalNumber(QLatin1StringView("scale")).value_or(1.0);
    item.z = object.integer(QLatin1StringView("z"));
    item.author = object.enumeration<PartnerID>(QLatin1StringView("author"));
    item.createdAt = object.date(QLatin1StringView("createdAt"));
    item.updatedAt = object.date(QLatin1StringView("updatedAt"));
    const ItemKind kind = object.enumeration<ItemKind>(QLatin1StringView("kind"));
    item.payload = Payload::fromJson(object.value(QLatin1StringView("payload")), kind);
    return item;
}

bool operator==(const BoardItem &lhs, const BoardItem &rhs)
{
    // The doubles compare with ==, so an item whose rotation or scale is not-a-number differs even
    // from itself.
    return lhs.id == rhs.id && exactlyEqual(lhs.center, rhs.center) &&
           lhs.rotationDegrees == rhs.rotationDegrees && lhs.scale == rhs.scale && lhs.z == rhs.z &&
           lhs.author == rhs.author && lhs.createdAt == rhs.createdAt && lhs.updatedAt == rhs.updatedAt &&
           lhs.payload == rhs.payload;
}

size_t qHash(const BoardItem &item, size_t seed)
{
    // Each step takes the hash so far as its seed. A field added to operator== can be added here
    // too, but one that equality ignores must stay out.
    size_t h = ::qHash(item.id, seed);
    h = ValueHash::ofPoint(item.center, h);
    h = ValueHash::ofDouble(item.rotationDegrees, h);
    h = ValueHash::ofDouble(item.scale, h);
    h = ::qHash(item.z, h);
    h = qHash(item.author, h);
    h = ValueHash::ofDate(item.createdAt, h);
    h = ValueHash::ofDate(item.updatedAt, h);
    return qHash(item.payload, h);
}

void BoardItem::write(WireWriter &out) const
{
    // Keys are alphabetical at both levels, matching the order QJsonObject gives toJson's output.
    out.beginObject();
    out.key("author");
    out.enumeration(author);
    out.key("center");
    out.beginObject();
    out.key("x");
    out.number(center.x());
    out.key("y");
    out.number(center.y());
    out.endObject();
    out.key("createdAt");
    out.date(createdAt);
    out.key("id");
    out.uuid(id);
    out.key("kind");
    out.enumeration(kind());
    out.key("payload");
    payload.write(out);
    out.key("rotationDegrees");
    out.number(rotationDegrees);
    if (scale != 1) {
        out.key("scale");
        out.number(scale);
    }
    out.key("updatedAt");
    out.date(updatedAt);
    out.key("z");
    out.integer(z);
    out.endObject();
}

} // namespace quillet
