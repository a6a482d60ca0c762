/*
 * Decides from desktop entries and mimeapps.list files whether links of a scheme can be opened.
 * fromEnvironment() puts the folders in order of precedence, and handles() depends on that order
 * throughout. It first indexes the installed entries by id, then walks the association lists while
 * collecting removals, and last falls back to the types the entries declare themselves. Nothing is
 * cached between calls, so a newly installed application counts at the next question.
 */
#include "link_handlers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

namespace quillet {

namespace {

// One desktop-entry style file: its groups, each a map of keys to raw values.
using KeyFile = QHash<QString, QHash<QString, QString>>;

// A file that is missing, unreadable or too large gives no groups, so callers treat it like an
// empty one. Keys before the first header land under an empty group name, a group that appears
// twice is merged, and the last value of a repeated key stays.
KeyFile readKeyFile(const QString &path)
{
    KeyFile groups;
    QFile file(path);
    // Such files are a few kilobytes; a huge one is not one of them.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return groups;
    QString group;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // The first "=" splits the line, so a value may contain more of them. Lines without one,
        // or with nothing before it, are dropped.
        if (equals > 0)
            groups[group].insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return groups;
}

QStringList listValue(const KeyFile &file, const QString &group, const QString &key)
{
    return file.value(group).value(key).split(u';', Qt::SkipEmptyParts);
}

// The values of a list of types: types are read without case.
bool listsType(const QStringList &types, const QString &type)
{
    return types.contains(type, Qt::CaseInsensitive);
}

// An unset and an empty variable both give the fallback. Relative folders are skipped, since they
// would depend on the working directory.
QStringList envDirs(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    QStringList dirs;
    for (const QString &dir : (value.isEmpty() ? fallback : value).split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            dirs << dir;
    return dirs;
}

} // namespace

LinkHandlers::LinkHandlers(QStringList configDirs, QStringList dataDirs, QString opener)
    : m_configDirs(std::move(configDirs)), m_dataDirs(std::move(dataDirs)), m_opener(std::move(opener))
{
}

QString LinkHandlers::opener()
{
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
}

LinkHandlers LinkHandlers::fromEnvironment()
{
    const QString home = QDir::homePath();
    // The home variable names a single folder, so only the first entry is kept. It goes ahead of
    // the system folders because handles() lets earlier folders win.
    QStringList config = envDirs("XDG_CONFIG_HOME", home + QStringLiteral("/.config")).mid(0, 1);
    config << envDirs("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    QStringList data = envDirs("XDG_DATA_HOME", home + QStringLiteral("/.local/share")).mid(0, 1);
    data << envDirs("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    return LinkHandlers(config, data, opener());
}

bool LinkHandlers::handles(const QString &scheme) const
{
    if (m_opener.isEmpty())
        return false;
    // Lowercased because the lists are searched by exact key: "TEL" becomes
    // "x-scheme-handler/tel".
    const QString type = QStringLiteral("x-scheme-handler/") + scheme.toLower();

    // Every installed desktop entry by its id: the path under an
    // applications folder with "/" read as "-"; the first folder wins.
    QHash<QString, QString> installed;
    for (const QString &data : m_dataDirs) {
        const QString applications = QDir(data).filePath(QStringLiteral("applications"));
        QDirIterator it(applications, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // For example, applications/kde/phone.desktop gets the id "kde-phone.desktop", the
            // form in which the lists name it.
            const QString id = QDir(applications).relativeFilePath(path).replace(u'/', u'-');
            // A user's entry thus shadows the system's entry of the same id completely: if the
            // user's copy says Hidden=true, the system's copy is not consulted.
            if (!installed.contains(id))
                installed.insert(id, path);
        }
    }
    // A list may name an application that is no longer installed, or one that is hidden. Neither
    // counts, and the search goes on to the next id.
    const auto usable = [&](const QString &id) {
        const QString path = installed.value(id);
        return !path.isEmpty() &&
               readKeyFile(path).value(QStringLiteral("Desktop Entry")).value(QStringLiteral("Hidden")) !=
                   QLatin1String("true");
    };

    // The association lists, most important first: the desktop's own list
    // before the common one, the user's folders before the system's.
    QStringList lists;
    QStringList desktops;
    for (const QString &desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        desktops << desktop.toLower() + QStringLiteral("-mimeapps.list");
    desktops << QStringLiteral("mimeapps.list");
    for (const QString &config : m_configDirs)
        for (const QString &name : desktops)
            lists << QDir(config).filePath(name);
    for (const QString &data : m_dataDirs)
        for (const QString &name : desktops)
            lists << QDir(data).filePath(QStringLiteral("applications/") + name);

    // A list removes an association from the lists after it and from the entries.
    QSet<QString> removed;
    // Removals are gathered before the same list's defaults and additions are checked, so an id in
    // both counts as removed. An id removed in the user's list is also skipped when a system list
    // names it, but a removal further down cannot undo an earlier match.
    for (const QString &path : lists) {
        const KeyFile list = readKeyFile(path);
        for (const QString &id : listValue(list, QStringLiteral("Removed Associations"), type))
            removed.insert(id);
        for (const QString &group :
             {QStringLiteral("Default Applications"), QStringLiteral("Added Associations")})
            for (const QString &id : listValue(list, group, type))
                if (!removed.contains(id) && usable(id))
                    return true;
    }
    // Reached when no list settled the question. The hash has no fixed order, which does not
    // matter here because one matching entry is enough.
    for (auto it = installed.cbegin(); it != installed.cend(); ++it) {
        if (removed.contains(it.key()))
            continue;
        const KeyFile entry = readKeyFile(it.value());
        const auto &fields = entry.value(QStringLiteral("Desktop Entry"));
        if (fields.value(QStringLiteral("Hidden")) == QLatin1String("true"))
            continue;
        if (listsType(listValue(entry, QStringLiteral("Desktop Entry"), QStringLiteral("MimeType")), type))
            return true;
    }
    return false;
}

} // namespace quillet
