/*
 * Tests the two weather fetchers, the one that asks a relay and the one that asks Open-Meteo, and
 * the chain that tries fetchers in turn. Decoding and address building are checked by direct
 * calls. Whole fetches go through a real network manager to a loopback server, whose routes decide
 * the reply and whose request list shows what was sent. fetch() runs a request to its end, and the
 * caller then reads the weather or passes the handle to failureOf().
 */
#include "core/model/wire_decoding_error.h"
#include "core/presence/first_working_weather_fetcher.h"
#include "core/presence/open_meteo_fetcher.h"
#include "core/presence/weather_coordinate.h"
#include "core/presence/worker_weather_fetcher.h"
#include "core/support/task_handle.h"

#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quillet;
using quillet::test::LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;

namespace {

const QByteArray forecast =
    R"({"latitude":48.86,"current":{"time":"2024-03-15T12:00","temperature_2m":12.5,)"
    R"("apparent_temperature":10.1,"is_day":1,"weather_code":3,"cloud_cover_low":100,)"
    R"("cloud_cover_mid":100.5,"cloud_cover_high":-1,"visibility":1000000,)"
    R"("wind_direction_10m":360,"wind_speed_10m":500.1},)"
    R"("daily":{"temperature_2m_max":[14.2],"temperature_2m_min":[6.0]}})";

// What `forecast` decodes to. Middle cloud, high cloud and wind speed stay unset because their
// values are out of range, so a change to either side needs the other changed too.
Weather expectedForecast(Date sampledAt)
{
    Weather weather;
    weather.tempC = 12.5;
    weather.feelsC = 10.1;
    weather.code = 3;
    weather.isDay = true;
    weather.hiC = 14.2;
    weather.loC = 6.0;
    weather.cloudLow = 100;
    weather.visibilityM = 1000000;
    weather.windDeg = 360;
    weather.sampledAt = sampledAt;
    return weather;
}

// Hands back the finished handle instead of the weather, because a failure is stored in it and
// thrown only by resultNow(). That lets the same helper serve tests of success and of failure.
template <typename F> TaskHandle<Weather> fetch(F &&body)
{
    auto handle = quillet::test::runTask(std::forward<F>(body));
    EXPECT_TRUE(handle.isFinished());
    return handle;
}

// Success and exceptions of other types both give an empty result, so a comparison with an
// expected failure does not pass by accident.
std::optional<WeatherFetchFailure> failureOf(const TaskHandle<Weather> &handle)
{
    try {
        handle.resultNow();
    } catch (const WeatherFetchFailure &failure) {
        return failure;
    } catch (...) {
    }
    return std::nullopt;
}

// Without an answer it throws a plain runtime_error instead of a WeatherFetchFailure, which shows
// that the chain moves on after other exceptions too. The call is counted before the throw.
class CountingFetcher final : public WeatherFetching {
public:
    explicit CountingFetcher(std::optional<Weather> answer) : m_answer(std::move(answer)) {}
    int calls = 0;
    QCoro::Task<Weather> weather(double, double, CancellationToken) override
    {
        ++calls;
        if (!m_answer)
            throw std::runtime_error("no weather here");
        co_return *m_answer;
    }

private:
    std::optional<Weather> m_answer;
};

} // namespace

// Coordinates keep two decimals, and whole results still show one, as in "10.0". 0.125 is exact in
// binary, so the tie rounds away from zero to 0.13, while 1.005 is stored slightly below its
// written value and becomes 1.0. A small negative keeps its sign as "-0.0".
TEST(WeatherCoordinate, RoundsToTwoDecimals)
{
    const struct {
        double degrees;
        const char *text;
    } cases[] = {{48.8566, "48.86"}, {2.3522, "2.35"}, {-33.8688, "-33.87"}, {10, "10.0"},
                 {1.005, "1.0"},     {-0.001, "-0.0"}, {0.125, "0.13"},      {-179.999, "-180.0"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(weatherCoordinateText(c.degrees), QString::fromLatin1(c.text));
    }
}

TEST(OpenMeteoFetcher, RequestAddress)
{
    const auto url = OpenMeteoFetcher::url(48.8566, 2.3522);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), QStringLiteral("https"));
    EXPECT_EQ(url->path(), QStringLiteral("/v1/forecast"));
    const QUrlQuery query(*url);
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("latitude"), QStringLiteral("48.86")},
        {QStringLiteral("longitude"), QStringLiteral("2.35")},
        {QStringLiteral("current"),
         QStringLiteral("temperature_2m,apparent_temperature,is_day,weather_code,"
                        "cloud_cover_low,cloud_cover_mid,cloud_cover_high,visibility,"
                        "wind_direction_10m,wind_speed_10m")},
        {QStringLiteral("daily"), QStringLiteral("temperature_2m_max,temperature_2m_min")},
        {QStringLiteral("timezone"), QStringLiteral("auto")},
        {QStringLiteral("forecast_days"), QStringLiteral("1")},
    };
    // Compares lists, so the order of the parameters counts as well as their values.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded), expected);
    // A base that is not an absolute URL gives no address at all.
    EXPECT_FALSE(OpenMeteoFetcher::url(1, 2, QUrl(QStringLiteral("relative/path"))));
}

