/*
 * Checks how room messages are turned into JSON and back, in both directions between client and
 * server. Small builders supply typed values or raw JSON, which the tests decode, encode again and
 * compare by value and by hash. Client messages are read strictly, while the server side forgives
 * a few things: a version it does not know, absent names or pairing, new error codes, and upserts
 * of unknown item kinds inside a relayed batch. Other malformed input must end in a
 * WireDecodingError. Stored fixture files go through the same round trip as the messages built
 * here.
 */
#include "core/model/wire.h"
#include "core/protocol/client_message.h"
#include "core/protocol/server_message.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

const QUuid batchId = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));
const QUuid itemId = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));

// QUILLET_TEST_DATA_DIR must be a string literal supplied by the build, as it is joined to the
// path at compile time. A file that cannot be opened is recorded with EXPECT_TRUE, because
// ASSERT_TRUE cannot be used in a function that returns a value. The empty bytes returned then
// fail to decode as well.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(QUILLET_TEST_DATA_DIR "/messages/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

ServerMessage readServer(const QByteArray &json)
{
    return Wire::decode<ServerMessage>(json);
}

ClientMessage readClient(const QByteArray &json)
{
    return Wire::decode<ClientMessage>(json);
}

// Parses the encoded bytes with Qt's own JSON parser instead of the project's decoder. Tests can
// then see which keys were really written, and a mistake shared by encoder and decoder cannot
// hide. The `auto` parameter lets client and server messages use the same helper.
QJsonObject written(const auto &message)
{
    return QJsonDocument::fromJson(Wire::encode(message)).object();
}

// One of the times ends in 123 milliseconds, so a round trip that cut times to whole seconds would
// make the items unequal.
BoardItem countdown()
{
    return BoardItem{itemId,
                     {10, 20},
                     1,
                     1,
                     3,
                     PartnerID::b,
                     Date{1},
                     Wire::dateFromMilliseconds(1767225600123),
                     CountdownPayload{Wire::dateFromMilliseconds(1768435200000), "until we meet again"}};
}

// An upsert whose item kind is `kind`, otherwise a well-formed countdown.
QByteArray upsertOfKind(const char *kind)
{
    // QJsonObject hands out nested objects as copies. The changed item therefore has to be
    // inserted back into `op`, or the old kind would be written.
    QJsonObject op = Op::upsert(countdown()).toJson();
    QJsonObject item = op.value(QStringLiteral("item")).toObject();
    item.insert(QStringLiteral("kind"), QString::fromLatin1(kind));
    op.insert(QStringLiteral("item"), item);
    return QJsonDocument(op).toJson(QJsonDocument::Compact);
}

// Joins raw bytes instead of typed operations, so a batch can hold entries that `Op` could not
// express, such as an unknown kind or a bare string. The id is the same text as `batchId` and the
// author is fixed to a. An empty list gives a valid empty batch.
QByteArray relayed(const QList<QByteArray> &ops)
{
    return R"({"type":"ops","batchId":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","author":"a","ops":[)" +
           ops.join(',') + "]}";
}

NowPlaying song()
{
    return NowPlaying{true,   61'000, Wire::dateFromMilliseconds(1767225600000), 180'000,
                      "Song", "Band", QUrl("https://art.example/1.jpg"),         MusicSource::spotify};
}

// Leaves one optional value empty between filled ones and uses a negative longitude, so the round
// trips cover a partly filled place as well as a missing one.
Here lisbon()
{
    Weather weather;
    weather.tempC = 18.5;
    weather.code = 2;
    weather.sampledAt = Wire::dateFromMilliseconds(1767225000000);
    return Here{38.72,
                -9.14,
                "Lisbon",
                std::nullopt,
                "Europe/Lisbon",
                HerePrecision::neighbourhood,
                Wire::dateFromMilliseconds(1767220000000),
                Wire::dateFromMilliseconds(1767225500000),
                weather};
}

} // namespace

