/*
 * Pins the text names of the enums used in the JSON, the order of their cases and the strict
 * lookup from text back to a value. A name that is not known gives nothing when looked up
 * directly, but an error with its key when read from an object.
 */
#include "core/model/activity.h"
#include "core/model/background_id.h"
#include "core/model/item_kind.h"
#include "core/model/music_source.h"
#include "core/model/partner_id.h"
#include "core/model/temperature_unit.h"
#include "core/model/wire.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// Collects the names in the order of allCases and checks on the way that each name leads back to
// its own value, so every list compared below is a round trip too.
template <WireEnum E>
QStringList rawValuesOf()
{
    QStringList raw;
    for (E value : allCases<E>()) {
        raw << toString(value);
        EXPECT_EQ(fromString<E>(toString(value)), value);
    }
    return raw;
}

} // namespace

TEST(Identifiers, CasesAndRawValuesInOrder)
{
    // Data written with one of these names stops reading once the name changes, so a mismatch here
    // means a change of format.
    EXPECT_EQ(rawValuesOf<PartnerID>(), QStringList({"a", "b"}));
    EXPECT_EQ(rawValuesOf<BackgroundID>(), QStringList({"butter", "blush", "sage", "sky", "lilac", "oat"}));
    EXPECT_EQ(rawValuesOf<ItemKind>(),
              QStringList({"note", "photo", "countdown", "nowPlayingSlot", "location", "timezones", "calendar",
                           "pomodoro", "sticker", "doodle", "carousel"}));
    // Positions count from 0, so calendar is the seventh kind.
    EXPECT_EQ(allCases<ItemKind>()[6], ItemKind::calendar);
    EXPECT_EQ(rawValuesOf<TemperatureUnit>(), QStringList({"c", "f"}));
    EXPECT_EQ(rawValuesOf<Activity>(), QStringList({"idle", "editing"}));
    EXPECT_EQ(rawValuesOf<MusicSource>(), QStringList({"spotify", "appleMusic"}));
}

TEST(Identifiers, UnknownOrMiscasedTextGivesNothing)
{
    // Lookup is by exact case; "Butter" is not "butter".
    EXPECT_EQ(fromString<BackgroundID>(u"Butter"), std::nullopt);
    EXPECT_EQ(fromString<BackgroundID>(u"mint"), std::nullopt);
    EXPECT_EQ(fromString<ItemKind>(u"nowplayingslot"), std::nullopt);
    EXPECT_EQ(fromString<TemperatureUnit>(u"celsius"), std::nullopt);
    EXPECT_EQ(fromString<PartnerID>(u""), std::nullopt);
}

TEST(Identifiers, MembersOfTheirOwn)
{
    EXPECT_EQ(other(PartnerID::a), PartnerID::b);
    EXPECT_EQ(other(PartnerID::b), PartnerID::a);
    EXPECT_EQ(bundleID(MusicSource::spotify), QStringLiteral("com.spotify.client"));
    EXPECT_EQ(bundleID(MusicSource::appleMusic), QStringLiteral("com.apple.Music"));
    // The hash is that of the name under the same seed, not that of the enum's number.
    EXPECT_EQ(qHash(BackgroundID::sage, 3), qHash(QStringLiteral("sage"), 3));
}

TEST(Identifiers, AnUnknownNameFailsTheReadInsteadOfFallingBack)
{
    // Both keys are present and hold text, so only the names can be at fault: "mint" is unknown
    // and "A" is in the wrong case. That is why the kind is dataCorrupted and not a missing key or
    // a wrong type.
    const WireObject object = Wire::parse(R"({"background":"mint","author":"A"})").toObject();
    try {
        object.enumeration<BackgroundID>(QLatin1StringView("background"));
        FAIL() << "read an unknown background";
    } catch (const WireDecodingError &error) {
        EXPECT_EQ(error.kind(), WireDecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.codingPath(), QStringLiteral("background"));
    }
    EXPECT_THROW(object.enumeration<PartnerID>(QLatin1StringView("author")), WireDecodingError);
}
