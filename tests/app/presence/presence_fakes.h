#pragma once

#include "app/model/location_authorization.h"
#include "app/model/location_coordinator.h"
#include "core/presence/location_source.h"
#include "core/presence/place_naming.h"
#include "core/presence/weather_fetching.h"
#include "core/support/sleeping.h"

#include <memory>
#include <vector>

namespace quillet::test {

// A location permission the test sets; changes reach the coordinator as the
// desktop's would.
class FakeAuthorization final : public LocationAuthorization {
public:
    Status status() const override { return current; }
    void requestWhenInUse() override { ++requests; }
    void answer(Status status)
    {
        current = status;
        emit changed();
    }

    Status current = Status::notDetermined;
    int requests = 0;
};

// Position fixes the test hands in; every sharing period gets a new stream.
class HandedSource final : public LocationSource {
public:
    AsyncStream<LocationFix> fixes(CancellationToken) override
    {
        streams.push_back(AsyncStream<LocationFix>());
        return streams.back();
    }
    std::vector<AsyncStream<LocationFix>> streams;
};

// Names no spot (the watcher then shares the coarse coordinates' label).
class NoNamer final : public PlaceNaming {
public:
    QCoro::Task<std::optional<PlaceFacts>> place(double, double, CancellationToken) override
    {
        co_return std::nullopt;
    }
};

// Weather after `delay` seconds of the test's clock, counting the questions.
class SlowWeather final : public WeatherFetching {
public:
    SlowWeather(Sleeping &sleeper, double delay, Weather answer)
        : m_sleeper(&sleeper), m_delay(delay), m_answer(answer)
    {
    }
    QCoro::Task<Weather> weather(double lat, double lon, CancellationToken token) override
    {
        asked.push_back({lat, lon});
        co_await m_sleeper->sleep(m_delay, token);
        co_return m_answer;
    }
    std::vector<std::pair<double, double>> asked;

private:
    Sleeping *m_sleeper;
    double m_delay;
    Weather m_answer;
};

// Coordinator services of fakes: the permission, the handed source, no namer.
struct FakeLocation {
    std::shared_ptr<FakeAuthorization> authorization = std::make_shared<FakeAuthorization>();
    std::shared_ptr<HandedSource> source = std::make_shared<HandedSource>();

    LocationCoordinator::Services services() const
    {
        return {authorization, [s = source] { return s; }, [] { return std::make_shared<NoNamer>(); }};
    }
};

} // namespace quillet::test