// Absent music and place are written as explicit nulls. A missing key would give an undefined
// value, for which isNull() is false, so these checks tell the two apart. The size of 5 rules out
// further keys beside v, type, nowPlaying, here and activity.
TEST(ClientMessage, PresenceWithoutMusicOrPlaceWritesNulls)
{
    const QJsonObject json = written(ClientMessage::presence(std::nullopt, std::nullopt, Activity::idle));
    EXPECT_EQ(json.value(QStringLiteral("v")).toInteger(), 1);
    EXPECT_EQ(json.value(QStringLiteral("type")).toString(), QStringLiteral("presence"));
    EXPECT_TRUE(json.value(QStringLiteral("nowPlaying")).isNull());
    EXPECT_TRUE(json.value(QStringLiteral("here")).isNull());
    EXPECT_EQ(json.value(QStringLiteral("activity")).toString(), QStringLiteral("idle"));
    EXPECT_EQ(json.size(), 5);
}

// QUuid does not keep the case of the text it was read from, so the uppercase id here equals
// `batchId`. What is fixed is the written form: lowercase and without braces.
TEST(ClientMessage, BatchIdIsWrittenInLowercase)
{
    const QUuid upper = QUuid::fromString(QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B"));
    const QJsonObject json = written(ClientMessage::ops(upper, {Op::setBackground(BackgroundID::oat)}));
    EXPECT_EQ(json.value(QStringLiteral("batchId")).toString(),
              QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));
    EXPECT_EQ(json.value(QStringLiteral("ops")).toArray().size(), 1);
    EXPECT_EQ(ClientMessage::ops(upper, {}).type(), QStringLiteral("ops"));
}

TEST(ClientMessage, EveryCaseRoundTrips)
{
    const ClientMessage messages[] = {
        ClientMessage::ops(batchId, {Op::upsert(countdown()), Op::deleteItem(itemId, Date{5}),
                                     Op::setBackground(BackgroundID::sky)}),
        ClientMessage::ops(batchId, {}),
        ClientMessage::presence(song(), lisbon(), Activity::editing),
        ClientMessage::presence(std::nullopt, std::nullopt, Activity::idle),
    };
    // Equal messages must hash alike under the same seed, or a QSet or QHash would miss them. The
    // seed itself is arbitrary.
    for (const ClientMessage &message : messages) {
        const QByteArray json = Wire::encode(message);
        SCOPED_TRACE(json.toStdString());
        const ClientMessage back = readClient(json);
        EXPECT_EQ(back, message);
        EXPECT_EQ(qHash(back, 6), qHash(message, 6));
    }
    // Fixtures are compared as decoded values, not as bytes, since key order and spacing in a file
    // need not match what the encoder writes.
    for (const char *name : {"client_ops.json", "client_presence.json"}) {
        SCOPED_TRACE(name);
        const ClientMessage read = readClient(fixture(QString::fromLatin1(name)));
        EXPECT_EQ(readClient(Wire::encode(read)), read);
    }
}

TEST(ClientMessage, ReadingIsStrict)
{
    // Each entry breaks one rule: a type that belongs to the server, a type in the wrong case, no
    // type, a missing or unknown activity, a malformed id, or no list of operations. A place may
    // be absent, but one that is present must be complete, so {"lat":1} fails the message instead
    // of being read as no place.
    const QByteArray cases[] = {
        R"({"v":1,"type":"ack","batchId":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"})",
        R"({"v":1,"type":"Presence","activity":"idle"})",
        R"({"v":1,"activity":"idle"})",
        R"({"v":1,"type":"presence"})",
        R"({"v":1,"type":"presence","activity":"sleeping"})",
        R"({"v":1,"type":"presence","activity":"idle","here":{"lat":1}})",
        R"({"v":1,"type":"ops","batchId":"not-a-uuid","ops":[]})",
        R"({"v":1,"type":"ops","batchId":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"})",
        // No tolerant reading in this direction: an unknown kind fails.
        R"({"type":"ops","batchId":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","ops":[)" +
            upsertOfKind("sparkler") + "]}",
    };
    for (const QByteArray &json : cases) {
        SCOPED_TRACE(json.toStdString());
        EXPECT_THROW(readClient(json), WireDecodingError);
    }
}