TEST(OpenMeteoFetcher, DecodesWithRangeFilters)
{
    EXPECT_EQ(OpenMeteoFetcher::weather(forecast, Date{42}), expectedForecast(Date{42}));

    // Starts from a body with just the three required fields. `current` is inserted inside the
    // current object and `rest` after it, so each fragment has to begin with its own comma.
    const auto decoded = [](const char *current, const char *rest = "") {
        return OpenMeteoFetcher::weather(
            QStringLiteral(R"({"current":{"temperature_2m":-3,"is_day":0,"weather_code":61%1}%2})")
                .arg(QString::fromLatin1(current), QString::fromLatin1(rest))
                .toUtf8(),
            Date{1});
    };
    const Weather plain = decoded("");
    EXPECT_EQ(plain.tempC, -3);
    EXPECT_FALSE(plain.isDay);
    EXPECT_EQ(plain.hiC, std::nullopt);
    EXPECT_EQ(plain.feelsC, std::nullopt);
    // Empty arrays are accepted and leave the day's high and low unset; a null daily object counts
    // as absent.
    EXPECT_EQ(decoded("", R"(,"daily":{"temperature_2m_max":[],"temperature_2m_min":[]})").loC, std::nullopt);
    EXPECT_EQ(decoded("", R"(,"daily":null)").hiC, std::nullopt);
    EXPECT_FALSE(decoded(R"(,"is_day":2)").isDay);
    // One above the accepted maximum is dropped, while a wind speed of exactly 500 is kept below,
    // so the upper limits are inclusive.
    EXPECT_EQ(decoded(R"(,"apparent_temperature":null,"visibility":1000001)").visibilityM, std::nullopt);
    EXPECT_EQ(decoded(R"(,"cloud_cover_mid":0,"wind_speed_10m":500)").windKmh, 500);

    // Unlike a number out of range, a required field that is absent or a field of the wrong type
    // rejects the whole body, even for the optional visibility. A daily object with only one of
    // its two arrays is rejected too, although two empty arrays are fine.
    const char *malformed[] = {
        R"({"current":{"temperature_2m":1,"weather_code":3}})",
        R"({"current":{"temperature_2m":1,"is_day":1}})",
        R"({"current":{"temperature_2m":"warm","is_day":1,"weather_code":3}})",
        R"({"daily":{"temperature_2m_max":[1],"temperature_2m_min":[0]}})",
        R"({"current":{"temperature_2m":1,"is_day":1,"weather_code":3},"daily":{"temperature_2m_max":[1]}})",
        R"({"current":{"temperature_2m":1,"is_day":1,"weather_code":3,"visibility":"far"}})",
        "[]",
        "",
    };
    for (const char *body : malformed) {
        SCOPED_TRACE(body);
        try {
            OpenMeteoFetcher::weather(QByteArray(body), Date{1});
            ADD_FAILURE() << "must not decode";
        } catch (const WeatherFetchFailure &failure) {
            EXPECT_EQ(failure, WeatherFetchFailure::malformed());
        }
    }
}

TEST(OpenMeteoFetcher, FetchesFromTheServiceAndStampsTheArrival)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    server.setRoute("GET", QStringLiteral("/v1/forecast"), Response::json(forecast));
    QNetworkAccessManager network;
    // Each read of the clock moves it by one second, so a stamp of 1001 together with a count of 1
    // shows that it is read once per fetch.
    int clockReads = 0;
    OpenMeteoFetcher fetcher(
        network, [&] { return Date{1000.0 + ++clockReads}; }, server.url());

    auto got = fetch([&](CancellationToken) { return fetcher.weather(-33.8688, 10); });
    EXPECT_EQ(got.resultNow(), expectedForecast(Date{1001}));
    EXPECT_EQ(clockReads, 1);
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].queryValue(QStringLiteral("latitude")), QStringLiteral("-33.87"));
    EXPECT_EQ(server.requests()[0].queryValue(QStringLiteral("longitude")), QStringLiteral("10.0"));

    server.setRoute("GET", QStringLiteral("/v1/forecast"), Response::withStatus(404));
    EXPECT_EQ(failureOf(fetch([&](CancellationToken) { return fetcher.weather(1, 2); })),
              WeatherFetchFailure::badResponse(404));
}

