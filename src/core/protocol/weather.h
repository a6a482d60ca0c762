#pragma once

#include "core/model/temperature_unit.h"
#include "core/model/wire_value.h"
#include "core/support/date.h"
#include "sky.h"

#include <QJsonObject>

#include <optional>

namespace quillet {

// The weather at the place one person shares, as the weather relay answers it
// and as it rides inside that person's Here.
struct Weather {
    static constexpr double staleAfter = 10800; // seconds

    double tempC = 0;
    std::optional<double> feelsC;
    qint64 code = 0; // WMO weather interpretation code
    bool isDay = true;
    std::optional<double> hiC;
    std::optional<double> loC;
    std::optional<double> cloudLow; // percent
    std::optional<double> cloudMid;
    std::optional<double> cloudHigh;
    std::optional<double> visibilityM;
    std::optional<double> windDeg; // where the wind blows from
    std::optional<double> windKmh;
    Date sampledAt;

    Sky sky() const { return skyFor(code, isDay); }
    // More than staleAfter seconds, strictly, from sampledAt to `at`.
    bool isStale(Date at) const;
    double temperature(TemperatureUnit unit) const { return convert(tempC, unit); }
    static double convert(double celsius, TemperatureUnit unit);

    // Absent optional fields are left out; throws WireEncodingError for a
    // number that is not finite.
    QJsonObject toJson() const;
    static Weather fromJson(const WireValue &json);

    friend bool operator==(const Weather &, const Weather &) = default;
};

size_t qHash(const Weather &weather, size_t seed = 0);

} // namespace quillet
