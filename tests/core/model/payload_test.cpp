/*
 * Checks the payload of a board item, which holds one of eleven kinds of content. The JSON of a
 * payload does not say its kind, so the caller passes it in and reading follows that choice. The
 * helpers place the JSON under "payload" as in an item, which also makes that key the start of
 * every error path. Absent values are treated differently from kind to kind: some are written as
 * null, others are left out.
 */
#include "core/model/payload.h"
#include "core/model/wire.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// The three ids differ in one digit of the first group, so a mix-up shows in a comparison.
const QUuid mediaA = QUuid::fromString(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
const QUuid mediaB = QUuid::fromString(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8"));
const QUuid mediaC = QUuid::fromString(QStringLiteral("6ba7b812-9dad-11d1-80b4-00c04fd430c8"));

// The value is passed on even when the key is absent, which leaves it to the kind whether that is
// an error: a calendar accepts it, a note does not.
Payload read(ItemKind kind, const QByteArray &json)
{
    // As the item reader does: the value under "payload", missing when absent.
    const WireObject item = Wire::parse(json).toObject();
    return Payload::fromJson(item.value(QLatin1StringView("payload")), kind);
}

QByteArray written(const Payload &payload)
{
    return Wire::serialize(payload.toJson());
}

// Goes through the bytes and back through the parser, so it covers the text form and not just the
// JSON tree.
Payload roundTrip(const Payload &payload, ItemKind kind)
{
    return read(kind, "{\"payload\":" + written(payload) + "}");
}

} // namespace

TEST(Payload, CalendarReadsWhateverStandsUnderPayload)
{
    // A calendar has no fields, so it looks at nothing and is written as an empty object whatever
    // it was read from. The "slot" key in the last row is dropped.
    for (const char *json : {R"({"payload":{}})", R"({"payload":[]})", R"({"payload":3})", R"({})",
                             R"({"payload":null})", R"({"payload":{"slot":"q"}})"}) {
        SCOPED_TRACE(json);
        const Payload payload = read(ItemKind::calendar, json);
        EXPECT_EQ(payload.kind(), ItemKind::calendar);
        EXPECT_EQ(written(payload), QByteArray("{}"));
    }
}

TEST(Payload, BlockCardWritesAbsentValuesAsNull)
{
    // This kind writes its absent values as null, so all five keys are always there. Reading is
    // more lenient and takes a missing key as absent too.
    const PomodoroPayload resting{25, PomodoroPhase::resting, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(written(resting),
              QByteArray(R"({"joinedAt":null,"minutes":25,"phase":"resting","startedAt":null,"startedBy":null})"));
    EXPECT_EQ(roundTrip(resting, ItemKind::pomodoro), Payload(resting));
    EXPECT_EQ(read(ItemKind::pomodoro, R"({"payload":{"minutes":25,"phase":"resting"}})"), Payload(resting));
    // The two times differ, so swapping startedAt and joinedAt would show in the bytes.
    const PomodoroPayload running{60, PomodoroPhase::coolDown, Wire::dateFromMilliseconds(1000), PartnerID::b,
                                  Wire::dateFromMilliseconds(2000)};
    EXPECT_EQ(written(running),
              QByteArray(R"({"joinedAt":2000,"minutes":60,"phase":"coolDown","startedAt":1000,"startedBy":"b"})"));
    EXPECT_EQ(roundTrip(running, ItemKind::pomodoro), Payload(running));
}

TEST(Payload, OptionalKeysAreLeftOutAndReadAsAbsentFromNull)
{
    // A note without an expiry leaves the key out. Absent and null read the same, and both mean
    // that the note is kept.
    const NotePayload kept{PMNode::emptyDoc(), "blush", "pin1", std::nullopt};
    EXPECT_FALSE(QJsonDocument(kept.toJson()).toJson().contains("expiresAt"));
    for (const char *json : {R"({"payload":{"pm":{"type":"doc"},"paper":"p","pin":"q"}})",
                             R"({"payload":{"pm":{"type":"doc"},"paper":"p","pin":"q","expiresAt":null}})"})
        EXPECT_TRUE(read(ItemKind::note, json).note()->isKept()) << json;

    // An empty caption is still written, because it is a value and not an absent one. The time and
    // the aspect are left out.
    const PhotoPayload bare{mediaA, "", std::nullopt, std::nullopt};
    EXPECT_EQ(written(bare), QByteArray(R"({"caption":"","mediaId":"6ba7b810-9dad-11d1-80b4-00c04fd430c8"})"));
    EXPECT_EQ(roundTrip(bare, ItemKind::photo), Payload(bare));
    const PhotoPayload full{mediaA, "by the sea/shore", Wire::dateFromMilliseconds(5), 1.5};
    EXPECT_EQ(roundTrip(full, ItemKind::photo), Payload(full));
}

TEST(Payload, EveryKindRoundTrips)
{
    // The order must match allCases<ItemKind>(), because the loop uses one index for both; a new
    // kind has to go in at the same position in both lists. The ink coordinates are multiples of a
    // quarter, so rounding leaves them alone: 3.25 is 13 quarters and -4.5 is -18.
    const Payload payloads[] = {
        NotePayload{PMNode::doc({PMNode::paragraph({PMNode::textNode("hi", std::vector{PMMark::italic()})})}),
                    "sage", "pin2", Wire::dateFromMilliseconds(1700000000000)},
        PhotoPayload{mediaA, "x", std::nullopt, 0.8},
        CountdownPayload{Wire::dateFromMilliseconds(-5), "until we meet again"},
        NowPlayingSlotPayload{PartnerID::b},
        LocationPayload{PartnerID::a},
        TimezonesPayload{TemperatureUnit::fahrenheit},
        CalendarPayload{},
        PomodoroPayload{},
        StickerPayload{mediaB, 0.5},
        DoodlePayload{120, 80, {InkStroke{"ink1", 4, {{1, 2}, {3.25, -4.5}}}}, mediaA},
        CarouselPayload{{{mediaA, std::nullopt, 1.25}, {mediaB, Wire::dateFromMilliseconds(9), std::nullopt}}},
    };
    for (std::size_t i = 0; i < std::size(payloads); ++i) {
        const Payload &payload = payloads[i];
        SCOPED_TRACE(toString(payload.kind()).toStdString());
        EXPECT_EQ(payload.kind(), allCases<ItemKind>()[i]);
        EXPECT_EQ(roundTrip(payload, payload.kind()), payload);
    }
}

TEST(Payload, ReadingFailures)
{
    // A payload that is absent, null or of the wrong type reports "payload" itself, and a fault
    // inside adds the key. Minutes must be whole, names must match in case, and an optional value
    // such as startedBy still fails when it is present but unknown.
    const struct {
        ItemKind kind;
        const char *json;
        const char *path;
    } cases[] = {
        {ItemKind::note, R"({})", "payload"},
        {ItemKind::note, R"({"payload":null})", "payload"},
        {ItemKind::note, R"({"payload":[]})", "payload"},
        {ItemKind::photo, R"({"payload":{"mediaId":"6ba7b810-9dad-11d1-80b4-00c04fd430c8"}})", "payload.caption"},
        {ItemKind::photo, R"({"payload":{"mediaId":"x","caption":""}})", "payload.mediaId"},
        {ItemKind::sticker, R"({"payload":{"mediaId":"6ba7b810-9dad-11d1-80b4-00c04fd430c8"}})", "payload.aspect"},
        {ItemKind::pomodoro, R"({"payload":{"minutes":25.5,"phase":"block"}})", "payload.minutes"},
        {ItemKind::pomodoro, R"({"payload":{"minutes":25,"phase":"Block"}})", "payload.phase"},
        {ItemKind::pomodoro, R"({"payload":{"minutes":25,"phase":"block","startedBy":"c"}})", "payload.startedBy"},
        {ItemKind::nowPlayingSlot, R"({"payload":{"slot":null}})", "payload.slot"},
        {ItemKind::timezones, R"({"payload":{"units":"celsius"}})", "payload.units"},
        {ItemKind::countdown, R"({"payload":{"targetDate":"2026-01-01","label":"x"}})", "payload.targetDate"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        try {
            read(c.kind, c.json);
            ADD_FAILURE() << "read";
        } catch (const WireDecodingError &error) {
            EXPECT_EQ(error.codingPath(), QString::fromLatin1(c.path));
        }
    }
}

TEST(Payload, AnObjectWithTheRightKeysReadsAsAnyKindThatFits)
{
    // Both kinds need only a slot, so the same JSON reads as either, and the kind passed in is all
    // that tells the results apart.
    const QByteArray slot = R"({"payload":{"slot":"b","extra":1}})";
    const Payload record = read(ItemKind::nowPlayingSlot, slot);
    const Payload window = read(ItemKind::location, slot);
    EXPECT_EQ(record.nowPlayingSlot()->slot, PartnerID::b);
    EXPECT_EQ(window.location()->slot, PartnerID::b);
    EXPECT_NE(record, window); // same record values, different cases
    EXPECT_EQ(written(record), QByteArray(R"({"slot":"b"})")); // unknown keys are not kept
    // The caption is no part of a sticker and is ignored, and the id may come in capitals.
    EXPECT_EQ(read(ItemKind::sticker, R"({"payload":{"mediaId":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","caption":"",)"
                                      R"("aspect":2}})")
                  .sticker()
                  ->aspect,
              2);
}

TEST(Payload, MediaIds)
{
    // Only media that a payload shows itself are listed. The doodle names mediaA as its target,
    // yet gives an empty list. A carousel keeps its own order, here C, A, B, without sorting.
    const struct {
        Payload payload;
        std::vector<QUuid> ids;
    } cases[] = {
        {NotePayload{PMNode::emptyDoc(), "", "", std::nullopt}, {}},
        {CountdownPayload{}, {}},
        {TimezonesPayload{}, {}},
        {CalendarPayload{}, {}},
        {PomodoroPayload{}, {}},
        {NowPlayingSlotPayload{}, {}},
        {LocationPayload{}, {}},
        {DoodlePayload{1, 1, {}, mediaA}, {}},
        {PhotoPayload{mediaA, "", std::nullopt, std::nullopt}, {mediaA}},
        {StickerPayload{mediaB, 1}, {mediaB}},
        {CarouselPayload{{{mediaC, std::nullopt, std::nullopt}, {mediaA, std::nullopt, 2}, {mediaB, Date{1}, std::nullopt}}},
         {mediaC, mediaA, mediaB}},
        {CarouselPayload{}, {}},
    };
    // The kind is printed on failure, as the rows have no other label.
    for (const auto &c : cases)
        EXPECT_EQ(c.payload.mediaIds(), c.ids) << toString(c.payload.kind()).toStdString();
}

TEST(NotePayload, ComesDownADayLaterAtAWholeMillisecond)
{
    NotePayload note{PMNode::emptyDoc(), "blush", "pin1", std::nullopt};
    // Adds 86400 seconds and then rounds: 1700086400.0004 has 0.4 milliseconds to spare and goes
    // down.
    note.comeDown(Date{1700000000.0004});
    ASSERT_TRUE(note.expiresAt.has_value());
    EXPECT_EQ(*note.expiresAt, Wire::dateFromMilliseconds(1700086400000));
    // The expiry is set anew from the given time, not added to the earlier one. The spare 0.6
    // milliseconds now rounds up, which gives ...001.
    note.comeDown(Date{1700000000.0006});
    EXPECT_EQ(*note.expiresAt, Wire::dateFromMilliseconds(1700086400001));
    EXPECT_FALSE(note.isKept());
    // Equality after the trip holds only because the expiry was already rounded to a whole
    // millisecond.
    EXPECT_EQ(roundTrip(note, ItemKind::note), Payload(note));
}

TEST(Payload, TextFieldsCompareCanonicallyAndHashAlike)
{
    // The same letter twice: once as the single code point U+00EA, once as a plain e followed by
    // the combining U+0302.
    const Payload composed = CountdownPayload{Date{1}, QStringLiteral("f\u00eate")};
    const Payload decomposed = CountdownPayload{Date{1}, QStringLiteral("fe\u0302te")};
    EXPECT_EQ(composed, decomposed);
    // Equal values must hash alike, so the hash cannot be taken from the raw characters.
    EXPECT_EQ(qHash(composed, 3), qHash(decomposed, 3));
    // The text itself is not normalized, so each form is written as it came in.
    EXPECT_NE(written(composed), written(decomposed));
}
