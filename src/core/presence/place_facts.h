#pragma once

#include <QString>
#include <QTimeZone>

#include <optional>

namespace quillet {

// What reverse geocoding knows about a spot.
struct PlaceFacts {
    std::optional<QString> subLocality; // the neighbourhood or district
    std::optional<QString> locality;    // the town or city
    std::optional<QString> name;        // the place's own name; carried, read by no rule
    std::optional<QTimeZone> timeZone;

    friend bool operator==(const PlaceFacts &, const PlaceFacts &) = default;
};

} // namespace quillet
