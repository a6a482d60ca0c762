/*
 * Checks the photo rotation of a carousel: which index an hour shows, when the hour turns, how
 * photos are added and how the list crosses the wire. The index depends only on the hour, the
 * photo count and a seed, so fixed sequences can be compared. Hours run in rounds as long as the
 * list, and negative hours follow the same rule.
 */
#include "core/model/carousel_payload.h"
#include "core/model/wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace quillet;

namespace {

// Both ends are included, so hours 0 to 14 with five photos give 15 indexes, three full rounds.
std::vector<qsizetype> shown(qint64 fromHour, qint64 toHour, qsizetype count, const QUuid &seed)
{
    std::vector<qsizetype> result;
    for (qint64 h = fromHour; h <= toHour; ++h)
        result.push_back(CarouselPayload::index(h, count, seed));
    return result;
}

const QUuid zeroSeed = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000000"));
const QUuid countingSeed = QUuid::fromString(QStringLiteral("00010203-0405-0607-0809-0a0b0c0d0e0f"));

// Pads n to twelve decimal digits as the last group of the id, so photo(7) ends in 000000000007.
// Equal n means equal id, but the aspect still counts when two photos are compared.
CarouselPayload::Photo photo(int n, std::optional<double> aspect = std::nullopt)
{
    return CarouselPayload::Photo{
        QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'))),
        std::nullopt, aspect};
}

} // namespace

TEST(Carousel, OrderSequences)
{
    // Read in fives: 2 3 1 4 0, then 2 1 4 3 0, then 1 3 4 2 0. Each round is a new order, and
    // none starts with the index that ended the one before.
    EXPECT_EQ(shown(0, 14, 5, zeroSeed), (std::vector<qsizetype>{2, 3, 1, 4, 0, 2, 1, 4, 3, 0, 1, 3, 4, 2, 0}));
    EXPECT_EQ(shown(0, 15, 4, countingSeed),
              (std::vector<qsizetype>{2, 3, 1, 0, 2, 0, 1, 3, 0, 3, 2, 1, 2, 1, 0, 3}));
    EXPECT_EQ(shown(-3, 3, 1, zeroSeed), (std::vector<qsizetype>(7, 0)));
    // An empty list still yields 0, which is no valid index there, so callers must check for
    // emptiness themselves.
    EXPECT_EQ(shown(0, 0, 0, zeroSeed), (std::vector<qsizetype>{0}));
    const QUuid oddLast = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000003"));
    // With two photos a round may not start with the one just shown, so it has to repeat the
    // previous order and the hours simply alternate.
    EXPECT_EQ(shown(0, 2, 2, oddLast), (std::vector<qsizetype>{1, 0, 1}));
    EXPECT_EQ(shown(-2, 0, 2, countingSeed), (std::vector<qsizetype>{1, 0, 1}));
}

TEST(Carousel, EveryRoundShowsEachPhotoOnceAndNeverRepeatsAtTheSeam)
{
    const QUuid seeds[] = {zeroSeed, countingSeed, QUuid::fromString(QStringLiteral("f81d4fae-7dec-11d0-a765-00a0c91e6bf6"))};
    for (const QUuid &seed : seeds) {
        for (qsizetype n = 3; n <= 30; n += 9) {
            for (qint64 round = -3; round <= 3; ++round) {
                // Round r covers hours r * n to r * n + n - 1; for n = 3, round -1 is hours -3 to
                // -1.
                std::vector<qsizetype> hours = shown(round * n, round * n + n - 1, n, seed);
                // Must run before the sort, which loses the order the hours came in.
                EXPECT_NE(hours.front(), CarouselPayload::index(round * n - 1, n, seed));
                std::sort(hours.begin(), hours.end());
                for (qsizetype i = 0; i < n; ++i)
                    EXPECT_EQ(hours[static_cast<std::size_t>(i)], i);
            }
        }
    }
}

