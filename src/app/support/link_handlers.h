#pragma once

#include <QString>
#include <QStringList>

namespace quillet {

// Whether the desktop has an application that opens links of a scheme
// ("tel", "sms"), as xdg-open and the desktops' own openers decide it: an
// application is the scheme's handler when a mimeapps.list names it as the
// default or an added association for x-scheme-handler/<scheme>, or when its
// desktop entry lists that type, and it is installed and not removed from
// the type again by a mimeapps.list. Links are handed to that application
// through xdg-open: without it nothing opens them, whatever is installed.
// Read from the files each time it is asked; nothing is run.
class LinkHandlers {
public:
    // `configDirs` and `dataDirs` in the order the XDG base directories give
    // them: the user's own first. `opener` is the program links are handed
    // to; empty when the desktop has none.
    LinkHandlers(QStringList configDirs, QStringList dataDirs, QString opener = QStringLiteral("xdg-open"));
    // The folders of this session's environment ($XDG_CONFIG_HOME,
    // $XDG_CONFIG_DIRS, $XDG_DATA_HOME, $XDG_DATA_DIRS and their defaults),
    // and xdg-open as found on its $PATH.
    static LinkHandlers fromEnvironment();
    // Where xdg-open is on this session's $PATH; empty when it is not there.
    static QString opener();

    bool handles(const QString &scheme) const;

private:
    QStringList m_configDirs;
    QStringList m_dataDirs;
    QString m_opener;
};

} // namespace quillet
