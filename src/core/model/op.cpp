/*
 * Gives the three kinds of change one wire form and lets callers ask for the item and time without
 * knowing the kind. On the wire the string under "op" names the case and decides which other keys
 * are read. The methods probe the variant through accessors that return null for a case not held.
 * A new alternative needs its own branch in toJson, write, fromJson and qHash.
 */
#include "op.h"

#include "value_hash.h"
#include "wire.h"

namespace quillet {

std::optional<QUuid> Op::itemId() const
{
    if (const Upsert *upsert = asUpsert())
        return upsert->item.id;
    if (const Delete *deletion = asDelete())
        return deletion->itemId;
    return std::nullopt;
}

std::optional<Date> Op::timestamp() const
{
    if (const Upsert *upsert = asUpsert())
        return upsert->item.updatedAt;
    if (const Delete *deletion = asDelete())
        return deletion->deletedAt;
    return std::nullopt;
}

QJsonObject Op::toJson() const
{
    QJsonObject object;
    if (const Upsert *upsert = asUpsert()) {
        object.insert(QLatin1StringView("op"), QStringLiteral("upsert"));
        object.insert(QLatin1StringView("item"), upsert->item.toJson());
    } else if (const Delete *deletion = asDelete()) {
        object.insert(QLatin1StringView("op"), QStringLiteral("delete"));
        object.insert(QLatin1StringView("itemId"), Wire::uuid(deletion->itemId));
        object.insert(QLatin1StringView("deletedAt"), Wire::date(deletion->deletedAt));
    } else if (const SetBackground *background = asSetBackground()) {
        object.insert(QLatin1StringView("op"), QStringLiteral("setBackground"));
        object.insert(QLatin1StringView("background"), Wire::enumeration(background->background));
    }
    return object;
}

Op Op::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    // Kept as a WireValue so that an unknown name is reported against this value, not the whole
    // object.
    const WireValue tag = object.value(QLatin1StringView("op"));
    const QString op = tag.toString();
    // Matching is case sensitive, so "Upsert" is refused as unknown.
    if (op == QLatin1StringView("upsert"))
        return upsert(object.decode<BoardItem>(QLatin1StringView("item")));
    if (op == QLatin1StringView("delete")) {
        // Read in a statement of its own because C++ leaves the order of argument evaluation open;
        // this way itemId is always read before deletedAt.
        const QUuid id = object.uuid(QLatin1StringView("itemId"));
        return deleteItem(id, object.date(QLatin1StringView("deletedAt")));
    }
    if (op == QLatin1StringView("setBackground"))
        return setBackground(object.enumeration<BackgroundID>(QLatin1StringView("background")));
    tag.fail(WireDecodingError::Kind::dataCorrupted, QStringLiteral("Unknown operation: ") + op);
}

size_t qHash(const Op &op, size_t seed)
{
    // The index (0 upsert, 1 delete, 2 setBackground) goes in first, so the kind counts as well as
    // the content.
    const size_t h = ValueHash::combine(seed, op.value.index());
    if (const Op::Upsert *upsert = op.asUpsert())
        return qHash(upsert->item, h);
    if (const Op::Delete *deletion = op.asDelete())
        return ValueHash::ofDate(deletion->deletedAt, ::qHash(deletion->itemId, h));
    // The branches above have returned for the other two cases, so the pointer is used untested; a
    // fourth alternative must be handled before this line.
    return qHash(op.asSetBackground()->background, h);
}

void Op::write(WireWriter &out) const
{
    out.beginObject();
    // "op" sorts after the other keys in each branch, so it is written last and a reader meets the
    // contents before the name of the case.
    if (const Upsert *upsert = asUpsert()) {
        out.key("item");
        upsert->item.write(out);
        out.key("op");
        out.ascii("upsert");
    } else if (const Delete *deletion = asDelete()) {
        out.key("deletedAt");
        out.date(deletion->deletedAt);
        out.key("itemId");
        out.uuid(deletion->itemId);
        out.key("op");
        out.ascii("delete");
    } else if (const SetBackground *background = asSetBackground()) {
        out.key("background");
        out.enumeration(background->background);
        out.key("op");
        out.ascii("setBackground");
    }
    out.endObject();
}

} // namespace quillet