// The version may be missing, newer, text or null without changing the result. Reading it strictly
// would make a client refuse messages it could still understand.
TEST(ServerMessage, VersionIsNeverRead)
{
    const ServerMessage expected = readServer(R"({"v":1,"type":"thread","threadTiedAt":1767225600123})");
    for (const char *json : {R"({"type":"thread","threadTiedAt":1767225600123})",
                             R"({"v":2,"type":"thread","threadTiedAt":1767225600123})",
                             R"({"v":"one","type":"thread","threadTiedAt":1767225600123})",
                             R"({"v":null,"type":"thread","threadTiedAt":1767225600123})"}) {
        SCOPED_TRACE(json);
        EXPECT_EQ(readServer(json), expected);
    }
}

TEST(ServerMessage, FramesThatAreNotMessagesFail)
{
    // The first entries are not JSON objects at all, so bare frames such as "hb" must be picked
    // out before decoding. The rest are objects with a wrong, missing or mistyped value. Names are
    // matched by exact case, times must be whole numbers, and an id in braces is refused although
    // QUuid::fromString would accept it. Optional parts such as nowPlaying or day may be left out,
    // but a partial one fails the message.
    const QByteArray cases[] = {
        "hb",
        "hb-ack",
        "",
        "{",
        "[]",
        "null",
        "42",
        R"("welcome")",
        R"({"type":"hello"})",
        R"({"type":"Welcome"})",
        R"({"type":7})",
        R"({"v":1})",
        R"({"type":"ack"})",
        R"({"type":"ack","batchId":"{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}"})",
        R"({"type":"thread","threadTiedAt":1.5})",
        R"({"type":"thread","threadTiedAt":null})",
        R"({"type":"error","code":"x"})",
        R"({"type":"error","code":5,"message":"m"})",
        R"({"type":"roster","online":["a","c"]})",
        R"({"type":"roster","online":"a"})",
        R"({"type":"roster","online":[],"paired":["A"]})",
        R"({"type":"roster","online":[],"names":{"a":1}})",
        R"({"type":"welcome","partner":"a","roster":[]})",
        R"({"type":"welcome","partner":"a","roster":[],"board":{"v":1,"background":"mint","updatedAt":0,"items":[]}})",
        R"({"type":"presence","activity":"idle"})",
        R"({"type":"presence","from":"b","activity":"idle","nowPlaying":{"title":"t"}})",
        R"({"type":"calendar","slot":"a","status":"broken"})",
        R"({"type":"calendar","slot":"a","status":"connected","day":{"date":"2026-01-15"}})",
    };
    for (const QByteArray &json : cases) {
        SCOPED_TRACE(json.toStdString());
        EXPECT_THROW(readServer(json), WireDecodingError);
    }
}

// A missing or null `paired` means both partners, while an empty list means nobody and must not be
// replaced by the default. Names are normalised on reading: " Bo " becomes "Bo", and a blank one
// counts as absent.
TEST(ServerMessage, WelcomeAndRosterDefaults)
{
    struct Case {
        const char *json;
        SlotNames names;
        std::vector<PartnerID> paired;
    };
    const char *board = R"("board":{"v":1,"background":"sage","updatedAt":0,"items":[]})";
    const std::vector<PartnerID> both{PartnerID::a, PartnerID::b};
    const Case cases[] = {
        {R"({"type":"roster","online":["b"]})", SlotNames(), both},
        {R"({"type":"roster","online":["b"],"names":null,"paired":null})", SlotNames(), both},
        {R"({"type":"roster","online":[],"paired":[]})", SlotNames(), {}},
        {R"({"type":"roster","online":[],"paired":["b"],"names":{"a":"  \t "}})",
         SlotNames(),
         {PartnerID::b}},
        {R"({"type":"roster","online":[],"names":{"b":" Bo "}})", SlotNames(std::nullopt, "Bo"), both},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const ServerMessage message = readServer(c.json);
        // `as` gives null when the message holds another case, so the test has to stop here before
        // the pointer is used.
        ASSERT_TRUE(message.as<ServerMessage::Roster>());
        EXPECT_EQ(message.as<ServerMessage::Roster>()->names, c.names);
        EXPECT_EQ(message.as<ServerMessage::Roster>()->paired, c.paired);
    }
    const ServerMessage welcome =
        readServer(QByteArray(R"({"type":"welcome","partner":"a","roster":["a"],)") + board + "}");
    ASSERT_TRUE(welcome.as<ServerMessage::Welcome>());
    EXPECT_TRUE(welcome.as<ServerMessage::Welcome>()->names.isEmpty());
    EXPECT_EQ(welcome.as<ServerMessage::Welcome>()->paired, both);
    // Welcome follows the same rule as Roster: an explicit empty list survives as empty.
    const ServerMessage unpaired = readServer(
        QByteArray(R"({"type":"welcome","partner":"a","roster":["a"],"paired":[],)") + board + "}");
    EXPECT_TRUE(unpaired.as<ServerMessage::Welcome>()->paired.empty());
}

