/*
 * Asks the Open-Meteo forecast service for the weather at a spot and turns its JSON answer into a
 * Weather. The asynchronous weather() forms the address with url(), awaits one GET and hands a
 * successful body to the static weather() for decoding. An unusable address, a status that is no
 * success and a body that does not decode leave as Failure; whatever httpGet throws passes through
 * unchanged.
 */
#include "open_meteo_fetcher.h"

#include "core/model/wire.h"
#include "core/support/http_get.h"
#include "weather_coordinate.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <cmath>

namespace quillet {

namespace {

// Both bounds belong to the range: with 0 to 100, 100 is kept and 100.5 becomes nothing. NaN would
// pass both comparisons, hence the isfinite test.
std::optional<double> within(std::optional<double> value, double low, double high)
{
    if (!value || !std::isfinite(*value) || *value < low || *value > high)
        return std::nullopt;
    return value;
}

// The first element of a required array of numbers; nothing when it is empty.
std::optional<double> firstNumber(const WireObject &object, const char *key)
{
    const std::vector<WireValue> values = object.array(QLatin1StringView(key));
    // Runs before the first element is returned, so one bad element further on refuses the whole
    // array.
    for (const WireValue &value : values)
        (void)value.toDouble(); // every element must be a number
    if (values.empty())
        return std::nullopt;
    return values.front().toDouble();
}

} // namespace

// The network manager is not owned and must outlive the fetcher. An empty `now` falls back to the
// system clock.
OpenMeteoFetcher::OpenMeteoFetcher(QNetworkAccessManager &network, Now now, QUrl baseUrl)
    : m_network(&network), m_now(now ? std::move(now) : Now([] { return Date::now(); })),
      m_baseUrl(std::move(baseUrl))
{
}

std::optional<QUrl> OpenMeteoFetcher::url(double lat, double lon, const QUrl &baseUrl)
{
    if (!baseUrl.isValid() || baseUrl.isRelative())
        return std::nullopt;
    QUrl result = baseUrl;
    QString path = result.path();
    // A base path of "/" would otherwise give "//v1/forecast"; "/api/" becomes "/api/v1/forecast".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    result.setPath(path + QStringLiteral("/v1/forecast"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("latitude"), weatherCoordinateText(lat));
    query.addQueryItem(QStringLiteral("longitude"), weatherCoordinateText(lon));
    // The static weather() reads these fields back by the same names, so a change here needs one
    // there.
    query.addQueryItem(QStringLiteral("current"),
                       QStringLiteral("temperature_2m,apparent_temperature,is_day,weather_code,cloud_cover_"
                                      "low,"
                                      "cloud_cover_mid,cloud_cover_high,visibility,wind_direction_10m,"
                                      "wind_speed_10m"));
    query.addQueryItem(QStringLiteral("daily"), QStringLiteral("temperature_2m_max,temperature_2m_min"));
    query.addQueryItem(QStringLiteral("timezone"), QStringLiteral("auto"));
    // With one forecast day, the first element of each daily array is today's, counted in the
    // spot's own time zone because of "auto".
    query.addQueryItem(QStringLiteral("forecast_days"), QStringLiteral("1"));
    result.setQuery(query);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

Weather OpenMeteoFetcher::weather(const QByteArray &body, Date sampledAt)
{
    try {
        const WireObject answer = Wire::parse(body).toObject();
        const WireObject current = answer.object(QLatin1StringView("current"));
        Weather weather;
        weather.tempC = current.number(QLatin1StringView("temperature_2m"));
        weather.feelsC = current.optionalNumber(QLatin1StringView("apparent_temperature"));
        // Any integer other than 1 counts as night.
        weather.isDay = current.integer(QLatin1StringView("is_day")) == 1;
        weather.code = current.integer(QLatin1StringView("weather_code"));
        weather.cloudLow = within(current.optionalNumber(QLatin1StringView("cloud_cover_low")), 0, 100);
        weather.cloudMid = within(current.optionalNumber(QLatin1StringView("cloud_cover_mid")), 0, 100);
        weather.cloudHigh = within(current.optionalNumber(QLatin1StringView("cloud_cover_high")), 0, 100);
        weather.visibilityM = within(current.optionalNumber(QLatin1StringView("visibility")), 0, 1000000);
        weather.windDeg = within(current.optionalNumber(QLatin1StringView("wind_direction_10m")), 0, 360);
        weather.windKmh = within(current.optionalNumber(QLatin1StringView("wind_speed_10m")), 0, 500);
        const WireValue daily = answer.value(QLatin1StringView("daily"));
        // A forecast without this object still decodes, leaving high and low unset; once it is
        // present, both arrays are required.
        if (!daily.isAbsent()) {
            const WireObject days = daily.toObject();
            weather.hiC = firstNumber(days, "temperature_2m_max");
            weather.loC = firstNumber(days, "temperature_2m_min");
        }
        weather.sampledAt = sampledAt;
        return weather;
    } catch (const WireDecodingError &) {
        // Gives callers one failure type for every body that does not decode.
        throw Failure::malformed();
    }
}

QCoro::Task<Weather> OpenMeteoFetcher::weather(double lat, double lon, CancellationToken token)
{
    const std::optional<QUrl> address = url(lat, lon, m_baseUrl);
    if (!address)
        throw Failure::malformed();
    // The fetcher must stay alive across this wait, because m_now is called after it.
    const HttpAnswer answer = co_await httpGet(*m_network, QNetworkRequest(*address), token);
    if (!answer.status)
        throw Failure::badResponse(0);
    if (!answer.isSuccess())
        throw Failure::badResponse(*answer.status);
    // The clock is read only now, so the stamp does not include the time spent waiting.
    co_return weather(answer.body, m_now());
}

} // namespace quillet
