/*
 * Reads, writes, compares and hashes one text mark, a type name with optional attributes. The type
 * stays a plain string, and kind only looks it up on demand, so a mark with an unknown type still
 * round-trips. The attribute work is handed to the helpers for PMAttrs.
 */
#include "pm_mark.h"

#include "value_hash.h"

namespace quillet {

PMMark PMMark::textColor(const QString &color)
{
    return PMMark{QStringLiteral("textColor"), PMAttrs{{QStringLiteral("color"), PMValue::string(color)}}};
}

std::optional<PMMark::Kind> PMMark::kind() const
{
    return fromString<Kind>(type);
}

std::optional<QString> PMMark::colorHex() const
{
    // Nothing comes back when the attributes are absent, when they lack "color", or when "color"
    // holds something other than a string.
    if (type != QLatin1StringView("textColor") || !attrs)
        return std::nullopt;
    const auto it = attrs->find(QStringLiteral("color"));
    if (it == attrs->end())
        return std::nullopt;
    return it->second.stringValue();
}

QJsonObject PMMark::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1StringView("type"), type);
    if (attrs)
        object.insert(QLatin1StringView("attrs"), writeAttrs(*attrs));
    return object;
}

PMMark PMMark::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    PMMark mark;
    mark.type = object.string(QLatin1StringView("type"));
    const WireValue attrs = object.value(QLatin1StringView("attrs"));
    // A present empty object gives an engaged empty map, which the writers put out again as {}.
    if (!attrs.isAbsent())
        mark.attrs = readAttrs(attrs);
    return mark;
}

bool operator==(const PMMark &lhs, const PMMark &rhs)
{
    // Absent and empty attributes are unequal. Matching presence here also makes it valid to
    // dereference rhs.attrs below.
    if (!UnicodeText::equal(lhs.type, rhs.type) || lhs.attrs.has_value() != rhs.attrs.has_value())
        return false;
    return !lhs.attrs || attrsEqual(*lhs.attrs, *rhs.attrs);
}

size_t qHash(const PMMark &mark, size_t seed)
{
    const size_t h = ValueHash::ofText(mark.type, seed);
    return ValueHash::ofOptional(
        mark.attrs, [](const PMAttrs &attrs) { return qHashAttrs(attrs, 0); }, h);
}

void PMMark::write(WireWriter &out) const
{
    out.beginObject();
    if (attrs) {
        out.key("attrs");
        writeAttrs(*attrs, out);
    }
    out.key("type");
    out.string(type);
    out.endObject();
}

} // namespace quillet
