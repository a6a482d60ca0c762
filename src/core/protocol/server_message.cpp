/*
 * Converts room messages to and from JSON and hashes them. Writing starts from the variant: its
 * index selects the tag, and a visitor adds the keys of the case held. Reading goes the other way,
 * comparing the tag text and filling the matching struct before wrapping it in a ServerMessage.
 * The small helpers keep both directions in step on the optional "names" and "paired" keys and
 * give hashing one way to treat lists.
 */
#include "server_message.h"

#include "core/model/value_hash.h"
#include "core/model/wire.h"
#include "core/support/unicode_text.h"
#include "forward_compatible_op.h"
#include "message_coding.h"
#include "message_keys.h"

#include <QJsonArray>

namespace quillet {

using namespace MessageCoding;

namespace {

using M = ServerMessage;

// Indexed by the variant's index, so the order must be that of the alternatives in
// ServerMessage::value. The assertion below checks only the count: swapping "ops" and "ack" here
// would still compile and send each under the other's tag. fromJson spells the tags out itself, so
// a new case needs an entry here and a branch there.
constexpr const char *tags[] = {"welcome", "roster", "ops", "ack", "presence", "calendar", "thread", "error"};
static_assert(std::size(tags) == std::variant_size_v<decltype(M::value)>);

std::vector<PartnerID> bothSlots()
{
    return {PartnerID::a, PartnerID::b};
}

// "names" is written only when a name is present.
void insertNames(QJsonObject &json, const SlotNames &names)
{
    if (const auto value = names.wireValue())
        json.insert(MessageKeys::names, value->toJson());
}

// A missing or null "names" is the empty value, a missing or null "paired" both slotList.
SlotNames readNames(const WireObject &object)
{
    return readOptional<SlotNames>(object, MessageKeys::names).value_or(SlotNames());
}

std::vector<PartnerID> readPaired(const WireObject &object)
{
    // Only an absent value gets the default. A list that is present, even an empty one, goes to
    // readSlots and is not replaced by both slots.
    const WireValue value = object.value(MessageKeys::paired);
    return value.isAbsent() ? bothSlots() : readSlots(value);
}

size_t hashSlots(const std::vector<PartnerID> &slotList, size_t seed)
{
    // Slots are mixed in list order, as vector equality depends on order too. The length goes in
    // last to mark where the list ends, since two lists are hashed in a row for a welcome or
    // roster: online {a, b} with paired {} then feeds in a different sequence than online {a} with
    // paired {b}.
    for (PartnerID slot : slotList)
        seed = ValueHash::combine(seed, qHash(slot, 0));
    return ValueHash::combine(seed, slotList.size());
}

size_t hashOps(const std::vector<Op> &ops, size_t seed)
{
    for (const Op &op : ops)
        seed = ValueHash::combine(seed, qHash(op, 0));
    // The count closes the list in the same way as in hashSlots.
    return ValueHash::combine(seed, ops.size());
}

// Lets std::visit choose a lambda by the type of the case held, both for writing and for hashing.
// Adding a case to the variant stops both visitors from compiling until each has a lambda for it.
template <class... Fs> struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

} // namespace

// Written by hand because the message text compares through UnicodeText::equal, not QString's own
// ==. The defaulted equality of ServerMessage reaches this through the variant.
bool operator==(const ServerMessage::Error &lhs, const ServerMessage::Error &rhs)
{
    return lhs.code == rhs.code && UnicodeText::equal(lhs.message, rhs.message);
}

QString ServerMessage::type() const
{
    return QString::fromLatin1(tags[value.index()]);
}

QJsonObject ServerMessage::toJson() const
{
    // The envelope carries the tag, so the visitor adds only the keys that belong to the case.
    QJsonObject json = envelope(type());
    std::visit(
        Overloaded{
            [&](const Welcome &m) {
                json.insert(MessageKeys::partner, Wire::enumeration(m.partner));
                json.insert(MessageKeys::board, m.board.toJson());
                json.insert(MessageKeys::roster, slotsArray(m.roster));
                json.insert(MessageKeys::paired, slotsArray(m.paired));
                // Adds no key when both names are missing; readNames turns the missing key back
                // into empty names, so the round trip holds.
                insertNames(json, m.names);
            },
            [&](const Roster &m) {
                json.insert(MessageKeys::online, slotsArray(m.online));
                json.insert(MessageKeys::paired, slotsArray(m.paired));
                insertNames(json, m.names);
            },
            [&](const Ops &m) {
                json.insert(MessageKeys::batchId, Wire::uuid(m.batchId));
                json.insert(MessageKeys::author, Wire::enumeration(m.author));
                json.insert(MessageKeys::ops, opsArray(m.ops));
            },
            [&](const Ack &m) { json.insert(MessageKeys::batchId, Wire::uuid(m.batchId)); },
            [&](const Presence &m) {
                json.insert(MessageKeys::from, Wire::enumeration(m.from));
                json.insert(MessageKeys::nowPlaying, nullable(m.nowPlaying));
                json.insert(MessageKeys::here, nullable(m.here));
                json.insert(MessageKeys::activity, Wire::enumeration(m.activity));
            },
            [&](const Calendar &m) {
                json.insert(MessageKeys::slot, Wire::enumeration(m.slot));
                json.insert(MessageKeys::status, Wire::enumeration(m.status));
                json.insert(MessageKeys::day, nullable(m.day));
            },
            [&](const Thread &m) { json.insert(MessageKeys::threadTiedAt, Wire::date(m.threadTiedAt)); },
            [&](const Error &m) {
                json.insert(MessageKeys::code, m.code.rawValue());
                json.insert(MessageKeys::message, m.message);
            },
        },
        value);
    return json;
}

// Each branch fills a local struct and returns it only after all its reads are done, so a read
// that throws leaves no half-filled message behind. The fields read with readOptional may be
// missing or null, and "paired" falls back to both slots.
ServerMessage ServerMessage::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    const QString tag = tagOf(object);
    if (tag == u"welcome") {
        Welcome m;
        m.partner = object.enumeration<PartnerID>(MessageKeys::partner);
        m.board = object.decode<Board>(MessageKeys::board);
        m.roster = readSlots(object.value(MessageKeys::roster));
        m.paired = readPaired(object);
        m.names = readNames(object);
        return {std::move(m)};
    }
    if (tag == u"roster") {
        Roster m;
        m.online = readSlots(object.value(MessageKeys::online));
        m.paired = readPaired(object);
        m.names = readNames(object);
        return {std::move(m)};
    }
    if (tag == u"ops") {
        Ops m;
        m.batchId = object.uuid(MessageKeys::batchId);
        m.author = object.enumeration<PartnerID>(MessageKeys::author);
        // An element that yields no op is skipped and the others keep their order. The batch can
        // therefore hold fewer ops than were sent, or none, and is still returned with its batchId
        // and author.
        for (const WireValue &element : object.array(MessageKeys::ops)) {
            if (auto op = ForwardCompatibleOp::fromJson(element).op)
                m.ops.push_back(std::move(*op));
        }
        return {std::move(m)};
    }
    if (tag == u"ack")
        return {Ack{object.uuid(MessageKeys::batchId)}};
    if (tag == u"presence") {
        Presence m;
        m.from = object.enumeration<PartnerID>(MessageKeys::from);
        m.nowPlaying = readOptional<NowPlaying>(object, MessageKeys::nowPlaying);
        m.here = readOptional<Here>(object, MessageKeys::here);
        m.activity = object.enumeration<Activity>(MessageKeys::activity);
        return {std::move(m)};
    }
    if (tag == u"calendar") {
        Calendar m;
        m.slot = object.enumeration<PartnerID>(MessageKeys::slot);
        m.status = object.enumeration<CalendarStatus>(MessageKeys::status);
        m.day = readOptional<CalendarDay>(object, MessageKeys::day);
        return {std::move(m)};
    }
    if (tag == u"thread")
        return {Thread{object.date(MessageKeys::threadTiedAt)}};
    if (tag == u"error") {
        Error m;
        // An unfamiliar code is no failure here: fromRawValue keeps its text under other.
        m.code = ServerErrorCode::fromRawValue(object.string(MessageKeys::code));
        m.message = object.string(MessageKeys::message);
        return {std::move(m)};
    }
    // This call must not return, as there is no message to give back for an unknown tag.
    failUnknownTag(object, tag);
}

