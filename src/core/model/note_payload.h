#pragma once

#include "core/support/date.h"
#include "pm_node.h"
#include "wire_value.h"
#include "wire_writer.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillet {

// A note: its rich text, paper colour and tape style (any text), and when it
// comes down by itself (absent: it stays until taken down).
struct NotePayload {
    PMNode pm;
    QString paper;
    QString pin;
    std::optional<Date> expiresAt;

    bool isKept() const { return !expiresAt.has_value(); }
    // Expires one day after `from`, stamped at a whole millisecond so the time
    // survives a trip through JSON. Throws WireEncodingError for a time with no
    // millisecond form.
    void comeDown(Date from);

    QJsonObject toJson() const;
    // The same wire form written straight into bytes.
    void write(WireWriter &out) const;
    static NotePayload fromJson(const WireValue &json);

    friend bool operator==(const NotePayload &lhs, const NotePayload &rhs);
};

size_t qHash(const NotePayload &note, size_t seed);

} // namespace quillet
