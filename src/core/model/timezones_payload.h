#pragma once

#include "temperature_unit.h"
#include "wire_value.h"
#include "wire_writer.h"

#include <QJsonObject>

namespace quillet {

// The clocks card: only the unit its temperatures are shown in.
struct TimezonesPayload {
    TemperatureUnit units = TemperatureUnit::celsius;

    QJsonObject toJson() const;
    // The same wire form written straight into bytes.
    void write(WireWriter &out) const;
    static TimezonesPayload fromJson(const WireValue &json);

    friend bool operator==(const TimezonesPayload &, const TimezonesPayload &) = default;
};

size_t qHash(const TimezonesPayload &payload, size_t seed);

} // namespace quillet
