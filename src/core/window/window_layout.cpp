/*
 * Lays out the casement window for one size and works out the light that falls through it. The
 * WindowLayout constructor works inward from the frame: scale, sashes, glass, bars, then panes
 * holding a view or a curtain. WindowLight reads the panes of a finished layout and has RoomLight
 * turn each into a colour and a daylight level. The lamp level is computed first, because a side
 * without a view takes its daylight from it.
 */
#include "window_layout.h"

#include "skylight.h"
#include "window_weather.h"

#include <algorithm>
#include <cmath>

namespace quillet {

namespace {

constexpr double sashGap = 1.1;
constexpr double seam = 0.8;

double smoothstep(double e)
{
    if (e <= 0)
        return 0;
    e = std::min(e, 1.0);
    return e * e * (3 - 2 * e);
}

QString slotId(PartnerID slot)
{
    return slot == PartnerID::a ? QStringLiteral("a") : QStringLiteral("b");
}

} // namespace

// The floor keeps the scale above zero for tiny or empty windows: a height of 250 gives 0.3, not
// 0.25.
double WindowLayout::unitFor(double height)
{
    return std::max(0.3, height / 1000);
}

WindowLayout::WindowLayout(QSizeF backdropSize, const WindowPlaces &places, const Measures &m)
    : measures(m), size(backdropSize)
{
    const double W = size.width();
    const double H = size.height();
    unit = unitFor(H);
    const double u = unit;
    const double gap = sashGap * u;
    const double halfSeam = seam / 2 * u;

    const double sashY = m.frameTop * u + gap;
    // Each sash takes half the width less half the seam, the frame side and one gap. With width
    // 1000, unit 1 and a frame side of 20 that is 500 − 0.4 − 20 − 1.1 = 478.5.
    const double sashWidth = W / 2 - halfSeam - m.frameSide * u - gap;
    const double sashHeight = H - m.frameBottom * u - m.frameTop * u - 2 * gap;
    sashes[0] = QRectF(m.frameSide * u + gap, sashY, sashWidth, sashHeight);
    sashes[1] = QRectF(W / 2 + halfSeam, sashY, sashWidth, sashHeight);

    const auto inset = [u](const QRectF &r, double left, double top, double right, double bottom) {
        return QRectF(r.x() + left * u, r.y() + top * u, r.width() - (left + right) * u,
                      r.height() - (top + bottom) * u);
    };
    // The sashes mirror each other: the meeting stile is on the right of the left sash and on the
    // left of the right one.
    glass[0] = inset(sashes[0], m.stile, m.topRail, m.meetingStile, m.bottomRail);
    glass[1] = inset(sashes[1], m.meetingStile, m.topRail, m.stile, m.bottomRail);

    // Both glasses have the same top and height, so one list of row positions serves both.
    for (double f : m.rows)
        rows.push_back(glass[0].y() + f * glass[0].height());
    // Only inner bars are listed: three columns on a glass 300 wide give bars 100 and 200 from its
    // left edge.
    if (m.columns > 1) {
        for (int side = 0; side < 2; ++side) {
            for (int k = 1; k < m.columns; ++k)
                columns[side].push_back(glass[side].x() + glass[side].width() * k / m.columns);
        }
    }
    bar = m.bar * u;
    fastenerY = glass[0].y() + glass[0].height() / 2;

    const QRectF bounds(0, 0, W, H);
    const std::array<QRectF, 2> paneRects{glass[0].intersected(bounds), glass[1].intersected(bounds)};

    const auto &A = places.a;
    const auto &B = places.b;
    // Two people close together share one pane spanning both glasses. The western place supplies
    // the view, or a's when the longitudes are equal, so exactly one person's place is used.
    // Returning here keeps the separate panes from being added too.
    if (A && B && CityViewKey::distance(*A, *B) <= CityViewKey::sharedViewWithin) {
        const bool bIsWest = B->lon < A->lon;
        const Here &west = bIsWest ? *B : *A;
        const PartnerID slot = bIsWest ? PartnerID::b : PartnerID::a;
        panes.push_back(
            Pane{QStringLiteral("whole"), paneRects[0].united(paneRects[1]),
                 View{west, CityViewKey::make(west.lat, west.lon, CityViewKey::defaultHeading, true), slot},
                 Edge::leading, true});
        return;
    }

    std::array<PartnerID, 2> sides{PartnerID::a, PartnerID::b};
    // With both places known, the western person gets the left pane; otherwise a stays on the
    // left.
    if (A && B && B->lon < A->lon)
        sides = {PartnerID::b, PartnerID::a};
    for (int i = 0; i < 2; ++i) {
        const PartnerID slot = sides[i];
        const auto &own = places.of(slot);
        Content content = Curtain{slot};
        if (own)
            content = View{*own, CityViewKey::looking(*own, places.of(other(slot))), slot};
        panes.push_back(
            Pane{slotId(slot), paneRects[i], content, i == 0 ? Edge::leading : Edge::trailing, false});
    }
}

// Altitudes must fall strictly from row to row: colorForAltitude() searches neighbouring pairs and
// divides by their difference.
const std::array<RoomLight::Key, 7> RoomLight::keys{{
    {30, {1.0, 0.98, 0.95}},
    {8, {1.0, 0.92, 0.80}},
    {2, {1.0, 0.76, 0.55}},
    {-2, {0.95, 0.62, 0.55}},
    {-6, {0.62, 0.58, 0.78}},
    {-12, {0.32, 0.34, 0.52}},
    {-18, {0.22, 0.24, 0.40}},
}};

double RoomLight::lamp(const std::optional<Here> &myPlace, Date at, int localHour)
{
    double altitude = 0;
    if (myPlace)
        altitude = Skylight::sun(myPlace->lat, myPlace->lon, at).altitude;
    else
        altitude = localHour >= 7 && localHour <= 18 ? 20 : -20;
    return lampLevel(altitude);
}

double RoomLight::lampLevel(double altitude)
{
    // Halfway down the ramp, at −4°, the input is 6 / 12 and the lamp is at 0.5.
    return smoothstep((2 - altitude) / 12);
}

double RoomLight::daylight(double altitude)
{
    return smoothstep((altitude + 8) / 14);
}

std::array<double, 3> RoomLight::colorForAltitude(double altitude)
{
    if (altitude >= keys.front().altitude)
        return keys.front().color;
    // Starting from the lowest key covers altitudes of −18° and below, which no pair matches.
    std::array<double, 3> color = keys.back().color;
    for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
        const Key &hi = keys[k];
        const Key &lo = keys[k + 1];
        if (hi.altitude >= altitude && altitude > lo.altitude) {
            // At 5°, between the keys 8° and 2°, t is 0.5 and the colour is (1.0, 0.84, 0.675).
            const double t = (hi.altitude - altitude) / (hi.altitude - lo.altitude);
            for (int c = 0; c < 3; ++c)
                color[c] = hi.color[c] + (lo.color[c] - hi.color[c]) * t;
        }
    }
    return color;
}

