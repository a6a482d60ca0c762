#pragma once

#include "weather_fetching.h"

#include <exception>
#include <memory>
#include <vector>

namespace quillet {

// Asks its fetchers in order and answers with the first weather any of them
// gives; their failures stay here.
class FirstWorkingWeatherFetcher final : public WeatherFetching {
public:
    // Every fetcher failed, or there were none.
    class NobodyAnswered : public std::exception {
    public:
        const char *what() const noexcept override { return "weather: nobody answered"; }
    };

    explicit FirstWorkingWeatherFetcher(std::vector<std::shared_ptr<WeatherFetching>> fetchers);

    QCoro::Task<Weather> weather(double lat, double lon, CancellationToken token = {}) override;

private:
    std::vector<std::shared_ptr<WeatherFetching>> m_fetchers;
};

} // namespace quillet
