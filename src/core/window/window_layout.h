#pragma once

#include "city_view_key.h"
#include "core/model/partner_id.h"
#include "core/protocol/here.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>
#include <variant>
#include <vector>

namespace quillet {

// The places of the two people as the window reads them.
struct WindowPlaces {
    std::optional<Here> a;
    std::optional<Here> b;

    const std::optional<Here> &of(PartnerID slot) const { return slot == PartnerID::a ? a : b; }
};

// The casement window behind the board's glass for one size: two sashes, their
// glass and glazing bars, and the panes that show each person's view (or one
// shared view when the two are together, or a curtain for a person who shares
// no place).
struct WindowLayout {
    // The frame measures of a window design, in points at unit 1.
    struct Measures {
        double frameSide = 0;
        double frameTop = 0;
        double frameBottom = 0;
        double stile = 0;
        double topRail = 0;
        double bottomRail = 0;
        double meetingStile = 0;
        double bar = 0;
        std::vector<double> rows; // fractions of the glass height
        int columns = 1;          // panes across one glass
        friend bool operator==(const Measures &, const Measures &) = default;
    };

    struct View {
        Here here;
        CityViewKey key;
        PartnerID slot = PartnerID::a;
        friend bool operator==(const View &, const View &) = default;
    };
    struct Curtain {
        PartnerID slot = PartnerID::a;
        friend bool operator==(const Curtain &, const Curtain &) = default;
    };
    using Content = std::variant<View, Curtain>;

    enum class Edge { leading, trailing };

    struct Pane {
        QString id; // "a", "b" or "whole"
        QRectF rect;
        Content content;
        Edge captionEdge = Edge::leading;
        bool isWhole = false;
        friend bool operator==(const Pane &, const Pane &) = default;
    };

    // Frame measures scale with this: max(0.3, height / 1000).
    static double unitFor(double height);

    WindowLayout() = default;
    WindowLayout(QSizeF size, const WindowPlaces &places, const Measures &measures);

    std::vector<Pane> panes;
    Measures measures;
    QSizeF size;
    double unit = 1;
    std::array<QRectF, 2> sashes;
    std::array<QRectF, 2> glass;
    std::vector<double> rows;
    std::array<std::vector<double>, 2> columns;
    double bar = 0;
    double fastenerY = 0;

    friend bool operator==(const WindowLayout &, const WindowLayout &) = default;
};

// The light that comes through one pane.
struct RoomLight {
    std::array<float, 3> color{};
    float day = 0;

    struct Key {
        double altitude;
        std::array<double, 3> color;
    };
    // Sun altitude to light colour, from high to low.
    static const std::array<Key, 7> keys;

    // How far the room lamp is on (0 … 1): by the sun at my own place, or by the
    // local hour when my place is not known (`localHour` 0 … 23).
    static double lamp(const std::optional<Here> &myPlace, Date at, int localHour);
    // The light through a pane (or none), given the lamp level.
    static RoomLight through(const WindowLayout::Pane *pane, Date at, double lamp);
    // The lamp level for a sun altitude: off 2° above the horizon and higher,
    // fully on 10° below it and lower.
    static double lampLevel(double altitude);
    // How much daylight is outside at a sun altitude: 0 at −8° and lower, 1 at 6° and higher.
    static double daylight(double altitude);
    // The key table's colour for a sun altitude, before any cloud.
    static std::array<double, 3> colorForAltitude(double altitude);

    friend bool operator==(const RoomLight &, const RoomLight &) = default;
};

// The light of the whole window at one time.
struct WindowLight {
    RoomLight left;
    RoomLight right;
    double lamp = 0;

    WindowLight() = default;
    WindowLight(const WindowLayout &layout, const std::optional<Here> &myPlace, Date at, int localHour);

    friend bool operator==(const WindowLight &, const WindowLight &) = default;
};

} // namespace quillet
