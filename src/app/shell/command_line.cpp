/*
 * Sorts the arguments into key-value pairs, links and leftovers in one pass from the left;
 * linkKind() decides what counts as a link.
 */
#include "command_line.h"

namespace quillet {

namespace {
const QString deepLinkScheme = QStringLiteral("plimsy");

bool isKey(const QString &argument)
{
    // "-key": a single dash and a name. "-" alone or "--" are not keys, and a
    // negative number is a value.
    if (argument.size() < 2 || argument[0] != u'-' || argument[1] == u'-')
        return false;
    return argument[1].isLetter();
}
} // namespace

std::optional<LinkKind> linkKind(const QUrl &url)
{
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == deepLinkScheme)
        return LinkKind::deepLink;
    // A web address needs a host, so "https:notes" is refused; the app's own scheme is taken
    // without one.
    if ((scheme == u"https" || scheme == u"http") && !url.host().isEmpty())
        return LinkKind::universalLink;
    return std::nullopt;
}

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine line;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (isKey(argument)) {
            if (i + 1 < arguments.size()) {
                // The next argument is taken as the value whatever it looks like: "-depth -3
                // notes" stores "-3" under "depth" and leaves "notes" to be ignored. A repeated
                // key keeps its last value.
                line.arguments.insert(argument.mid(1), arguments[i + 1]);
                ++i;
            } else {
                line.ignored.append(argument);
            }
            continue;
        }
        const QUrl url(argument, QUrl::StrictMode);
        if (linkKind(url))
            line.links.append(url);
        else
            line.ignored.append(argument);
    }
    return line;
}

} // namespace quillet
