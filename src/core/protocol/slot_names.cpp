/*
 * Holds the two partners' display names and reads, writes, compares and hashes them. The
 * constructor, set and fromJson all pass names through normalized, so a blank name becomes no name
 * on each of these paths.
 */
#include "slot_names.h"

#include "core/model/value_hash.h"
#include "core/support/unicode_text.h"

namespace quillet {

namespace {

bool equalName(const std::optional<QString> &lhs, const std::optional<QString> &rhs)
{
    // If either is missing, they are equal only when both are.
    if (!lhs || !rhs)
        return lhs.has_value() == rhs.has_value();
    return UnicodeText::equal(*lhs, *rhs);
}

size_t hashName(const std::optional<QString> &name, size_t seed)
{
    // The 0 or 1 keeps a missing name apart from a present one.
    if (!name)
        return ValueHash::combine(seed, 0);
    return ValueHash::combine(ValueHash::combine(seed, 1), ValueHash::ofText(*name));
}

} // namespace

SlotNames::SlotNames(std::optional<QString> nameA, std::optional<QString> nameB)
    : a(normalized(std::move(nameA))), b(normalized(std::move(nameB)))
{
}

std::optional<QString> SlotNames::normalized(std::optional<QString> name)
{
    if (!name)
        return std::nullopt;
    // Trimming comes before the cut, so leading spaces do not use up the allowed length.
    const QString trimmed = UnicodeText::trimmed(*name);
    if (trimmed.isEmpty())
        return std::nullopt;
    // Nothing is trimmed after the cut: a space the cut ends on stays.
    return UnicodeText::leadingCharacters(trimmed, maxNameLength);
}

void SlotNames::set(PartnerID slot, std::optional<QString> name)
{
    (slot == PartnerID::a ? a : b) = normalized(std::move(name));
}

std::optional<SlotNames> SlotNames::wireValue() const
{
    if (isEmpty())
        return std::nullopt;
    return *this;
}

QJsonObject SlotNames::toJson() const
{
    QJsonObject json;
    // A missing name leaves its key out instead of writing null.
    if (a)
        json.insert(QStringLiteral("a"), *a);
    if (b)
        json.insert(QStringLiteral("b"), *b);
    return json;
}

SlotNames SlotNames::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    // Going through the constructor applies the same trimming and cut to received names.
    return SlotNames(object.optionalString(QLatin1StringView("a")),
                     object.optionalString(QLatin1StringView("b")));
}

bool operator==(const SlotNames &lhs, const SlotNames &rhs)
{
    return equalName(lhs.a, rhs.a) && equalName(lhs.b, rhs.b);
}

size_t qHash(const SlotNames &names, size_t seed)
{
    // The hash of a seeds that of b, so swapped names feed in differently.
    return hashName(names.b, hashName(names.a, seed));
}

} // namespace quillet
