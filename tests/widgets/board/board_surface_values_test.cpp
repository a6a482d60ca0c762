/*
 * Pins the plain values around the board without showing a widget: what a presence makes of names,
 * positions and pairing, how sharing states read from text, and how each mode scales the canvas.
 * Each test fills in or builds a value by hand and checks what is derived from it.
 */
#include "widgets/board/board_decoration.h"
#include "widgets/board/board_mode.h"
#include "widgets/board/board_presence.h"

#include <gtest/gtest.h>

using namespace quillet;

TEST(BoardPresence, NamesPossessivesAndNamedness)
{
    struct Case {
        QString stored; // under slot a
        std::optional<PartnerID> me;
        QString name;
        QString possessive;
        bool named;
    };
    // Names are trimmed, and a blank one counts as none. A nameless slot is then worded from the
    // reader's side: "you" when `me` is that slot, "your person" when `me` is not set.
    const std::vector<Case> cases{
        {"  Mo \n", PartnerID::b, "Mo", "Mo's", true},
        {"   ", PartnerID::a, "you", "your", false},
        {"", std::nullopt, "your person", "their", false},
        {"Ana Lu", std::nullopt, "Ana Lu", "Ana Lu's", true},
    };
    for (const Case &c : cases) {
        BoardPresence presence;
        presence.names[PartnerID::a] = c.stored;
        presence.me = c.me;
        EXPECT_EQ(presence.name(PartnerID::a), c.name);
        EXPECT_EQ(presence.possessive(PartnerID::a), c.possessive);
        EXPECT_EQ(presence.isNamed(PartnerID::a), c.named);
        // Reading never changes the stored name.
        EXPECT_EQ(presence.names[PartnerID::a], c.stored);
    }
    BoardPresence nobody;
    EXPECT_EQ(nobody.name(PartnerID::b), QStringLiteral("your person"));
    EXPECT_EQ(nobody.possessive(PartnerID::b), QStringLiteral("their"));
}

TEST(BoardPresence, TogetherOnlyWhenBothAreFreshAndClose)
{
    const Date now = Date::fromSeconds(1'800'000'000);
    // 1500 m north along a meridian is 1500 / 6371008.8 radians of latitude.
    const double metresPerDegree = 6371008.8 * M_PI / 180;
    // b stands due north of a: at roughly 111195 m per degree, 1499.9 m is about 0.01349 degrees.
    // Changing the latitude alone avoids having to allow for degrees of longitude, which shrink
    // towards the poles.
    auto presenceWith = [&](double ageA, double ageB, double metres, bool both = true) {
        BoardPresence presence;
        Here a;
        a.lat = 48;
        a.lon = 11;
        a.sampledAt = now.addingSeconds(-ageA);
        Here b = a;
        b.lat += metres / metresPerDegree;
        b.sampledAt = now.addingSeconds(-ageB);
        presence.here[PartnerID::a] = a;
        if (both)
            presence.here[PartnerID::b] = b;
        return presence;
    };
    // Both samples must be under 600 s old, with 600 itself too old, and the distance limit lies
    // between 1499.9 and 1500.5 m.
    EXPECT_TRUE(presenceWith(599, 599, 1499.9).isTogether(now));
    EXPECT_FALSE(presenceWith(600, 10, 100).isTogether(now));
    EXPECT_FALSE(presenceWith(10, 10, 1500.5).isTogether(now));
    EXPECT_FALSE(presenceWith(10, 10, 0, false).isTogether(now));
}

TEST(BoardPresence, EmptyCountsBothPairedAndNobodyOnline)
{
    const BoardPresence empty = BoardPresence::empty();
    EXPECT_TRUE(empty.isPaired(PartnerID::a));
    EXPECT_TRUE(empty.isPaired(PartnerID::b));
    EXPECT_FALSE(empty.isOnline(PartnerID::a));
    EXPECT_FALSE(empty.me.has_value());
    EXPECT_EQ(empty.locationSharing, LocationSharing::closed);
    // Equal values must hash alike, or hashed containers could not find them again.
    EXPECT_EQ(qHash(empty), qHash(BoardPresence::empty()));
}

TEST(BoardSurfaceValues, LocationSharingDecorationAndModes)
{
    EXPECT_EQ(fromString<LocationSharing>(u"sharing"), LocationSharing::sharing);
    // Matching is by exact case, and text that does not match gives no value.
    EXPECT_FALSE(fromString<LocationSharing>(u"Sharing"));
    EXPECT_EQ(toString(LocationSharing::asking), QStringLiteral("asking"));

    BoardDecoration one;
    BoardDecoration two;
    EXPECT_EQ(one, BoardDecoration::none());
    // Raising this counter alone is enough to make two decorations differ.
    two.sendGeneration = 1;
    EXPECT_NE(one, two);

    QSet<InkRef> erasing{{QUuid(), 3}, {QUuid::createUuid(), 0}, {QUuid(), 0}};
    EXPECT_EQ(linesOf(erasing, QUuid()), (QSet<int>{0, 3}));

    // These scales fit a 1600 × 1000 canvas: the editor takes the smaller of 1600/1600 and
    // 500/1000, so the whole board shows, and the desktop takes the larger, so the rectangle is
    // filled.
    const QRectF wide(0, 0, 1600, 500);
    EXPECT_DOUBLE_EQ(boardTransform(BoardMode::editor, wide).scale(), 0.5);
    EXPECT_DOUBLE_EQ(boardTransform(BoardMode::desktop, wide).scale(), 1);
    EXPECT_TRUE(isEditable(BoardMode::editor));
    EXPECT_FALSE(isEditable(BoardMode::desktop));
}
