/*
 * Checks how the start arguments are split into settings, links and ignored words, and how those
 * settings then override the stored ones for a single run. CommandLine::parse() produces the hash
 * that UserDefaults::setArguments() takes, so the last test uses both together and then opens the
 * settings file again to see what was really written. A separate test covers linkKind(), which
 * sorts links by scheme and turns down a web link without a host.
 */
#include "app/shell/command_line.h"
#include "app/support/user_defaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

struct ParseCase {
    const char *name;
    QStringList arguments; // without the program
    // Keys are stored without their leading dash, whereas an ignored argument keeps its text as it
    // was given.
    QHash<QString, QString> expectedArguments;
    QStringList expectedLinks;
    QStringList expectedIgnored;
};

class CommandLineParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParse, SplitsSettingsLinksAndTheRest)
{
    const ParseCase &c = GetParam();
    // The first entry is taken as the program name, as in argv, and skipped. Without it the first
    // real argument would be lost.
    const CommandLine line = CommandLine::parse(QStringList{QStringLiteral("quillet")} + c.arguments);
    EXPECT_EQ(line.arguments, c.expectedArguments);
    QStringList links;
    for (const QUrl &url : line.links)
        links.append(url.toString());
    EXPECT_EQ(links, c.expectedLinks);
    EXPECT_EQ(line.ignored, c.expectedIgnored);
}

// A key takes whatever comes next as its value, even "-x". A key with nothing after it is ignored,
// as "-serverURL" is. "--verbose" also stands last in its row, so the table does not show what
// happens when a word follows it. Repeating "-a" leaves one entry, with the value 2.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineParse,
    ::testing::Values(
        ParseCase{"nothing", {}, {}, {}, {}},
        ParseCase{"setting",
                  {"-serverURL", "http://127.0.0.1:8765"},
                  {{"serverURL", "http://127.0.0.1:8765"}},
                  {},
                  {}},
        ParseCase{"settingThenDeepLink",
                  {"-serverURL", "http://127.0.0.1:8765", "plimsy://join?i=abc"},
                  {{"serverURL", "http://127.0.0.1:8765"}},
                  {"plimsy://join?i=abc"},
                  {}},
        ParseCase{
            "valueLooksLikeAKeyStillAValue", {"-myDisplayName", "-x"}, {{"myDisplayName", "-x"}}, {}, {}},
        ParseCase{"laterValueWins", {"-a", "1", "-a", "2"}, {{"a", "2"}}, {}, {}},
        ParseCase{"keyWithoutValue", {"-serverURL"}, {}, {}, {"-serverURL"}},
        ParseCase{"universalLinkAndDeepLinkInOrder",
                  {"https://example.org/for/x?i=1", "plimsy://note"},
                  {},
                  {"https://example.org/for/x?i=1", "plimsy://note"},
                  {}},
        ParseCase{"otherSchemesAndWordsIgnored",
                  {"file:///etc/passwd", "hello", "--verbose"},
                  {},
                  {},
                  {"file:///etc/passwd", "hello", "--verbose"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LinkKind, TellsDeepLinksFromWebLinks)
{
    EXPECT_EQ(linkKind(QUrl("plimsy://join-invite?i=1")), LinkKind::deepLink);
    // QUrl turns the scheme into lower case while parsing, so capitals make no difference.
    EXPECT_EQ(linkKind(QUrl("PLIMSY://note")), LinkKind::deepLink);
    EXPECT_EQ(linkKind(QUrl("https://example.org/for/a")), LinkKind::universalLink);
    EXPECT_EQ(linkKind(QUrl("javascript:alert(1)")), std::nullopt);
    // The third slash begins the path, so the host is empty and the https scheme alone is not
    // enough.
    EXPECT_EQ(linkKind(QUrl("https:///nohost")), std::nullopt);
    EXPECT_EQ(linkKind(QUrl()), std::nullopt);
}

TEST(UserDefaultsArguments, StandInFrontOfTheStoredSettingsForThisRunOnly)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("settings.json");
    {
        // The inner scope ends this object before another one opens the same file, so the values
        // below are read back from disk.
        UserDefaults stored(path);
        stored.setString("serverURL", "https://stored.example.org");
        stored.setBool("showsBoardOnDesktop", true);
    }
    UserDefaults defaults(path);
    // All values arrive as text and are converted when read: "NO" becomes false and "12.5" a
    // number, while "maybe" is neither yes nor no. The first two keys also have stored values,
    // which the arguments must hide.
    defaults.setArguments(
        CommandLine::parse({"quillet", "-serverURL", "http://127.0.0.1:8765", "-showsBoardOnDesktop", "NO",
                            "-count", "12.5", "-sharesMusic", "maybe"})
            .arguments);
    EXPECT_EQ(defaults.string("serverURL"), QString("http://127.0.0.1:8765"));
    EXPECT_EQ(defaults.boolValue("showsBoardOnDesktop"), false);
    EXPECT_EQ(defaults.number("count"), 12.5);
    EXPECT_EQ(defaults.boolValue("sharesMusic"), std::nullopt) << "not a Bool: reads as missing";

    // Never written back: the next run reads what was stored.
    defaults.setString("myDisplayName", "sam");
    // A second reader without arguments. Had the write above saved the overrides too, it would
    // find the loopback address and false here instead of the stored values.
    UserDefaults next(path);
    EXPECT_EQ(next.string("serverURL"), QString("https://stored.example.org"));
    EXPECT_EQ(next.boolValue("showsBoardOnDesktop"), true);

    // The last sample shows that letter case and surrounding spaces are ignored.
    for (const char *yes : {"YES", "true", "1", " True "})
        EXPECT_EQ(UserDefaults::boolFromText(yes), true) << yes;
    for (const char *no : {"NO", "false", "0"})
        EXPECT_EQ(UserDefaults::boolFromText(no), false) << no;
}

} // namespace