TEST(WorkerWeatherFetcher, AsksTheRelayWithTheDevicesAuthorization)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    const QString path = QStringLiteral("/api/couples/c-1/weather");
    server.setRoute(
        "GET", path,
        Response::json(R"({"tempC":12.5,"code":3,"isDay":true,"sampledAt":1710504000000,"windKmh":10})"));
    QUrl base = server.url(QStringLiteral("/api"));
    // The base address carries a query of its own, which must not reach the relay: the request is
    // expected to hold lat and lon and nothing else.
    base.setQuery(QStringLiteral("stale=1"));
    QNetworkAccessManager network;
    WorkerWeatherFetcher fetcher(network, CoupleEndpoints{base, QStringLiteral("c-1")},
                                 QStringLiteral("Bearer pl1.c-1.a.s3cret"));

    auto got = fetch([&](CancellationToken) { return fetcher.weather(48.8566, 2.3522); });
    Weather expected;
    expected.tempC = 12.5;
    expected.code = 3;
    expected.isDay = true;
    expected.windKmh = 10;
    // The relay sends milliseconds, so 1710504000000 becomes 1710504000 seconds.
    expected.sampledAt = Date{1710504000};
    EXPECT_EQ(got.resultNow(), expected);
    ASSERT_EQ(server.requestCount(), 1);
    const auto &request = server.requests()[0];
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer pl1.c-1.a.s3cret"));
    EXPECT_EQ(request.query.queryItems(QUrl::FullyDecoded),
              (QList<QPair<QString, QString>>{{QStringLiteral("lat"), QStringLiteral("48.86")},
                                              {QStringLiteral("lon"), QStringLiteral("2.35")}}));

    server.setRoute("GET", path, Response::withStatus(401));
    EXPECT_EQ(failureOf(fetch([&](CancellationToken) { return fetcher.weather(1, 2); })),
              WeatherFetchFailure::badResponse(401));

    // The body has no sampledAt, which the relay's format requires. Here the decoder's own
    // WireDecodingError comes out, not the malformed failure that the Open-Meteo fetcher reports.
    server.setRoute("GET", path, Response::json(R"({"tempC":12.5,"code":3,"isDay":true})"));
    EXPECT_THROW(fetch([&](CancellationToken) { return fetcher.weather(1, 2); }).resultNow(),
                 WireDecodingError);
}

TEST(WorkerWeatherFetcher, NeverHandsTheTokenToAnotherOrigin)
{
    LoopbackHttpServer server;
    LoopbackHttpServer elsewhere;
    ASSERT_TRUE(server.listen());
    ASSERT_TRUE(elsewhere.listen());
    // This server would answer a request to whatever path it came on, so a request count of zero
    // means that the redirect was not followed.
    elsewhere.setFallback(
        [](const auto &) { return Response::json(R"({"tempC":1,"code":0,"isDay":true})"); });
    server.setRoute("GET", QStringLiteral("/couples/c-1/weather"),
                    Response::redirect(302, elsewhere.url(QStringLiteral("/weather"))));
    QNetworkAccessManager network;
    WorkerWeatherFetcher fetcher(network, CoupleEndpoints{server.url(), QStringLiteral("c-1")},
                                 QStringLiteral("Bearer pl1.c-1.a.s3cret"));
    // The redirect itself is reported as the bad response, with its status 302.
    EXPECT_EQ(failureOf(fetch([&](CancellationToken) { return fetcher.weather(1, 2); })),
              WeatherFetchFailure::badResponse(302));
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

TEST(FirstWorkingWeatherFetcher, FirstSuccessWins)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    server.setRoute("GET", QStringLiteral("/couples/c-1/weather"), Response::withStatus(401));
    server.setRoute("GET", QStringLiteral("/v1/forecast"), Response::json(forecast));
    QNetworkAccessManager network;
    // The list order is the order of asking. Both fetchers use the same server, so two requests
    // show that the relay was asked first, got 401, and the forecast was asked next.
    FirstWorkingWeatherFetcher relayThenForecast(
        {std::make_shared<WorkerWeatherFetcher>(network, CoupleEndpoints{server.url(), QStringLiteral("c-1")},
                                                QStringLiteral("Bearer x")),
         std::make_shared<OpenMeteoFetcher>(
             network, [] { return Date{7}; }, server.url())});
    EXPECT_EQ(fetch([&](CancellationToken) { return relayThenForecast.weather(1, 2); }).resultNow(),
              expectedForecast(Date{7}));
    EXPECT_EQ(server.requestCount(), 2);

    Weather sunny;
    sunny.tempC = 30;
    auto failing = std::make_shared<CountingFetcher>(std::nullopt);
    auto working = std::make_shared<CountingFetcher>(sunny);
    auto never = std::make_shared<CountingFetcher>(sunny);
    // The fetchers are called one after another, and the first answer ends the search: `failing`
    // is asked once, `working` supplies the result and `never` is left alone.
    FirstWorkingWeatherFetcher chain({failing, working, never});
    EXPECT_EQ(fetch([&](CancellationToken) { return chain.weather(1, 2); }).resultNow(), sunny);
    EXPECT_EQ(failing->calls, 1);
    EXPECT_EQ(never->calls, 0);

    // When every fetcher fails, the caller gets NobodyAnswered in place of the single errors. An
    // empty list ends the same way, with no fetcher to ask.
    FirstWorkingWeatherFetcher nobody({failing, failing});
    EXPECT_THROW(fetch([&](CancellationToken) { return nobody.weather(1, 2); }).resultNow(),
                 FirstWorkingWeatherFetcher::NobodyAnswered);
    FirstWorkingWeatherFetcher empty({});
    EXPECT_THROW(fetch([&](CancellationToken) { return empty.weather(1, 2); }).resultNow(),
                 FirstWorkingWeatherFetcher::NobodyAnswered);
}
