/*
 * Checks the wording of clocks, zone labels, temperatures and weather conditions by calling the
 * formatting functions on fixed inputs. The locale chooses between twelve and twenty-four hours,
 * while the zone passed in sets the hour. Input that cannot be shown is expected to give a plain
 * fallback: a zero time, no label, dashes or a general word. No test shares state with another or
 * reads the current time.
 */
#include "widgets/items/timezones_formatting.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <limits>

using namespace quillet;
using namespace quillet::TimezonesFormatting;

namespace {

// Builds the moment in UTC, so the zone of the machine running the tests has no say in it.
Date utc(int y, int mo, int d, int h, int mi)
{
    return Date::fromSeconds(
        double(QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc()).toSecsSinceEpoch()));
}

} // namespace

TEST(ClockWords, TwelveAndTwentyFourHourClocks)
{
    const QTimeZone zone = QTimeZone::utc();
    const QLocale twelve(QLocale::English, QLocale::UnitedStates);
    const QLocale twentyFour(QLocale::German, QLocale::Germany);
    ASSERT_TRUE(usesMeridiem(twelve));
    ASSERT_FALSE(usesMeridiem(twentyFour));
    struct Case {
        int h, m;
        Clock twelve;
        Clock twentyFour;
    };
    // Hours 0 and 12 both read as 12 on the twelve-hour clock and are told apart by am and pm.
    // Hours carry no leading zero, minutes keep two digits, and the marker is empty on the
    // twenty-four-hour clock.
    const std::vector<Case> cases = {
        {0, 7, {"12:07", "am"}, {"0:07", ""}},
        {12, 0, {"12:00", "pm"}, {"12:00", ""}},
        {23, 59, {"11:59", "pm"}, {"23:59", ""}},
        {9, 5, {"9:05", "am"}, {"9:05", ""}},
    };
    for (const Case &c : cases) {
        const Date at = utc(2026, 3, 4, c.h, c.m);
        EXPECT_EQ(clock(at, zone, twelve), c.twelve) << c.h << ":" << c.m;
        EXPECT_EQ(clock(at, zone, twentyFour), c.twentyFour) << c.h << ":" << c.m;
    }
}

TEST(ClockWords, LocaleConventionsAndDigits)
{
    // The convention comes from the locale; the digits and words never do.
    EXPECT_TRUE(usesMeridiem(QLocale(QLocale::English, QLocale::Australia)));
    EXPECT_FALSE(usesMeridiem(QLocale(QLocale::French, QLocale::France)));
    EXPECT_FALSE(usesMeridiem(QLocale(QLocale::English, QLocale::UnitedKingdom)));
    const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
    const Clock c = clock(utc(2026, 3, 4, 21, 5), QTimeZone::utc(), arabic);
    // Either convention is accepted for this locale. What must hold is that the digits are 0 to 9
    // and that a marker, if there is one, is the English pm.
    EXPECT_TRUE(c.time == "9:05" || c.time == "21:05") << c.time.toStdString();
    EXPECT_TRUE(c.meridiem.isEmpty() || c.meridiem == "pm");
    // A marker inside a quoted literal is not a meridiem field.
    EXPECT_FALSE(patternHasMeridiem(QStringLiteral("HH'h'mm 'a'")));
    EXPECT_TRUE(patternHasMeridiem(QStringLiteral("h:mm AP")));
    // The quoted a is passed over and the bare one after it still counts, so the scan has to go on
    // once a quote closes.
    EXPECT_TRUE(patternHasMeridiem(QStringLiteral("'at' h:mm a")));
}

TEST(ClockWords, TheZonePassedInDecides)
{
    const Date at = utc(2026, 1, 10, 12, 30);
    const QLocale locale(QLocale::German, QLocale::Germany);
    // Tokyo is nine hours ahead of UTC, so 12:30 becomes 21:30; Los Angeles in January is eight
    // behind, which gives 4:30.
    EXPECT_EQ(clock(at, QTimeZone("Asia/Tokyo"), locale).time, "21:30");
    EXPECT_EQ(clock(at, QTimeZone("America/Los_Angeles"), locale).time, "4:30");
    // No time to give: the components count as zero.
    EXPECT_EQ(clock(Date::fromSeconds(std::nan("")), QTimeZone::utc(), locale).time, "0:00");
}

