#pragma once

#include "core/model/wire_value.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace quillet {

// The person's own names for spots, by place key: the coordinates rounded to
// 3 decimals (halves away from zero) as "lat,lon", each in its shortest
// decimal form with at least one digit after the point ("51.501,-0.142",
// "10.0,20.0"). Stored as {"names": {key: name}}.
struct PlaceBook {
    QMap<QString, QString> names;

    static QString key(double lat, double lon);
    std::optional<QString> name(double lat, double lon) const;
    // Trims the name; a name left empty removes the spot's entry, otherwise it
    // is stored clamped to the label length, in its own letter case.
    void rename(double lat, double lon, const QString &name);

    QJsonObject toJson() const;
    static PlaceBook fromJson(const WireValue &json);

    friend bool operator==(const PlaceBook &, const PlaceBook &) = default;
};

} // namespace quillet
