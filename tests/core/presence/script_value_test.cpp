/*
 * Pins down how a ScriptValue reads as text, number or list, when two of them are equal, and what
 * the player scripts look like. The value tests build each kind through its factory function and
 * compare the accessors with a table. The script test checks the length and layout of both texts
 * and the names of the player notifications.
 */
#include "core/presence/music_scripts.h"
#include "core/presence/script_value.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillet;

namespace {

// One row of the accessor table. An empty text or number means the accessor has to return nothing;
// for lists only the presence is compared, not the content.
struct AccessorCase {
    const char *name;
    ScriptValue value;
    std::optional<QString> text;
    std::optional<double> number;
    bool isList;
};

} // namespace

TEST(ScriptValue, AccessorsByCase)
{
    // Text counts as a number only when the whole of it parses with a decimal point: "-3e2" gives
    // -300, while a blank at either end, a trailing letter or a comma gives nothing. Numbers turn
    // into text with a fraction and without an exponent, so 7 reads "7.0". For negative zero only
    // the text shows the sign, since -0.0 equals 0.0 as a double.
    const AccessorCase cases[] = {
        {"text", ScriptValue::string(QStringLiteral("playing")), QStringLiteral("playing"), std::nullopt,
         false},
        {"numeric text", ScriptValue::string(QStringLiteral("12.5")), QStringLiteral("12.5"), 12.5, false},
        {"signed text", ScriptValue::string(QStringLiteral("-3e2")), QStringLiteral("-3e2"), -300.0, false},
        {"leading blank", ScriptValue::string(QStringLiteral(" 12.5")), QStringLiteral(" 12.5"), std::nullopt,
         false},
        {"trailing blank", ScriptValue::string(QStringLiteral("12.5 ")), QStringLiteral("12.5 "),
         std::nullopt, false},
        {"trailing letter", ScriptValue::string(QStringLiteral("12.5s")), QStringLiteral("12.5s"),
         std::nullopt, false},
        {"comma decimal", ScriptValue::string(QStringLiteral("12,5")), QStringLiteral("12,5"), std::nullopt,
         false},
        {"empty text", ScriptValue::string(QString()), QString(), std::nullopt, false},
        {"whole number", ScriptValue::number(7), QStringLiteral("7.0"), 7.0, false},
        {"fraction", ScriptValue::number(215.5), QStringLiteral("215.5"), 215.5, false},
        {"negative zero", ScriptValue::number(-0.0), QStringLiteral("-0.0"), -0.0, false},
        {"large", ScriptValue::number(1e20), QStringLiteral("100000000000000000000.0"), 1e20, false},
        {"true", ScriptValue::boolean(true), QStringLiteral("true"), 1.0, false},
        {"false", ScriptValue::boolean(false), QStringLiteral("false"), 0.0, false},
        {"list", ScriptValue::list({ScriptValue::number(1)}), std::nullopt, std::nullopt, true},
        {"missing", ScriptValue::missing(), std::nullopt, std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.stringValue(), c.text);
        EXPECT_EQ(c.value.doubleValue(), c.number);
        EXPECT_EQ(c.value.listValue().has_value(), c.isList);
    }
}

// Equal accessors do not make equal values: the string "1.0" and the number 1 share the same text,
// true and the number 1 share the same double, and both pairs still differ.
TEST(ScriptValue, ComparesByCaseAndPayload)
{
    EXPECT_EQ(ScriptValue::list({}), ScriptValue::list({}));
    EXPECT_NE(ScriptValue::string(QStringLiteral("1.0")), ScriptValue::number(1));
    EXPECT_NE(ScriptValue::boolean(true), ScriptValue::number(1));
    EXPECT_EQ(ScriptValue(), ScriptValue::missing());
    // A missing entry keeps its place in a list, so this one has two elements and differs from the
    // list without it.
    const auto nested = ScriptValue::list({ScriptValue::string(QStringLiteral("a")), ScriptValue::missing()});
    EXPECT_EQ(nested.listValue()->size(), 2u);
    EXPECT_NE(nested, ScriptValue::list({ScriptValue::string(QStringLiteral("a"))}));
}

TEST(MusicScripts, ScriptsAreTheFixedTexts)
{
    // Sizes are UTF-8 bytes without a final newline, so an edit that adds or removes even one
    // blank shows up here.
    EXPECT_EQ(MusicScripts::source(MusicSource::spotify).toUtf8().size(), 343);
    EXPECT_EQ(MusicScripts::source(MusicSource::appleMusic).toUtf8().size(), 342);
    for (const MusicSource player : allCases<MusicSource>()) {
        const QString script = MusicScripts::source(player);
        EXPECT_FALSE(script.endsWith(QLatin1Char('\n')));
        const QStringList lines = script.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 6);
        EXPECT_EQ(lines[0], QStringLiteral("tell application id \"%1\"").arg(bundleID(player)));
        // The inner lines are indented by exactly four blanks: four must be there and a fifth must
        // not.
        for (int i = 1; i <= 4; ++i)
            EXPECT_TRUE(lines[i].startsWith(QStringLiteral("    ")) &&
                        !lines[i].startsWith(QStringLiteral("     ")));
        EXPECT_EQ(lines[5], QStringLiteral("end tell"));
    }
    EXPECT_TRUE(MusicScripts::spotify.contains(QStringLiteral("spotify url of activeTrack")));
    EXPECT_TRUE(MusicScripts::appleMusic.contains(QStringLiteral("persistent ID of activeTrack")));
    EXPECT_EQ(MusicScripts::notificationName(MusicSource::spotify),
              QStringLiteral("com.spotify.client.PlaybackStateChanged"));
    EXPECT_EQ(MusicScripts::notificationName(MusicSource::appleMusic),
              QStringLiteral("com.apple.Music.playerInfo"));
}
