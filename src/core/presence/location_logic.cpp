/*
 * Decides which fixes count, when a person has moved and what is shared about a spot. The anchor
 * is the fix that later ones are measured against with hasMoved(); here() joins it with the facts
 * and the place book's name into a Here.
 */
#include "location_logic.h"

#include <QTimeZone>

#include <cmath>
#include <numbers>

namespace quillet::LocationLogic {

bool isUsable(const LocationFix &fix)
{
    // Comparisons with NaN are false, so the negated form rejects it where a plain "> 90" would
    // let it through.
    if (!(std::abs(fix.lat) <= 90) || !(std::abs(fix.lon) <= 180))
        return false;
    return !fix.accuracy || !(*fix.accuracy > maxUsefulAccuracyMetres);
}

double distance(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double radians = std::numbers::pi / 180;
    const double phi1 = lat1 * radians;
    const double phi2 = lat2 * radians;
    const double halfDeltaPhi = (lat2 - lat1) * radians / 2;
    const double halfDeltaLambda = (lon2 - lon1) * radians / 2;
    const double a = std::sin(halfDeltaPhi) * std::sin(halfDeltaPhi) +
                     std::cos(phi1) * std::cos(phi2) * std::sin(halfDeltaLambda) * std::sin(halfDeltaLambda);
    // Twice the radius times half the central angle: 0.001° of latitude gives about 111 m and
    // 0.002° about 222 m, so only the second passes moveThresholdMetres. The squared sines also
    // keep a step across the 180° meridian short.
    return 12742000.0 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

bool hasMoved(const LocationFix &anchor, const LocationFix &fix)
{
    return distance(anchor.lat, anchor.lon, fix.lat, fix.lon) > moveThresholdMetres;
}

QString label(const std::optional<PlaceFacts> &facts, const PlaceBook &book, double lat, double lon)
{
    if (auto named = book.name(lat, lon))
        return *named;
    QString text = QStringLiteral("somewhere");
    if (facts && facts->locality)
        text = *facts->locality;
    else if (facts && facts->subLocality)
        text = *facts->subLocality;
    return Here::clampLabel(text.toLower());
}

Here here(const LocationFix &anchor, const std::optional<PlaceFacts> &facts, const PlaceBook &book,
          HerePrecision precision, Date sampledAt)
{
    Here place;
    place.lat = anchor.lat;
    place.lon = anchor.lon;
    // The book is asked with the exact coordinates, so coarsening has to wait until the end.
    place.label = label(facts, book, anchor.lat, anchor.lon);
    if (facts && facts->locality)
        place.city = Here::clampLabel(facts->locality->toLower());
    if (facts && facts->timeZone && facts->timeZone->isValid())
        place.tz = QString::fromUtf8(facts->timeZone->id());
    else
        place.tz = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    place.precision = precision;
    place.since = anchor.at;
    place.sampledAt = sampledAt;
    return place.coarsened();
}

} // namespace quillet::LocationLogic