TEST(ServerMessage, RelayedBatchDropsOnlyUpsertsOfUnknownKinds)
{
    const QByteArray first = Wire::encode(Op::setBackground(BackgroundID::blush));
    const QByteArray last = Wire::encode(Op::deleteItem(itemId, Date{5}));
    // The unknown upsert sits between two good operations, which shows that reading goes on after
    // the dropped one and that the order of the others is kept.
    const ServerMessage message = readServer(relayed({first, upsertOfKind("sparkler"), last}));
    const auto *ops = message.as<ServerMessage::Ops>();
    ASSERT_TRUE(ops);
    EXPECT_EQ(ops->ops,
              (std::vector<Op>{Op::setBackground(BackgroundID::blush), Op::deleteItem(itemId, Date{5})}));
    EXPECT_EQ(ops->author, PartnerID::a);

    // Only the kind is looked at: the rest of an unknown item may be anything.
    const ServerMessage odd = readServer(fixture(QStringLiteral("server_ops_unknown_kind.json")));
    // The fixture's surviving operations are counted, so dropping too many fails here just as
    // dropping too few does.
    EXPECT_EQ(odd.as<ServerMessage::Ops>()->ops.size(), 2U);
    // A kind compared exactly: "Countdown" is not countdown, so it is dropped.
    EXPECT_TRUE(readServer(relayed({upsertOfKind("Countdown")})).as<ServerMessage::Ops>()->ops.empty());
    // Every known kind is read, not dropped.
    EXPECT_EQ(readServer(relayed({upsertOfKind("countdown")})).as<ServerMessage::Ops>()->ops,
              std::vector<Op>{Op::upsert(countdown())});
}

// Dropping is reserved for an upsert whose kind is text but not known. Any other defect throws,
// even beside a good operation, so a caller does not get half a batch.
TEST(ServerMessage, RelayedBatchFailuresFailTheWholeMessage)
{
    // Starts from a valid countdown and takes away its payload. As the kind is known, the item has
    // to be read in full and is not passed over.
    QJsonObject incomplete = Op::upsert(countdown()).toJson();
    QJsonObject item = incomplete.value(QStringLiteral("item")).toObject();
    item.remove(QStringLiteral("payload"));
    incomplete.insert(QStringLiteral("item"), item);
    const QByteArray good = Wire::encode(Op::setBackground(BackgroundID::blush));
    // The operation name is checked before the kind: "Upsert" in capitals fails although its item
    // has an unknown kind that would otherwise be dropped. A missing or non-text kind is an error
    // too, not an unknown kind.
    const std::pair<const char *, QByteArray> cases[] = {
        {"unknown operation", R"({"op":"rotate","itemId":"0f8fad5b-d9cb-469f-a165-70867728950e"})"},
        {"operation in capitals", R"({"op":"Upsert","item":{"kind":"sparkler"}})"},
        {"known kind, missing key", QJsonDocument(incomplete).toJson(QJsonDocument::Compact)},
        {"item without kind", R"({"op":"upsert","item":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e"}})"},
        {"kind not text", R"({"op":"upsert","item":{"kind":3}})"},
        {"item not an object", R"({"op":"upsert","item":"note"})"},
        {"no item", R"({"op":"upsert"})"},
        {"no op", R"({"item":{"kind":"sparkler"}})"},
        {"op not text", R"({"op":1})"},
        {"element not an object", R"("upsert")"},
    };
    for (const auto &[what, bad] : cases) {
        SCOPED_TRACE(what);
        EXPECT_THROW(readServer(relayed({good, bad})), WireDecodingError);
    }
}

