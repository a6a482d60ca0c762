/*
 * Converts the block card to and from its wire form and hashes it. All five keys are written even
 * when their values are unset, with null standing for an unset one, in both the QJsonObject and
 * the streamed form. Equality is defaulted in the header and picks up a new field by itself, but
 * the writers, the reader and the hash must each be extended by hand.
 */
#include "pomodoro_payload.h"

#include "value_hash.h"
#include "wire.h"

namespace quillet {

namespace {

// Calls `write` only when there is a value. The explicit Null matters, since inserting an
// undefined QJsonValue into a QJsonObject would drop the key.
template <class T, class Write> QJsonValue orNull(const std::optional<T> &value, Write write)
{
    return value ? write(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

QJsonObject PomodoroPayload::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1StringView("minutes"), Wire::integer(minutes));
    object.insert(QLatin1StringView("phase"), Wire::enumeration(phase));
    object.insert(QLatin1StringView("startedAt"), orNull(startedAt, Wire::date));
    object.insert(QLatin1StringView("startedBy"), orNull(startedBy, Wire::enumeration<PartnerID>));
    object.insert(QLatin1StringView("joinedAt"), orNull(joinedAt, Wire::date));
    return object;
}

PomodoroPayload PomodoroPayload::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    PomodoroPayload payload;
    payload.minutes = object.integer(QLatin1StringView("minutes"));
    payload.phase = object.enumeration<PomodoroPhase>(QLatin1StringView("phase"));
    payload.startedAt = object.optionalDate(QLatin1StringView("startedAt"));
    payload.startedBy = object.optionalEnumeration<PartnerID>(QLatin1StringView("startedBy"));
    payload.joinedAt = object.optionalDate(QLatin1StringView("joinedAt"));
    return payload;
}

size_t qHash(const PomodoroPayload &payload, size_t seed)
{
    // The fields are chained in a fixed order, so the two dates play different parts in the
    // result.
    size_t h = ::qHash(payload.minutes, seed);
    h = qHash(payload.phase, h);
    h = ValueHash::ofOptional(
        payload.startedAt, [](Date d) { return ValueHash::ofDate(d); }, h);
    h = ValueHash::ofOptional(
        payload.startedBy, [](PartnerID p) { return qHash(p, 0); }, h);
    return ValueHash::ofOptional(
        payload.joinedAt, [](Date d) { return ValueHash::ofDate(d); }, h);
}

void PomodoroPayload::write(WireWriter &out) const
{
    out.beginObject();
    // Keys follow alphabetical order, as QJsonObject keeps them, so "joinedAt" leads although it
    // is declared last.
    out.key("joinedAt");
    joinedAt ? out.date(*joinedAt) : out.null();
    out.key("minutes");
    out.integer(minutes);
    out.key("phase");
    out.enumeration(phase);
    out.key("startedAt");
    startedAt ? out.date(*startedAt) : out.null();
    out.key("startedBy");
    startedBy ? out.enumeration(*startedBy) : out.null();
    out.endObject();
}

} // namespace quillet
