#pragma once

#include "wire_writer.h"

#include "pm_value.h"
#include "wire_enum.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillet {

// One mark on a text node of a note's document (bold, a text colour, ...).
// Unknown mark types and attributes are carried unchanged.
struct PMMark {
    enum class Kind { bold, italic, underline, strike, textColor };

    QString type;
    std::optional<PMAttrs> attrs;

    static PMMark bold() { return PMMark{QStringLiteral("bold"), std::nullopt}; }
    static PMMark italic() { return PMMark{QStringLiteral("italic"), std::nullopt}; }
    static PMMark underline() { return PMMark{QStringLiteral("underline"), std::nullopt}; }
    static PMMark strike() { return PMMark{QStringLiteral("strike"), std::nullopt}; }
    // The colour text is stored unchanged and unchecked.
    static PMMark textColor(const QString &color);

    // The known kind whose raw value equals `type` exactly.
    std::optional<Kind> kind() const;
    // The "color" text of a "textColor" mark; nothing for anything else.
    std::optional<QString> colorHex() const;

    QJsonObject toJson() const;
    // The same wire form written straight into bytes.
    void write(WireWriter &out) const;
    static PMMark fromJson(const WireValue &json);

    friend bool operator==(const PMMark &lhs, const PMMark &rhs);
};

template <> struct WireEnumTraits<PMMark::Kind> {
    static constexpr std::string_view typeName = "PMMark.Kind";
    static constexpr std::array<std::string_view, 5> rawValues{"bold", "italic", "underline", "strike",
                                                               "textColor"};
};

size_t qHash(const PMMark &mark, size_t seed);

} // namespace quillet