// A code the client does not know becomes `other` and keeps its text, so it can be shown or
// written back unchanged. "room_full" goes in and comes out the same.
TEST(ServerMessage, ErrorCodesNeverFailAndKeepTheirText)
{
    const ServerMessage unknown = readServer(R"({"type":"error","code":"room_full","message":"try later"})");
    const auto *error = unknown.as<ServerMessage::Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code.kind(), ServerErrorCode::Kind::other);
    EXPECT_EQ(error->code.rawValue(), QStringLiteral("room_full"));
    EXPECT_EQ(written(unknown).value(QStringLiteral("code")).toString(), QStringLiteral("room_full"));

    const ServerMessage bad = readServer(R"({"type":"error","code":"bad_message","message":"?"})");
    EXPECT_EQ(bad.as<ServerMessage::Error>()->code, ServerErrorCode::badMessage());
    EXPECT_EQ(bad, (ServerMessage{ServerMessage::Error{ServerErrorCode::badMessage(), "?"}}));

    // Matching is exact, so "Unauthorized" is `other`, and so is the empty text. The hash of a
    // code equals the hash of its raw text under the same seed.
    const std::pair<QString, ServerErrorCode::Kind> codes[] = {
        {"limit_exceeded", ServerErrorCode::Kind::limitExceeded},
        {"bad_message", ServerErrorCode::Kind::badMessage},
        {"unauthorized", ServerErrorCode::Kind::unauthorized},
        {"Unauthorized", ServerErrorCode::Kind::other},
        {"", ServerErrorCode::Kind::other},
    };
    for (const auto &[text, kind] : codes) {
        const ServerErrorCode code = ServerErrorCode::fromRawValue(text);
        EXPECT_EQ(code.kind(), kind);
        EXPECT_EQ(code.rawValue(), text);
        EXPECT_EQ(qHash(code, 3), qHash(text, 3));
    }
    // Both are `other`, so the raw text has to take part in equality.
    EXPECT_NE(ServerErrorCode::fromRawValue("x"), ServerErrorCode::fromRawValue("y"));
}

// A day left out on reading becomes nullopt, yet on writing it is an explicit null and not a
// missing key.
TEST(ServerMessage, CalendarWithoutDay)
{
    const ServerMessage message = readServer(R"({"type":"calendar","slot":"b","status":"notConnected"})");
    const auto *calendar = message.as<ServerMessage::Calendar>();
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->day, std::nullopt);
    EXPECT_EQ(calendar->status, CalendarStatus::notConnected);
    EXPECT_TRUE(written(message).value(QStringLiteral("day")).isNull());
}

