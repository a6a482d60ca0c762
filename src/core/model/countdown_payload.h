#pragma once

#include "core/support/date.h"
#include "wire_value.h"
#include "wire_writer.h"

#include <QJsonObject>
#include <QString>

namespace quillet {

// A countdown to a moment, with the words shown beside it.
struct CountdownPayload {
    Date targetDate;
    QString label;

    QJsonObject toJson() const;
    // The same wire form written straight into bytes.
    void write(WireWriter &out) const;
    static CountdownPayload fromJson(const WireValue &json);

    friend bool operator==(const CountdownPayload &lhs, const CountdownPayload &rhs);
};

size_t qHash(const CountdownPayload &countdown, size_t seed);

} // namespace quillet
