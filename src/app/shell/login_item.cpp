/*
 * Decides whether the desktop starts this installation at login by reading and writing one
 * autostart file. The status check builds the same Exec line that registering writes and looks for
 * it in the file, so both depend on execLine and its quoting. Nothing is cached: each status call
 * opens the file again, and a file that cannot be opened counts as not registered.
 */
#include "login_item.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace quillet {

namespace {
const QString entryName = QStringLiteral("quillet.desktop");

// Quotes a path for a desktop entry's Exec line: inside double quotes, with
// the characters the format reserves escaped by a backslash.
QString quotedForExec(const QString &path)
{
    // The path /opt/my$app comes out as "/opt/my\$app", quotes included; a space is kept as it is,
    // since the quotes cover it.
    QString quoted;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

QString execLine(const QString &launchPath)
{
    return QStringLiteral("Exec=") + quotedForExec(launchPath);
}
} // namespace

LoginItem::LoginItem(QString launchPath, QString folder)
    : m_launchPath(std::move(launchPath)), m_folder(std::move(folder))
{
}

QString LoginItem::currentLaunchPath()
{
    // The AppImage runtime sets this variable to the image file. The executable's own path would
    // then lie in a temporary mount that is gone after the app exits.
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    if (!appImage.isEmpty())
        return appImage;
    return QCoreApplication::applicationFilePath();
}

QString LoginItem::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart");
}

QString LoginItem::entryPath() const
{
    return m_folder + u'/' + entryName;
}

LoginItem::Status LoginItem::status() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return Status::notRegistered;
    bool startsThis = false;
    bool hidden = false;
    // The whole line has to match, case included, so extra arguments or another path do not count.
    // A hiding line wins wherever it stands in the file.
    const QString expected = execLine(m_launchPath);
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line == expected)
            startsThis = true;
        else if (line.compare(QStringLiteral("Hidden=true"), Qt::CaseInsensitive) == 0 ||
                 line.compare(QStringLiteral("X-GNOME-Autostart-enabled=false"), Qt::CaseInsensitive) == 0)
            hidden = true;
    }
    return startsThis && !hidden ? Status::enabled : Status::notRegistered;
}

void LoginItem::registerItem() const
{
    if (!QDir().mkpath(m_folder))
        throw LoginItemError(QStringLiteral("cannot create ") + m_folder);
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        throw LoginItemError(file.errorString());
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=quillet\n"
                                         "Comment=Your shared board, on the desktop\n") +
                          execLine(m_launchPath) +
                          QStringLiteral("\n"
                                         "Icon=quillet\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n");
    // The result is not checked here: commit also fails after a failed write, and then the earlier
    // entry stays untouched.
    file.write(entry.toUtf8());
    if (!file.commit())
        throw LoginItemError(file.errorString());
}

} // namespace quillet
