/*
 * Finds, changes and stores the names given to spots. Lookups and renames both go through key(),
 * so they agree on which coordinates are the same spot.
 */
#include "place_book.h"

#include "core/protocol/here.h"
#include "core/support/decimal_text.h"

namespace quillet {

QString PlaceBook::key(double lat, double lon)
{
    // Nearby points share an entry: latitudes 51.5007 and 51.5012 both become "51.501".
    return decimalText(roundedToDecimals(lat, 3)) + QLatin1Char(',') + decimalText(roundedToDecimals(lon, 3));
}

std::optional<QString> PlaceBook::name(double lat, double lon) const
{
    const auto it = names.constFind(key(lat, lon));
    if (it == names.constEnd())
        return std::nullopt;
    return *it;
}

void PlaceBook::rename(double lat, double lon, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        names.remove(key(lat, lon));
    else
        names.insert(key(lat, lon), Here::clampLabel(trimmed));
}

QJsonObject PlaceBook::toJson() const
{
    QJsonObject map;
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        map.insert(it.key(), it.value());
    return QJsonObject{{QStringLiteral("names"), map}};
}

PlaceBook PlaceBook::fromJson(const WireValue &json)
{
    // Keys and names are taken as stored, without the rounding, trimming or clamping that rename()
    // applies.
    const WireObject names = json.toObject().object(QLatin1StringView("names"));
    PlaceBook book;
    // Each value is given its own path, such as "names.10.0,20.0", or the bare key when the object
    // has no path.
    for (auto it = names.json().constBegin(); it != names.json().constEnd(); ++it)
        book.names.insert(it.key(), WireValue(it.value(), names.path().isEmpty()
                                                              ? it.key()
                                                              : names.path() + QLatin1Char('.') + it.key())
                                        .toString());
    return book;
}

} // namespace quillet
