#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace quillet {

// What a link on the command line or from a second launch is.
enum class LinkKind {
    deepLink,     // the app's own scheme, "plimsy://..."
    universalLink // a web page address (http or https)
};

// The kind of `url`, or nothing when the app does not take such links.
std::optional<LinkKind> linkKind(const QUrl &url);

// The executable's command line: `quillet [-key value]... [URL]...`.
// Each "-key value" pair joins the argument domain, whose values override the
// stored settings of the same name for this run only; they stay text, as typed.
// Every other argument that is a link the app takes is kept in order.
struct CommandLine {
    QHash<QString, QString> arguments;
    QList<QUrl> links;
    // Arguments that were neither (a "-key" without a value, an unknown word).
    QStringList ignored;

    // `arguments` as QCoreApplication::arguments() gives them, program first.
    static CommandLine parse(const QStringList &arguments);
};

} // namespace quillet
