#pragma once

#include <exception>

namespace quillet {

// Why a weather fetcher got no weather: the server answered with a status
// outside 2xx (0 when the answer was not HTTP at all), or no request could be
// formed or the answer did not decode. Never shown to anyone, so it carries
// no sentence.
class WeatherFetchFailure : public std::exception {
public:
    enum class Kind { badResponse, malformed };

    static WeatherFetchFailure badResponse(int status)
    {
        return WeatherFetchFailure(Kind::badResponse, status);
    }
    static WeatherFetchFailure malformed() { return WeatherFetchFailure(Kind::malformed, 0); }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    const char *what() const noexcept override
    {
        return m_kind == Kind::badResponse ? "weather: bad response" : "weather: malformed";
    }

    friend bool operator==(const WeatherFetchFailure &a, const WeatherFetchFailure &b)
    {
        return a.m_kind == b.m_kind && a.m_status == b.m_status;
    }

private:
    WeatherFetchFailure(Kind kind, int status) : m_kind(kind), m_status(status) {}
    Kind m_kind;
    int m_status;
};

} // namespace quillet
