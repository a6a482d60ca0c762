#pragma once

#include "core/model/partner_id.h"
#include "core/model/wire_value.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillet {

// The display names the room knows for the two slots. Every name that enters
// through the constructor, set() or JSON is normalised: trimmed, absent when
// nothing is left, and cut to 40 user-perceived characters. The fields can
// still be assigned directly, which does not normalise.
struct SlotNames {
    static constexpr qsizetype maxNameLength = 40;

    std::optional<QString> a;
    std::optional<QString> b;

    SlotNames() = default;
    SlotNames(std::optional<QString> nameA, std::optional<QString> nameB);

    std::optional<QString> operator[](PartnerID slot) const { return slot == PartnerID::a ? a : b; }
    // Stores `name` normalised; an absent or blank name clears the slot.
    void set(PartnerID slot, std::optional<QString> name);

    bool isEmpty() const { return !a && !b; }
    // Nothing when empty, otherwise the value itself: what the room messages write.
    std::optional<SlotNames> wireValue() const;

    static std::optional<QString> normalized(std::optional<QString> name);

    // Writes the fields as they are, leaving out absent ones.
    QJsonObject toJson() const;
    // Reads "a" and "b" (missing or null is absent) and normalises them.
    static SlotNames fromJson(const WireValue &json);

    friend bool operator==(const SlotNames &lhs, const SlotNames &rhs);
};

size_t qHash(const SlotNames &names, size_t seed = 0);

} // namespace quillet
