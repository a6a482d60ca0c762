#pragma once

#include "core/model/wire_value.h"
#include "core/support/date.h"
#include "here_precision.h"
#include "weather.h"

#include <QJsonObject>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace quillet {

// Where one person is, as much as they choose to share: a coarsened position,
// a short label, the place's zone, when they arrived and when it was sampled,
// and the weather there.
struct Here {
    static constexpr qsizetype maxLabelLength = 40; // user-perceived characters
    static constexpr double quietAfter = 600;       // seconds
    static constexpr double togetherWithin = 1500;  // metres

    double lat = 0;
    double lon = 0;
    QString label;
    std::optional<QString> city;
    QString tz; // IANA zone name
    HerePrecision precision = HerePrecision::neighbourhood;
    Date since;
    Date sampledAt;
    std::optional<Weather> weather;

    // lat and lon rounded by the record's precision, the label clamped.
    Here coarsened() const;
    // Same position, label, zone, precision and arrival; city, sampling time and
    // weather do not count.
    bool isSameSpot(const Here &other) const;
    // Great-circle (haversine) distance in metres.
    double distance(const Here &other) const;
    bool isTogether(const Here &other) const { return distance(other) <= togetherWithin; }
    // Less than quietAfter seconds, strictly, since sampledAt; a sample from
    // after `at` counts as fresh.
    bool isFresh(Date at) const { return at.secondsSince(sampledAt) < quietAfter; }
    // Seconds since arriving, never below 0.
    double dwell(Date at) const;
    // The zone named by tz, or the computer's current zone when there is none.
    QTimeZone timeZone() const;

    // A label as it may be shown: trimmed, "somewhere" when nothing is left,
    // otherwise at most the first 40 user-perceived characters.
    static QString clampLabel(const QString &label);

    QJsonObject toJson() const;
    // Takes the values as they come: no coarsening, no clamping.
    static Here fromJson(const WireValue &json);

    friend bool operator==(const Here &lhs, const Here &rhs);
};

size_t qHash(const Here &here, size_t seed = 0);

} // namespace quillet
