#include "first_working_weather_fetcher.h"

namespace quillet {

FirstWorkingWeatherFetcher::FirstWorkingWeatherFetcher(std::vector<std::shared_ptr<WeatherFetching>> fetchers)
    : m_fetchers(std::move(fetchers))
{
}

QCoro::Task<Weather> FirstWorkingWeatherFetcher::weather(double lat, double lon, CancellationToken token)
{
    // A copy: the list stays whole for this call whatever happens to us.
    const std::vector<std::shared_ptr<WeatherFetching>> fetchers = m_fetchers;
    for (const auto &fetcher : fetchers) {
        try {
            co_return co_await fetcher->weather(lat, lon, token);
        } catch (...) {
            // Any failure, cancellation included, moves on to the next one.
        }
    }
    throw NobodyAnswered();
}

} // namespace quillet
