#pragma once

#include "calendar_payload.h"
#include "carousel_payload.h"
#include "countdown_payload.h"
#include "doodle_payload.h"
#include "item_kind.h"
#include "location_payload.h"
#include "note_payload.h"
#include "now_playing_slot_payload.h"
#include "photo_payload.h"
#include "pomodoro_payload.h"
#include "sticker_payload.h"
#include "timezones_payload.h"
#include "wire_value.h"
#include "wire_writer.h"

#include <QJsonObject>
#include <QUuid>

#include <variant>
#include <vector>

namespace quillet {

// What an item is: one case per item kind, in ItemKind's order, so the
// variant's index is the kind. The JSON is the record's own object; the kind
// travels beside it in the item's "kind".
struct Payload {
    using Storage = std::variant<NotePayload, PhotoPayload, CountdownPayload, NowPlayingSlotPayload,
                                 LocationPayload, TimezonesPayload, CalendarPayload, PomodoroPayload,
                                 StickerPayload, DoodlePayload, CarouselPayload>;

    Storage value;

    Payload() = default;
    template <class Record>
    requires std::is_constructible_v<Storage, Record &&> Payload(Record &&record)
        : value(std::forward<Record>(record))
    {
    }

    ItemKind kind() const { return static_cast<ItemKind>(value.index()); }

    // The record when the payload is of that case, null otherwise.
    const NotePayload *note() const { return std::get_if<NotePayload>(&value); }
    const PhotoPayload *photo() const { return std::get_if<PhotoPayload>(&value); }
    const CountdownPayload *countdown() const { return std::get_if<CountdownPayload>(&value); }
    const NowPlayingSlotPayload *nowPlayingSlot() const { return std::get_if<NowPlayingSlotPayload>(&value); }
    const LocationPayload *location() const { return std::get_if<LocationPayload>(&value); }
    const TimezonesPayload *timezones() const { return std::get_if<TimezonesPayload>(&value); }
    const CalendarPayload *calendar() const { return std::get_if<CalendarPayload>(&value); }
    const PomodoroPayload *pomodoro() const { return std::get_if<PomodoroPayload>(&value); }
    const StickerPayload *sticker() const { return std::get_if<StickerPayload>(&value); }
    const DoodlePayload *doodle() const { return std::get_if<DoodlePayload>(&value); }
    const CarouselPayload *carousel() const { return std::get_if<CarouselPayload>(&value); }
    NotePayload *note() { return std::get_if<NotePayload>(&value); }
    PhotoPayload *photo() { return std::get_if<PhotoPayload>(&value); }
    CountdownPayload *countdown() { return std::get_if<CountdownPayload>(&value); }
    NowPlayingSlotPayload *nowPlayingSlot() { return std::get_if<NowPlayingSlotPayload>(&value); }
    LocationPayload *location() { return std::get_if<LocationPayload>(&value); }
    TimezonesPayload *timezones() { return std::get_if<TimezonesPayload>(&value); }
    CalendarPayload *calendar() { return std::get_if<CalendarPayload>(&value); }
    PomodoroPayload *pomodoro() { return std::get_if<PomodoroPayload>(&value); }
    StickerPayload *sticker() { return std::get_if<StickerPayload>(&value); }
    DoodlePayload *doodle() { return std::get_if<DoodlePayload>(&value); }
    CarouselPayload *carousel() { return std::get_if<CarouselPayload>(&value); }

    // The pictures the payload needs: a photo's or sticker's one, a carousel's
    // in order; none for every other kind.
    std::vector<QUuid> mediaIds() const;

    QJsonObject toJson() const;
    // The same wire form written straight into bytes.
    void write(WireWriter &out) const;
    // Reads the value under an item's "payload" as the given kind. A calendar
    // reads nothing; every other kind needs an object.
    static Payload fromJson(const WireValue &json, ItemKind kind);

    // Same case and equal records; different cases are never equal.
    friend bool operator==(const Payload &, const Payload &) = default;
};

size_t qHash(const Payload &payload, size_t seed);

} // namespace quillet