TEST(Carousel, ExtremeHoursStayInBounds)
{
    // A C++ remainder takes the sign of the dividend, so negative hours are where an index could
    // drop below 0.
    for (const qint64 h : {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), qint64(-1)}) {
        for (const qsizetype n : {3, 7, 30}) {
            const qsizetype i = CarouselPayload::index(h, n, countingSeed);
            EXPECT_GE(i, 0);
            EXPECT_LT(i, n);
        }
    }
}

TEST(Carousel, HoursAndChanges)
{
    // Half an hour before the epoch belongs to hour -1. Cutting off towards zero would give 0 and
    // make hour 0 two hours long.
    EXPECT_EQ(CarouselPayload::hour(Date{-1800}), -1);
    EXPECT_EQ(CarouselPayload::hour(Date{0}), 0);
    EXPECT_EQ(CarouselPayload::hour(Date{3599.999}), 0);
    EXPECT_EQ(CarouselPayload::hour(Date{3600}), 1);
    // Casting a double outside the 64-bit range is undefined, so huge times stop at the limit and
    // NaN counts as hour 0.
    EXPECT_EQ(CarouselPayload::hour(Date{1e300}), std::numeric_limits<qint64>::max());
    EXPECT_EQ(CarouselPayload::hour(Date{std::nan("")}), 0);
    // 3600.5 lies in hour 1, which ends at 2 * 3600 = 7200; -1800 lies in hour -1, which ends at
    // 0.
    EXPECT_EQ(CarouselPayload::nextChange(Date{3600.5}), Date{7200});
    EXPECT_EQ(CarouselPayload::nextChange(Date{-1800}), Date{0});
}

TEST(Carousel, ShowingPicksThePhotoOfTheHour)
{
    const CarouselPayload carousel{{photo(1), photo(2), photo(3), photo(4), photo(5)}};
    EXPECT_EQ(carousel.showing(Date{2 * 3600 + 10}, zeroSeed), photo(2)); // hour 2 shows index 1
    EXPECT_EQ(CarouselPayload{}.showing(Date{0}, zeroSeed), std::nullopt);
}

TEST(Carousel, AddSkipsRepeatsAndStopsAtThirty)
{
    CarouselPayload carousel;
    for (int i = 0; i < 29; ++i)
        carousel.add({photo(i)});
    // Room is left for one photo: 100 goes in, 101 and 102 are dropped without an error.
    carousel.add({photo(100), photo(101), photo(102)});
    ASSERT_EQ(carousel.photos.size(), 30u);
    EXPECT_EQ(carousel.photos.back(), photo(100));

    CarouselPayload small;
    auto sameIdDifferentDetails = photo(1, 1.5);
    sameIdDifferentDetails.takenAt = Date{10};
    // Only the media id decides what is a repeat. The first entry wins, so the later aspect and
    // time for photo 1 are lost.
    small.add({photo(1), photo(2), sameIdDifferentDetails, photo(2)});
    EXPECT_EQ(small.photos, (std::vector{photo(1), photo(2)}));
}

TEST(Carousel, JsonLeavesOutAbsentDetails)
{
    const CarouselPayload::Photo bare = photo(7);
    EXPECT_EQ(Wire::serialize(bare.toJson()), QByteArray(R"({"mediaId":"00000000-0000-0000-0000-000000000007"})"));
    CarouselPayload::Photo full = photo(8, 0.75);
    full.takenAt = Wire::dateFromMilliseconds(1700000000123);
    const CarouselPayload carousel{{bare, full}};
    EXPECT_EQ(CarouselPayload::fromJson(Wire::parse(Wire::encode(carousel))), carousel);
    const CarouselPayload nulls = CarouselPayload::fromJson(
        Wire::parse(R"({"photos":[{"mediaId":"00000000-0000-0000-0000-000000000007","takenAt":null,"aspect":null}]})"));
    EXPECT_EQ(nulls.photos, std::vector{bare});
    // A missing list is an error, not an empty carousel.
    for (const char *json : {R"({})", R"({"photos":[{}]})", R"({"photos":[{"mediaId":"x"}]})", R"({"photos":{}})"})
        EXPECT_THROW(CarouselPayload::fromJson(Wire::parse(json)), WireDecodingError) << json;
}
