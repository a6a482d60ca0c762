/*
 * Turns a sticker into JSON, reads it back and hashes it; toJson() and write() are two routes to
 * the same bytes, so a change to one must be made in the other.
 */
#include "sticker_payload.h"

#include "value_hash.h"
#include "wire.h"

namespace quillet {

QJsonObject StickerPayload::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1StringView("mediaId"), Wire::uuid(mediaId));
    object.insert(QLatin1StringView("aspect"), Wire::number(aspect));
    return object;
}

StickerPayload StickerPayload::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    StickerPayload sticker;
    sticker.mediaId = object.uuid(QLatin1StringView("mediaId"));
    sticker.aspect = object.number(QLatin1StringView("aspect"));
    return sticker;
}

size_t qHash(const StickerPayload &sticker, size_t seed)
{
    return ValueHash::ofDouble(sticker.aspect, ::qHash(sticker.mediaId, seed));
}

void StickerPayload::write(WireWriter &out) const
{
    out.beginObject();
    // QJsonObject iterates its keys in sorted order, so "aspect" has to come before "mediaId" here
    // to match the bytes made from toJson().
    out.key("aspect");
    out.number(aspect);
    out.key("mediaId");
    out.uuid(mediaId);
    out.endObject();
}

} // namespace quillet