size_t qHash(const ServerMessage &message, size_t seed)
{
    // The case index goes in first, so cases with the same data, such as equal times or ids, still
    // start from different values. Fields added to a case should be mixed in below as well, or
    // messages differing only there will share a hash.
    const size_t h = ValueHash::combine(seed, message.value.index());
    // qHash is an overloaded name and cannot be passed as a function argument by itself; these
    // lambdas pick the overload for ofOptional.
    const auto ofNowPlaying = [](const NowPlaying &np) { return qHash(np); };
    const auto ofHere = [](const Here &here) { return qHash(here); };
    const auto ofDay = [](const CalendarDay &day) { return qHash(day); };
    return std::visit(
        Overloaded{
            [&](const M::Welcome &m) {
                size_t r = ValueHash::combine(h, qHash(m.partner, 0));
                r = ValueHash::combine(r, qHash(m.board, 0));
                r = hashSlots(m.roster, r);
                r = ValueHash::combine(r, qHash(m.names));
                return hashSlots(m.paired, r);
            },
            [&](const M::Roster &m) {
                size_t r = hashSlots(m.online, h);
                r = ValueHash::combine(r, qHash(m.names));
                return hashSlots(m.paired, r);
            },
            [&](const M::Ops &m) {
                size_t r = ValueHash::combine(h, ::qHash(m.batchId));
                r = ValueHash::combine(r, qHash(m.author, 0));
                return hashOps(m.ops, r);
            },
            [&](const M::Ack &m) { return ValueHash::combine(h, ::qHash(m.batchId)); },
            [&](const M::Presence &m) {
                size_t r = ValueHash::combine(h, qHash(m.from, 0));
                r = ValueHash::combine(r, ValueHash::ofOptional(m.nowPlaying, ofNowPlaying));
                r = ValueHash::combine(r, ValueHash::ofOptional(m.here, ofHere));
                return ValueHash::combine(r, qHash(m.activity, 0));
            },
            [&](const M::Calendar &m) {
                size_t r = ValueHash::combine(h, qHash(m.slot, 0));
                r = ValueHash::combine(r, qHash(m.status, 0));
                return ValueHash::combine(r, ValueHash::ofOptional(m.day, ofDay));
            },
            [&](const M::Thread &m) { return ValueHash::combine(h, ValueHash::ofDate(m.threadTiedAt)); },
            [&](const M::Error &m) {
                // The message is hashed with ofText, the counterpart of the UnicodeText::equal
                // used in Error's equality; equal errors must give equal hashes.
                return ValueHash::combine(ValueHash::combine(h, qHash(m.code)), ValueHash::ofText(m.message));
            },
        },
        message.value);
}

} // namespace quillet
