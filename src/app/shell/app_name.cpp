/*
 * Moves an installation from the former name to the current one across two launches. The first
 * launch renames the file, starts a detached shell that waits for this process, notes in the
 * settings whether the old path opened at login, and exits. The second, running under the new
 * name, finds that note and registers the new path. Everything outside goes through Environment's
 * functions, so both halves share only the settings key.
 */
#include "app_name.h"

#include "app/shell/install_location.h"
#include "app/shell/login_item.h"
#include "app/support/user_defaults.h"
#include "core/support/logging.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdlib>

namespace quillet::AppName {

std::optional<QString> renamed(const QString &fileName)
{
    const QString former = QString::fromLatin1(formerName);
    if (fileName == former)
        return QString::fromLatin1(currentName);
    // The dot is required: "Plimsy.AppImage" keeps its tail from index 6, ".AppImage", and becomes
    // "quillet.AppImage", while "Plimsy2" is left alone.
    if (fileName.startsWith(former + u'.'))
        return QString::fromLatin1(currentName) + fileName.mid(former.size());
    return std::nullopt;
}

QString waiterScript()
{
    // Signal 0 sends nothing and only tests whether the process exists. The exec makes the shell
    // become the app instead of staying as its parent, and the quotes keep paths with spaces
    // whole.
    return QStringLiteral("while /bin/kill -0 \"$1\" 2>/dev/null; do /bin/sleep 0.2; done; exec \"$2\"");
}

Environment Environment::current(UserDefaults &defaults)
{
    Environment environment;
    environment.installPath = InstallLocation::current().path;
    environment.defaults = &defaults;
    environment.isLoginItem = [](const QString &path) {
        return LoginItem(path).status() == LoginItem::Status::enabled;
    };
    environment.registerLoginItem = [](const QString &path, QString *error) {
        try {
            LoginItem(path).registerItem();
            return true;
        } catch (const LoginItemError &failure) {
            *error = failure.description();
            return false;
        }
    };
    environment.launch = [](const QString &program, const QStringList &arguments, QString *error) {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        if (process.startDetached())
            return true;
        *error = process.errorString();
        return false;
    };
    environment.processId = QCoreApplication::applicationPid();
    // _Exit runs no destructors or exit handlers, so whatever must survive has to be stored before
    // this is called.
    environment.exitNow = [](int status) { std::_Exit(status); };
    return environment;
}

void moveToCurrentNameIfNeeded(const Environment &environment)
{
    const QFileInfo install(environment.installPath);
    const auto newName = renamed(install.fileName());
    if (!newName)
        return;
    // An installation that does not own its files (a package, a read-only
    // mount) is never moved.
    if (!InstallLocation::ownsItsFiles(environment.installPath))
        return;
    const QString target = install.absolutePath() + u'/' + *newName;
    // exists() follows links and is false for a dangling one, so isSymLink() is asked as well;
    // nothing already at the target gets replaced.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink() ||
        !QFileInfo(install.absolutePath()).isWritable())
        return;
    // Asked before the rename, while the installation is still at the path its login entry was
    // made for.
    const bool wasLoginItem = environment.isLoginItem(environment.installPath);

    QFile bundle(environment.installPath);
    if (!bundle.rename(target)) {
        qCCritical(lcApp).noquote() << "could not rename the app:" << bundle.errorString();
        return;
    }
    QString launchError;
    // After -c and the script, "sh" fills $0, so the process id becomes $1 and the target $2.
    const QStringList arguments = {QStringLiteral("-c"), waiterScript(), QStringLiteral("sh"),
                                   QString::number(environment.processId), target};
    if (!environment.launch(QStringLiteral("/bin/sh"), arguments, &launchError)) {
        qCCritical(lcApp).noquote() << "could not arrange the relaunch, so the old name stays:"
                                    << launchError;
        // Undoes the rename, so the app stays where its user and login entry expect it.
        QFile::rename(target, environment.installPath);
        return;
    }
    // The settings file is written through at once, before the process ends.
    environment.defaults->setBool(QString::fromLatin1(wasLoginItemKey), wasLoginItem);
    qCInfo(lcApp).noquote() << QStringLiteral("renamed to %1; opening again from there").arg(*newName);
    environment.exitNow(0);
}

void finishRenameIfNeeded(const Environment &environment)
{
    const QString key = QString::fromLatin1(wasLoginItemKey);
    // No value means no move took place; a stored false means a move without a login entry, which
    // only needs the key cleared.
    const auto wasLoginItem = environment.defaults->boolValue(key);
    if (!wasLoginItem)
        return;
    // Removed before registering, so a failed registration is logged once and not tried again at
    // each launch.
    environment.defaults->remove(key);
    if (!*wasLoginItem)
        return;
    if (environment.isLoginItem(environment.installPath))
        return;
    const QString name = QFileInfo(environment.installPath).fileName();
    QString error;
    if (environment.registerLoginItem(environment.installPath, &error))
        qCInfo(lcApp).noquote() << QStringLiteral("login item now opens %1").arg(name);
    else
        qCCritical(lcApp).noquote() << "could not register the renamed app for login:" << error;
}

} // namespace quillet::AppName
