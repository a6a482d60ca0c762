/*
 * Carries a doodle's size, strokes and optional host item to and from the wire, and hashes them.
 * Each stroke is handed to InkStroke, whose exceptions pass through, so one stroke without points
 * keeps the whole doodle from being written. When `on` is empty its key is left out, not written
 * as null.
 */
#include "doodle_payload.h"

#include "value_hash.h"
#include "wire.h"

#include <QJsonArray>

namespace quillet {

QJsonObject DoodlePayload::toJson() const
{
    QJsonArray strokeArray;
    for (const InkStroke &stroke : strokes)
        strokeArray.append(stroke.toJson());
    QJsonObject object;
    object.insert(QLatin1StringView("w"), Wire::number(width));
    object.insert(QLatin1StringView("h"), Wire::number(height));
    object.insert(QLatin1StringView("strokes"), strokeArray);
    if (on)
        object.insert(QLatin1StringView("on"), Wire::uuid(*on));
    return object;
}

DoodlePayload DoodlePayload::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    DoodlePayload doodle;
    doodle.width = object.number(QLatin1StringView("w"));
    doodle.height = object.number(QLatin1StringView("h"));
    for (const WireValue &stroke : object.array(QLatin1StringView("strokes")))
        doodle.strokes.push_back(InkStroke::fromJson(stroke));
    doodle.on = object.optionalUuid(QLatin1StringView("on"));
    return doodle;
}

size_t qHash(const DoodlePayload &doodle, size_t seed)
{
    size_t h = ValueHash::ofDouble(doodle.height, ValueHash::ofDouble(doodle.width, seed));
    // The count goes in before the strokes, so the hash also depends on the length of the list.
    h = ValueHash::combine(h, doodle.strokes.size());
    for (const InkStroke &stroke : doodle.strokes)
        h = qHash(stroke, h);
    return ValueHash::ofOptional(
        doodle.on, [](const QUuid &id) { return ::qHash(id, 0); }, h);
}

void DoodlePayload::write(WireWriter &out) const
{
    // Keys go out alphabetically (h, on, strokes, w) to match QJsonObject's order, which is why
    // `on` is tested in the middle.
    out.beginObject();
    out.key("h");
    out.number(height);
    if (on) {
        out.key("on");
        out.uuid(*on);
    }
    out.key("strokes");
    out.beginArray();
    for (const InkStroke &stroke : strokes)
        stroke.write(out);
    out.endArray();
    out.key("w");
    out.number(width);
    out.endObject();
}

} // namespace quillet