RoomLight RoomLight::through(const WindowLayout::Pane *pane, Date at, double lamp)
{
    // No pane and a curtained pane are treated alike: there is no place to ask for the sun, so the
    // colour is fixed and the daylight is the lamp's complement.
    const auto *view = pane ? std::get_if<WindowLayout::View>(&pane->content) : nullptr;
    if (!view)
        return RoomLight{{0.96f, 0.94f, 0.90f}, static_cast<float>(1 - lamp)};

    const Here &place = view->here;
    const double altitude = Skylight::sun(place.lat, place.lon, at).altitude;
    const WindowWeather weather = WindowWeather::from(place.weather);
    std::array<double, 3> color = colorForAltitude(altitude);

    // Cloud greys the light.
    const double cover = std::max({weather.cloudLow, 0.8 * weather.cloudMid, weather.fog});
    // Full cover moves each component 60% of the way to grey. The grey is taken before the loop,
    // so all three move towards the same value.
    const double s = 0.6 * cover;
    const double grey = 0.3 * color[0] + 0.6 * color[1] + 0.1 * color[2];
    for (double &component : color)
        component += (grey - component) * s;

    return RoomLight{
        {static_cast<float>(color[0]), static_cast<float>(color[1]), static_cast<float>(color[2])},
        static_cast<float>(daylight(altitude))};
}

WindowLight::WindowLight(const WindowLayout &layout, const std::optional<Here> &myPlace, Date at,
                         int localHour)
    : lamp(RoomLight::lamp(myPlace, at, localHour))
{
    // A single pane lights both sides alike, and a layout without panes passes null, which
    // through() accepts.
    const WindowLayout::Pane *first = layout.panes.empty() ? nullptr : &layout.panes[0];
    const WindowLayout::Pane *second = layout.panes.size() > 1 ? &layout.panes[1] : first;
    left = RoomLight::through(first, at, lamp);
    right = RoomLight::through(second, at, lamp);
}

} // namespace quillet
