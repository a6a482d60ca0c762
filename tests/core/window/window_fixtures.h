/*
 * Supplies the frame measures and bare places that the layout and uniform tests share, so that
 * their worked numbers rest on the same input.
 */
#pragma once

#include "core/window/window_layout.h"

#include <optional>

namespace quillet::test {

// The cream casement's frame measures, the window the worked examples use.
inline WindowLayout::Measures creamMeasures()
{
    WindowLayout::Measures m;
    m.frameSide = 34;
    m.frameTop = 50;
    m.frameBottom = 52;
    m.stile = 26;
    m.topRail = 26;
    m.bottomRail = 36;
    m.meetingStile = 21;
    m.bar = 16;
    // A share of the glass height, not a length: on glass 833.8 high starting at 77.1, the bar
    // lands at 77.1 + 250.14 = 327.24.
    m.rows = {0.3};
    m.columns = 1;
    return m;
}

inline Here placeAt(double lat, double lon, std::optional<Weather> weather = std::nullopt)
{
    Here here;
    here.lat = lat;
    here.lon = lon;
    here.label = QStringLiteral("somewhere");
    here.weather = weather;
    return here;
}

} // namespace quillet::test
