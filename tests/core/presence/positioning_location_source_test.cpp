/*
 * Checks how PositioningLocationSource turns Qt position updates into LocationFix values. One test
 * replays an NMEA log through Qt's plugin, waits until three fixes are buffered and then drains
 * them. Another covers streams that are finished as soon as they are returned, and the last calls
 * fixFrom() directly with positions built by hand.
 */
#include "core/presence/positioning_location_source.h"

#include "support/event_loop.h"
#include "support/task_runner.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

using namespace quillet;
using quillet::test::runUntil;

namespace {

bool hasPlugin(const QString &name)
{
    return QGeoPositionInfoSource::availableSources().contains(name);
}

} // namespace

TEST(PositioningLocationSource, ReplaysAnNmeaLogAsFixes)
{
    QUILLET_SKIP_UNLESS(hasPlugin(QStringLiteral("nmea")), "the Qt NMEA positioning plugin is not installed");
    const QString log = QStringLiteral(QUILLET_TEST_DATA_DIR "/walk.nmea");
    // The plugin takes its input from this parameter, given as a file URL in text form.
    PositioningLocationSource source(QStringLiteral("nmea"),
                                     {{QStringLiteral("nmea.source"), QUrl::fromLocalFile(log).toString()}});
    CancellationSource cancel;
    AsyncStream<LocationFix> stream = source.fixes(cancel.token());
    ASSERT_TRUE(runUntil([&] { return stream.bufferedCount() >= 3; }, 10000));

    std::vector<LocationFix> fixes;
    while (stream.bufferedCount() > 0) {
        auto next = quillet::test::runTask([&](CancellationToken) -> QCoro::Task<std::optional<LocationFix>> {
            co_return co_await stream.next();
        });
        ASSERT_TRUE(next.isFinished());
        const std::optional<LocationFix> fix = next.resultNow();
        ASSERT_TRUE(fix);
        fixes.push_back(*fix);
    }
    ASSERT_GE(fixes.size(), 3u);
    // NMEA writes degrees and minutes, so 51.50135 is 51 degrees and 30.081 minutes; the tolerance
    // leaves room for the conversion.
    EXPECT_NEAR(fixes[0].lat, 51.50135, 1e-6);
    EXPECT_NEAR(fixes[0].lon, -0.14189, 1e-6);
    EXPECT_NEAR(fixes[2].lat, 51.515, 1e-6);
    EXPECT_FALSE(fixes[0].accuracy.has_value());
    // 2024-03-15 12:00:00 UTC, as the log's RMC sentences say.
    EXPECT_NEAR(fixes[0].at.secondsSince1970, 1710504000.0, 0.01);
    EXPECT_NEAR(fixes[1].at.secondsSince(fixes[0].at), 0.2, 0.01);

    cancel.cancel();
    EXPECT_TRUE(runUntil([&] { return stream.isFinished(); }, 2000));
}

TEST(PositioningLocationSource, EndsAtOnceWithoutASource)
{
    PositioningLocationSource source(QStringLiteral("no-such-positioning-plugin"), {});
    AsyncStream<LocationFix> stream = source.fixes({});
    EXPECT_TRUE(stream.isFinished());

    // The token is cancelled before the call, so the stream is finished whether or not the machine
    // has a default positioning source.
    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_TRUE(PositioningLocationSource().fixes(cancelled.token()).isFinished());
}

TEST(PositioningLocationSource, ConvertsPositionUpdates)
{
    // The 250 milliseconds become .25 seconds, a fraction a double holds exactly, so the whole fix
    // can be compared for equality.
    const QDateTime stamp = QDateTime::fromMSecsSinceEpoch(1710504000250, Qt::UTC);
    QGeoPositionInfo withAccuracy(QGeoCoordinate(48.8566, 2.3522), stamp);
    withAccuracy.setAttribute(QGeoPositionInfo::HorizontalAccuracy, 35);
    QGeoPositionInfo negativeAccuracy(QGeoCoordinate(48.8566, 2.3522), stamp);
    negativeAccuracy.setAttribute(QGeoPositionInfo::HorizontalAccuracy, -1);

    const auto fix = PositioningLocationSource::fixFrom(withAccuracy);
    ASSERT_TRUE(fix);
    EXPECT_EQ(*fix, (LocationFix{48.8566, 2.3522, 35.0, Date{1710504000.25}}));
    // A negative accuracy is dropped, yet the position itself is kept.
    EXPECT_EQ(PositioningLocationSource::fixFrom(negativeAccuracy)->accuracy, std::nullopt);
    EXPECT_FALSE(PositioningLocationSource::fixFrom(QGeoPositionInfo()));
    // A time stamp alone is not enough: without a valid coordinate there is no fix.
    EXPECT_FALSE(PositioningLocationSource::fixFrom(QGeoPositionInfo(QGeoCoordinate(), stamp)));
}