TEST(ClockWords, ZoneLabels)
{
    // A label belongs to a moment as well as to a zone: Paris keeps summer time in July, so the
    // two must differ.
    const auto winter = zoneLabel("Europe/Paris", utc(2026, 1, 10, 12, 0));
    const auto summer = zoneLabel("Europe/Paris", utc(2026, 7, 10, 12, 0));
    ASSERT_TRUE(winter && summer);
    EXPECT_NE(*winter, *summer);
    // Names that are no zone, among them a path and the empty string, give no label at all.
    EXPECT_FALSE(zoneLabel("Not/AZone", utc(2026, 1, 10, 12, 0)));
    EXPECT_FALSE(zoneLabel("../../etc/passwd", utc(2026, 1, 10, 12, 0)));
    EXPECT_FALSE(zoneLabel("", utc(2026, 1, 10, 12, 0)));
}

TEST(WeatherWords, Temperatures)
{
    const auto c = TemperatureUnit::celsius;
    const auto f = TemperatureUnit::fahrenheit;
    struct Case {
        double celsius;
        TemperatureUnit unit;
        const char *text;
    };
    // Halves round away from zero, so 0.5 gives 1 and -1.5 gives -2, and a result that rounds to
    // zero loses its minus sign. Conversion comes before rounding: -17.9 °C is -0.22 °F, shown as
    // 0°. NaN, infinity and 1e300 become dashes.
    const std::vector<Case> cases = {
        {0, f, "32°"},     {-40, f, "-40°"},         {-40, c, "-40°"},
        {21, f, "70°"},    {0.5, c, "1°"},           {-0.5, c, "-1°"},
        {-0.4, c, "0°"},   {21.5, c, "22°"},         {-1.5, c, "-2°"},
        {-17.9, f, "0°"},  {std::nan(""), c, "--°"}, {std::numeric_limits<double>::infinity(), f, "--°"},
        {1e300, c, "--°"},
    };
    for (const Case &t : cases)
        EXPECT_EQ(temperature(t.celsius, t.unit), QString::fromUtf8(t.text)) << t.celsius;
    // The unit asked for comes first and the other second; 21 °C is 69.8 °F, rounded to 70.
    EXPECT_EQ(bothTemperatures(21, c), (Temperatures{QString::fromUtf8("21°C"), QString::fromUtf8("70°F")}));
    EXPECT_EQ(bothTemperatures(21, f), (Temperatures{QString::fromUtf8("70°F"), QString::fromUtf8("21°C")}));
}

TEST(WeatherWords, ConditionTable)
{
    struct Case {
        qint64 code;
        bool isDay;
        const char *words;
    };
    // Night changes the words for code 0. Codes in the gaps, such as 4, 50 and 62, and those
    // beyond either end fall back to "weather".
    const std::vector<Case> cases = {
        {0, true, "clear"},          {0, false, "clear night"},  {1, false, "mostly clear"},
        {2, true, "some cloud"},     {3, true, "overcast"},      {45, true, "foggy"},
        {48, false, "foggy"},        {53, true, "drizzling"},    {57, true, "freezing drizzle"},
        {61, true, "a little rain"}, {63, true, "raining"},      {65, true, "pouring"},
        {66, true, "freezing rain"}, {73, true, "snowing"},      {75, true, "heavy snow"},
        {77, true, "snow grains"},   {81, true, "showers"},      {82, true, "heavy showers"},
        {86, true, "snow showers"},  {95, true, "thunderstorm"}, {99, true, "storm and hail"},
        {4, true, "weather"},        {50, true, "weather"},      {100, true, "weather"},
        {-1, true, "weather"},       {62, true, "weather"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(conditionText(c.code, c.isDay), QString::fromUtf8(c.words)) << c.code;
}
