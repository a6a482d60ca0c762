/*
 * Turns a countdown into its wire object and back, and compares and hashes it. toJson and write
 * give the same two keys; write has to put them in alphabetical order itself, the order
 * QJsonObject keeps on its own.
 */
#include "countdown_payload.h"

#include "value_hash.h"
#include "wire.h"

namespace quillet {

QJsonObject CountdownPayload::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1StringView("targetDate"), Wire::date(targetDate));
    object.insert(QLatin1StringView("label"), label);
    return object;
}

CountdownPayload CountdownPayload::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    CountdownPayload countdown;
    countdown.targetDate = object.date(QLatin1StringView("targetDate"));
    countdown.label = object.string(QLatin1StringView("label"));
    return countdown;
}

bool operator==(const CountdownPayload &lhs, const CountdownPayload &rhs)
{
    return lhs.targetDate == rhs.targetDate && UnicodeText::equal(lhs.label, rhs.label);
}

// Equal countdowns must hash alike, so a change to how operator== treats the date or label has to
// be matched here.
size_t qHash(const CountdownPayload &countdown, size_t seed)
{
    return ValueHash::ofText(countdown.label, ValueHash::ofDate(countdown.targetDate, seed));
}

void CountdownPayload::write(WireWriter &out) const
{
    out.beginObject();
    out.key("label");
    out.string(label);
    out.key("targetDate");
    out.date(targetDate);
    out.endObject();
}

} // namespace quillet