TEST(ServerMessage, EveryCaseRoundTrips)
{
    // The board is copied out, because the decoded message is a temporary that ends with this
    // statement.
    const Board board =
        readServer(fixture(QStringLiteral("server_welcome.json"))).as<ServerMessage::Welcome>()->board;
    CalendarDay day{"2026-01-15",
                    "America/New_York",
                    {CalendarEvent{"tea", Date{1768489200}, Date{1768492800}, false}},
                    Date{1768530000}};
    // Covers each of the eight message types, several of them twice: once filled and once with
    // empty or absent parts. The second entry, a Welcome with nothing in it, is picked by its
    // index further down, so it must keep its place.
    const ServerMessage messages[] = {
        {ServerMessage::Welcome{PartnerID::b, board, {PartnerID::a}, SlotNames("Ana", "Bo"), {PartnerID::a}}},
        {ServerMessage::Welcome{PartnerID::a, Board(), {}, SlotNames(), {}}},
        {ServerMessage::Roster{{PartnerID::a, PartnerID::b}, SlotNames(std::nullopt, "Bo"), {PartnerID::b}}},
        {ServerMessage::Ops{
            batchId, PartnerID::b, {Op::upsert(countdown()), Op::deleteItem(itemId, Date{5})}}},
        {ServerMessage::Ops{batchId, PartnerID::a, {}}},
        {ServerMessage::Ack{batchId}},
        {ServerMessage::Presence{PartnerID::b, song(), lisbon(), Activity::editing}},
        {ServerMessage::Presence{PartnerID::a, std::nullopt, std::nullopt, Activity::idle}},
        {ServerMessage::Calendar{PartnerID::a, CalendarStatus::connected, day}},
        {ServerMessage::Calendar{PartnerID::b, CalendarStatus::failed, std::nullopt}},
        {ServerMessage::Thread{Wire::dateFromMilliseconds(1767225600123)}},
        {ServerMessage::Error{ServerErrorCode::limitExceeded(), "too many"}},
        {ServerMessage::Error{ServerErrorCode::fromRawValue("room_full"), "later"}},
    };
    QSet<QString> types;
    for (const ServerMessage &message : messages) {
        const QByteArray json = Wire::encode(message);
        SCOPED_TRACE(json.toStdString());
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        EXPECT_EQ(object.value(QStringLiteral("v")).toInteger(), 1);
        EXPECT_EQ(object.value(QStringLiteral("type")).toString(), message.type());
        types.insert(message.type());
        const ServerMessage back = readServer(json);
        EXPECT_EQ(back, message);
        EXPECT_EQ(qHash(back, 6), qHash(message, 6));
    }
    // The types are collected in a set, so two cases sharing one type text, or a type dropped from
    // the list above, would bring the count below 8.
    EXPECT_EQ(types.size(), 8);
    // Empty names are not written at all; arrays always are.
    const QJsonObject bare = written(messages[1]);
    EXPECT_FALSE(bare.contains(QStringLiteral("names")));
    EXPECT_TRUE(bare.value(QStringLiteral("paired")).toArray().isEmpty());
    // isArray() is false for a missing key, so this proves that the empty roster was written.
    EXPECT_TRUE(bare.value(QStringLiteral("roster")).isArray());
}

TEST(ServerMessage, EveryFixtureReadsAndRoundTrips)
{
    const QDir dir(QStringLiteral(QUILLET_TEST_DATA_DIR "/messages"));
    const QStringList names = dir.entryList({QStringLiteral("server_*.json")});
    // If the folder were missing or the pattern matched nothing, the loop would run zero times and
    // the test would pass without checking anything. The lower bound prevents that and still lets
    // fixtures be added.
    ASSERT_GE(names.size(), 12);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const ServerMessage message = readServer(fixture(name));
        // Compares with the message as first read, not with the file. A fixture whose unknown item
        // was dropped therefore still passes, as the drop happens before the first comparison.
        EXPECT_EQ(readServer(Wire::encode(message)), message);
    }
}

TEST(ServerMessage, DifferentCasesAndFieldsAreUnequal)
{
    const ServerMessage ack{ServerMessage::Ack{batchId}};
    EXPECT_NE(ack, (ServerMessage{ServerMessage::Ack{itemId}}));
    // Both hold the same batch id, so the case itself must count in the comparison.
    EXPECT_NE(ack, (ServerMessage{ServerMessage::Ops{batchId, PartnerID::a, {}}}));
    // The same word in two Unicode forms: é as one code point, and e followed by a combining
    // accent. They must compare equal, and so their hashes must match too.
    const ServerMessage composed{ServerMessage::Error{ServerErrorCode::badMessage(), "caf\u00e9"}};
    const ServerMessage decomposed{ServerMessage::Error{ServerErrorCode::badMessage(), "cafe\u0301"}};
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(qHash(composed, 1), qHash(decomposed, 1));
}
