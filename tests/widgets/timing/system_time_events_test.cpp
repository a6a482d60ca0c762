/*
 * Checks the wait until the next local midnight and the notice given when the system's time zone
 * changes. Clock and zone name are both supplied by the test, so neither depends on the machine it
 * runs on.
 */
#include "widgets/items/system_time_events.h"

#include <QDateTime>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

class FixedClock final : public Clock {
public:
    explicit FixedClock(Date at) : at(at) {}
    Date now() const override { return at; }
    Date at;
};

Date local(const QTimeZone &zone, QDate day, QTime time)
{
    return Date::fromSeconds(double(QDateTime(day, time, zone).toMSecsSinceEpoch()) / 1000);
}

} // namespace

TEST(SystemTimeEvents, TimeToTheNextLocalMidnight)
{
    const QTimeZone paris("Europe/Paris");
    const QDate day(2026, 3, 4);
    EXPECT_EQ(SystemTimeEvents::msUntilNextMidnight(local(paris, day, QTime(23, 59)), paris), 60'000);
    // Exactly at midnight the answer is the following one, a full day away, not zero.
    EXPECT_EQ(SystemTimeEvents::msUntilNextMidnight(local(paris, day, QTime(0, 0)), paris), 86'400'000);
    // The night the clocks go forward is an hour shorter.
    EXPECT_EQ(SystemTimeEvents::msUntilNextMidnight(local(paris, QDate(2026, 3, 28), QTime(23, 0)), paris),
              3'600'000);
    // Clocks jump from 2:00 to 3:00 that night, so this day has 23 hours.
    EXPECT_EQ(SystemTimeEvents::msUntilNextMidnight(local(paris, QDate(2026, 3, 29), QTime(0, 0)), paris),
              23 * 3'600'000);
    // A time that is not a number falls back to a whole day.
    EXPECT_EQ(SystemTimeEvents::msUntilNextMidnight(Date::fromSeconds(std::nan("")), paris), 86'400'000);
}

TEST(SystemTimeEvents, ZoneChangesAreToldOnce)
{
    QByteArray zone = "Europe/Paris";
    FixedClock clock(Date::fromSeconds(1'770'000'000));
    // The zone is read through a reference, so assigning the variable acts as the system's change.
    SystemTimeEvents events(clock, nullptr, [&zone] { return zone; });
    QSignalSpy zones(&events, &SystemTimeEvents::timeZoneChanged);
    QSignalSpy any(&events, &SystemTimeEvents::changed);
    events.checkZone();
    EXPECT_EQ(zones.count(), 0);
    zone = "Asia/Tokyo";
    events.checkZone();
    // The new zone was remembered by the check before, so this one tells nobody.
    events.checkZone();
    EXPECT_EQ(zones.count(), 1);
    EXPECT_EQ(any.count(), 1);
    // The kernel's clock-set watch is available on Linux, bus or no bus.
    EXPECT_TRUE(events.watchesClockSets());
}
