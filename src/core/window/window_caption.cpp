/*
 * Turns the facts about one person's slot into the short texts of a window pane. state() settles
 * which state applies, and place() and detail() word that state, so the two lines agree when they
 * are given the same value. Elapsed times go through one whole-minute count before ago() or
 * dwell() picks a phrase. No state is kept between calls: the current instant is passed in.
 */
#include "window_caption.h"

#include "core/support/time_zones.h"
#include "core/support/unicode_text.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillet::WindowCaption {

namespace {

// Whole minutes, cut toward zero.
long long wholeMinutes(double seconds)
{
    const double minutes = std::trunc(seconds / 60);
    // Casting a non-finite double to an integer is undefined, so infinities become the limits
    // here. NaN fails the comparison and gives the minimum.
    if (!std::isfinite(minutes))
        return minutes > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
    return static_cast<long long>(std::clamp(minutes, -9.0e18, 9.0e18));
}

} // namespace

// The order of the tests is the rule. An unpaired person's place is ignored even if one is
// present, and a known place wins over the sharing setting.
State state(PartnerID slot, const SlotFacts &facts, Date now)
{
    const bool isMine = facts.me && *facts.me == slot;
    if (!isMine && !facts.isPaired)
        return NotConnected{};
    if (facts.here) {
        // My own place counts as showing at any age; only the other person's can turn quiet.
        if (isMine || facts.here->isFresh(now))
            return Showing{*facts.here};
        return Quiet{*facts.here};
    }
    if (isMine) {
        switch (facts.locationSharing) {
        case LocationSharing::closed:
            return Closed{};
        case LocationSharing::denied:
            return Denied{};
        case LocationSharing::asking:
        case LocationSharing::sharing:
            return Asking{};
        }
    }
    return Waiting{};
}

QString place(const QString &name, const State &state, bool isMine)
{
    const Here *here = nullptr;
    if (const auto *showing = std::get_if<Showing>(&state))
        here = &showing->here;
    else if (const auto *quiet = std::get_if<Quiet>(&state))
        here = &quiet->here;
    if (here)
        return isMine ? here->label : name + QStringLiteral(" \u00b7 ") + here->label;
    // state() gives these three only for my own slot, so the wording needs no isMine.
    if (std::holds_alternative<Closed>(state) || std::holds_alternative<Asking>(state) ||
        std::holds_alternative<Denied>(state))
        return QStringLiteral("your window");
    return name;
}

QString detail(const State &state, Date now, bool isMine)
{
    Q_UNUSED(isMine);
    // An arrival later than now counts as zero seconds, which reads "just got here".
    if (const auto *showing = std::get_if<Showing>(&state))
        return time(showing->here, now) + QStringLiteral(" \u00b7 ") +
               dwell(std::max(0.0, now.secondsSince(showing->here.since)));
    if (const auto *quiet = std::get_if<Quiet>(&state))
        return QStringLiteral("quiet \u00b7 ") + ago(quiet->here.sampledAt, now);
    if (std::holds_alternative<Closed>(state))
        return QStringLiteral("nothing is shared");
    if (std::holds_alternative<Asking>(state))
        return QStringLiteral("asking\u2026");
    if (std::holds_alternative<Denied>(state))
        return QStringLiteral("turn it on in system settings");
    if (std::holds_alternative<Waiting>(state))
        return QStringLiteral("hasn't opened their window yet");
    return QStringLiteral("not connected yet");
}

QString initial(const QString &name)
{
    // The placeholders match in lower case only: "You" gives "Y", not the heart.
    const QString trimmed = UnicodeText::trimmed(name);
    if (trimmed.isEmpty() || trimmed == QLatin1String("you") || trimmed == QLatin1String("your person"))
        return QStringLiteral("\u2665");
    const QStringList characters = UnicodeText::characters(trimmed);
    return characters.isEmpty() ? QStringLiteral("\u2665") : characters.first().toUpper();
}

// Minutes are cut down to steps of five, so 59 gives "55 min ago". A negative span falls in the
// first case.
QString ago(Date from, Date to)
{
    const long long m = wholeMinutes(to.secondsSince(from));
    if (m < 5)
        return QStringLiteral("a moment ago");
    if (m < 60)
        return QString::number(m / 5 * 5) + QStringLiteral(" min ago");
    if (m < 120)
        return QStringLiteral("an hour ago");
    if (m < 1440)
        return QString::number(m / 60) + QStringLiteral(" h ago");
    if (m < 2880)
        return QStringLiteral("yesterday");
    return QStringLiteral("a while ago");
}

// Same steps as ago(), but 1200 minutes (20 hours) already count as all day.
QString dwell(double seconds)
{
    const long long m = wholeMinutes(seconds);
    if (m < 5)
        return QStringLiteral("just got here");
    if (m < 60)
        return QString::number(m / 5 * 5) + QStringLiteral(" min here");
    if (m < 120)
        return QStringLiteral("1 h here");
    if (m < 1200)
        return QString::number(m / 60) + QStringLiteral(" h here");
    return QStringLiteral("all day");
}

QString time(const Here &here, Date at)
{
    // Rounding down keeps instants before 1970 from slipping forward a millisecond. The C locale
    // keeps AM and PM in English on every system.
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::floor(at.secondsSince1970 * 1000)), TimeZones::namedOrCurrent(here.tz));
    return QLocale::c().toString(moment, QStringLiteral("h:mm AP")).toLower();
}

} // namespace quillet::WindowCaption
