/*
 * Pins down the caption under each half of the window, from facts to words. The state function
 * first reduces a slot and its SlotFacts to one variant such as Showing, Quiet or Waiting; place
 * and detail then turn that variant into the two lines of text. Both ago and dwell word a length
 * of time, and initial picks the letter for a name. Times are passed in as arguments, so the
 * results don't depend on when the tests run.
 */
#include "core/window/window_caption.h"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::WindowCaption;

namespace {

Here lisbon(Date sampledAt)
{
    Here here;
    here.lat = 38.72;
    here.lon = -9.14;
    here.label = QStringLiteral("pr\u00edncipe real");
    here.tz = QStringLiteral("Europe/Lisbon");
    // A stay of 3 h 20 min, which later reads as "3 h here" because dwell drops the part hour.
    here.since = Date{sampledAt.secondsSince1970 - 3 * 3600 - 20 * 60};
    here.sampledAt = sampledAt;
    return here;
}

} // namespace

TEST(WindowCaption, States)
{
    const Date now{1'734'350'400}; // 2024-12-16 12:00 UTC
    // The pair sits on either side of the ten-minute limit: at 599 s a partner's place is still
    // fresh, at 600 s it is quiet.
    const Here fresh = lisbon(Date{now.secondsSince1970 - 599});
    const Here old = lisbon(Date{now.secondsSince1970 - 600});
    struct Case {
        const char *what;
        PartnerID slot;
        SlotFacts facts;
        State expected;
    };
    const Case cases[] = {
        {"partner fresh", PartnerID::b, {PartnerID::a, true, fresh, LocationSharing::closed}, Showing{fresh}},
        {"partner quiet", PartnerID::b, {PartnerID::a, true, old, LocationSharing::closed}, Quiet{old}},
        {"mine however old",
         PartnerID::a,
         {PartnerID::a, false, old, LocationSharing::sharing},
         Showing{old}},
        {"mine closed", PartnerID::a, {PartnerID::a, true, std::nullopt, LocationSharing::closed}, Closed{}},
        {"mine asking", PartnerID::a, {PartnerID::a, true, std::nullopt, LocationSharing::asking}, Asking{}},
        {"mine on, nothing yet",
         PartnerID::a,
         {PartnerID::a, true, std::nullopt, LocationSharing::sharing},
         Asking{}},
        {"mine denied", PartnerID::a, {PartnerID::a, true, std::nullopt, LocationSharing::denied}, Denied{}},
        {"partner silent",
         PartnerID::b,
         {PartnerID::a, true, std::nullopt, LocationSharing::closed},
         Waiting{}},
        {"partner unpaired",
         PartnerID::b,
         {PartnerID::a, false, fresh, LocationSharing::closed},
         NotConnected{}},
        {"who am I, unpaired",
         PartnerID::a,
         {std::nullopt, false, std::nullopt, LocationSharing::closed},
         NotConnected{}},
        {"who am I, paired",
         PartnerID::a,
         {std::nullopt, true, std::nullopt, LocationSharing::sharing},
         Waiting{}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(state(c.slot, c.facts, now), c.expected) << c.what;
}

TEST(WindowCaption, Lines)
{
    const Date now{1'734'350'400}; // 12:00 UTC, 12:00 in Lisbon in winter
    const Here here = lisbon(now);
    // The last argument marks my own side, where the name "mo" is left out and a missing place
    // reads "your window".
    EXPECT_EQ(place("mo", Showing{here}, true), QStringLiteral("pr\u00edncipe real"));
    EXPECT_EQ(place("mo", Quiet{here}, false), QStringLiteral("mo \u00b7 pr\u00edncipe real"));
    EXPECT_EQ(place("mo", Asking{}, true), "your window");
    EXPECT_EQ(place("mo", Denied{}, true), "your window");
    EXPECT_EQ(place("mo", Waiting{}, false), "mo");
    EXPECT_EQ(place("mo", NotConnected{}, false), "mo");

    EXPECT_EQ(detail(Showing{here}, now, false), QStringLiteral("12:00 pm \u00b7 3 h here"));
    // The place was sampled at now, so this reads it 17 minutes later; minutes go in steps of
    // five, giving 15.
    EXPECT_EQ(detail(Quiet{here}, Date{now.secondsSince1970 + 17 * 60}, false),
              QStringLiteral("quiet \u00b7 15 min ago"));
    EXPECT_EQ(detail(Closed{}, now, true), "nothing is shared");
    EXPECT_EQ(detail(Asking{}, now, true), QStringLiteral("asking\u2026"));
    EXPECT_EQ(detail(Denied{}, now, true), "turn it on in system settings");
    EXPECT_EQ(detail(Waiting{}, now, false), "hasn't opened their window yet");
    EXPECT_EQ(detail(NotConnected{}, now, false), "not connected yet");

    Here nowhere = here;
    nowhere.tz = QStringLiteral("Not/AZone");
    // An unknown zone must still yield some time. The exact text is not checked, only that the
    // caption isn't blank.
    EXPECT_FALSE(time(nowhere, now).isEmpty());
    Here tokyo = here;
    tokyo.tz = QStringLiteral("Asia/Tokyo");
    // Tokyo is nine hours ahead of UTC, so 12:00 UTC reads 9:00 pm.
    EXPECT_EQ(time(tokyo, now), "9:00 pm");
}

TEST(WindowCaption, AgoAndDwell)
{
    struct Case {
        double seconds;
        const char *ago;
        const char *dwell;
    };
    // The rows sit on the edges between wordings. A negative age, from a sample stamped ahead of
    // now, counts as a moment. Hours round down, so 19 h 59 min is still 19 h, while dwell turns
    // to "all day" at 20 h and ago waits until 24 h for "yesterday".
    const Case cases[] = {
        {-30, "a moment ago", "just got here"},
        {59, "a moment ago", "just got here"},
        {4 * 60 + 59, "a moment ago", "just got here"},
        {5 * 60, "5 min ago", "5 min here"},
        {17 * 60, "15 min ago", "15 min here"},
        {64 * 60, "an hour ago", "1 h here"},
        {2 * 3600, "2 h ago", "2 h here"},
        {(19 * 60 + 59) * 60, "19 h ago", "19 h here"},
        {20 * 3600, "20 h ago", "all day"},
        {24 * 3600, "yesterday", "all day"},
        {48 * 3600, "a while ago", "all day"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ago(Date{0}, Date{c.seconds}), c.ago) << c.seconds;
        EXPECT_EQ(dwell(c.seconds), c.dwell) << c.seconds;
    }
}

TEST(WindowCaption, Initials)
{
    struct Case {
        const char *name;
        QString initial;
    };
    // Surrounding space is trimmed first, and an empty result gives the heart. The placeholder
    // names match by case, so "you" gives the heart but "You" gives Y. An e followed by a
    // combining accent stays together as one letter, which taking the first code unit would split.
    const Case cases[] = {
        {"", QStringLiteral("\u2665")},
        {"  \n", QStringLiteral("\u2665")},
        {"you", QStringLiteral("\u2665")},
        {"your person", QStringLiteral("\u2665")},
        {"You", "Y"},
        {"  mo  ", "M"},
        {"\u00e9lise", QStringLiteral("\u00c9")},
        {"e\u0301lise", QStringLiteral("E\u0301")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(initial(QString::fromUtf8(c.name)), c.initial) << c.name;
}
