/*
 * Passes each operation on a payload to the record type it holds. toJson, write and qHash go
 * through std::visit, so a new alternative must offer all three or this will not compile. Reading
 * cannot work that way: the records do not name their own type, so fromJson has to be told the
 * kind by its caller.
 */
#include "payload.h"

#include "value_hash.h"

namespace quillet {

// Alternatives must stand in ItemKind order. These checks cover the count and the places of
// calendar (6) and carousel (10); the order of the others has to be kept by hand.
static_assert(std::variant_size_v<Payload::Storage> == WireEnumTraits<ItemKind>::rawValues.size());
static_assert(
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(ItemKind::calendar), Payload::Storage>,
                   CalendarPayload>);
static_assert(
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(ItemKind::carousel), Payload::Storage>,
                   CarouselPayload>);

std::vector<QUuid> Payload::mediaIds() const
{
    if (const PhotoPayload *p = photo())
        return {p->mediaId};
    if (const StickerPayload *s = sticker())
        return {s->mediaId};
    std::vector<QUuid> ids;
    // Ids come in photo order, repeats included. Kinds without media skip this and return an empty
    // list.
    if (const CarouselPayload *c = carousel()) {
        ids.reserve(c->photos.size());
        for (const CarouselPayload::Photo &photo : c->photos)
            ids.push_back(photo.mediaId);
    }
    return ids;
}

QJsonObject Payload::toJson() const
{
    return std::visit([](const auto &record) { return record.toJson(); }, value);
}

Payload Payload::fromJson(const WireValue &json, ItemKind kind)
{
    switch (kind) {
    case ItemKind::note:
        return NotePayload::fromJson(json);
    case ItemKind::photo:
        return PhotoPayload::fromJson(json);
    case ItemKind::countdown:
        return CountdownPayload::fromJson(json);
    case ItemKind::nowPlayingSlot:
        return NowPlayingSlotPayload::fromJson(json);
    case ItemKind::location:
        return LocationPayload::fromJson(json);
    case ItemKind::timezones:
        return TimezonesPayload::fromJson(json);
    case ItemKind::calendar:
        // Nothing is read from json here, so whatever it holds is accepted.
        return CalendarPayload{};
    case ItemKind::pomodoro:
        return PomodoroPayload::fromJson(json);
    case ItemKind::sticker:
        return StickerPayload::fromJson(json);
    case ItemKind::doodle:
        return DoodlePayload::fromJson(json);
    case ItemKind::carousel:
        return CarouselPayload::fromJson(json);
    }
    // Reached only when kind holds a number that matches no enumerator, since each one returns
    // above.
    json.fail(WireDecodingError::Kind::dataCorrupted, QStringLiteral("Unknown item kind"));
}

size_t qHash(const Payload &payload, size_t seed)
{
    // A location and a now-playing record can both hold just the same slot; mixing in the index
    // makes the type count too.
    const size_t h = ValueHash::combine(seed, payload.value.index());
    return std::visit([h](const auto &record) { return qHash(record, h); }, payload.value);
}

void Payload::write(WireWriter &out) const
{
    std::visit([&out](const auto &record) { record.write(out); }, value);
}

} // namespace quillet
