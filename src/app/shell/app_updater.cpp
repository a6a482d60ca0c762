/*
 * Drives an update framework with two timers and a few callbacks. The poll timer asks for
 * background checks, or looks for a stuck update while a session is running. A found build is
 * remembered with its time; once ready, it becomes a pending install that the retry timer offers
 * again until the app is quiet. Both ways out, install and rescue, first store whether the editor
 * is visible, which the next launch reads.
 */
#include "app_updater.h"

#include "app/support/user_defaults.h"
#include "core/support/logging.h"

#include <QApplication>
#include <QProcess>
#include <QWidget>

namespace quillet {

namespace {
const QString recoveredKey = QStringLiteral("updateRecoveredFor");
const QString reopenKey = QStringLiteral("reopenEditorAfterUpdate");
} // namespace

AppUpdater::AppUpdater(UserDefaults &defaults, const Clock &clock, AppActions actions, UpdaterTiming timing,
                       QObject *parent)
    : QObject(parent), m_defaults(defaults), m_clock(clock), m_actions(std::move(actions)), m_timing(timing)
{
    // Single-shot, because installWhenQuiet() starts it again itself while the app is busy. The
    // poll timer repeats, and start() sets it going.
    m_retry.setSingleShot(true);
    m_retry.setInterval(m_timing.retry);
    connect(&m_retry, &QTimer::timeout, this, [this] { installWhenQuiet(); });
    m_poll.setInterval(m_timing.poll);
    connect(&m_poll, &QTimer::timeout, this, [this] { pollTick(); });
}

AppUpdater::~AppUpdater() = default;

void AppUpdater::start(std::unique_ptr<UpdateFramework> framework, std::function<bool()> isQuiet)
{
    if (m_startCalled)
        return;
    m_startCalled = true;
    m_isQuiet = std::move(isQuiet);
    m_controller = std::move(framework);
    // The framework keeps these callbacks, so they hold a weak pointer and do nothing once the
    // updater is gone.
    QPointer<AppUpdater> self(this);
    m_controller->setCallbacks({
        [self](const QString &version) {
            if (self)
                self->updateFound(version);
        },
        [self](const QString &version, std::function<void()> installNow) {
            if (self)
                self->updateReady(version, std::move(installNow));
        },
        [self](const QString &error) {
            if (self)
                self->updateAborted(error);
        },
    });
    try {
        m_controller->start();
    } catch (const UpdateError &error) {
        qCCritical(lcUpdate).noquote() << "updater did not start:" << error.description();
        // Without a running framework there is nothing to check with: the
        // menus offer no update check.
        m_controller.reset();
        return;
    }
    // The poll timer's first tick comes a full interval later, so the first check is made here.
    m_controller->checkInBackground();
    m_poll.start();
}

void AppUpdater::pollTick()
{
    // With an install waiting, the retry timer is in charge and further checks are pointless.
    if (!m_controller || m_pendingInstall)
        return;
    if (m_controller->sessionInProgress())
        recoverIfStuck();
    else
        m_controller->checkInBackground();
}

void AppUpdater::updateFound(const QString &version)
{
    // A repeated report keeps the first time. Otherwise a build reported again every 600 s would
    // never reach the 1800 s rescue age.
    if (m_found && m_found->version == version)
        return;
    m_found = Found{version, m_clock.now()};
    qCInfo(lcUpdate).noquote() << QStringLiteral("found build %1").arg(version);
}

void AppUpdater::updateReady(const QString &version, std::function<void()> installNow)
{
    qCInfo(lcUpdate).noquote() << QStringLiteral("build %1 is ready to install").arg(version);
    // The build did get ready, so the rescue must no longer count its age.
    m_found.reset();
    m_pendingInstall = std::move(installNow);
    installWhenQuiet();
}

void AppUpdater::updateAborted(const QString &error)
{
    qCCritical(lcUpdate).noquote() << "update aborted:" << error;
}

void AppUpdater::installWhenQuiet()
{
    m_retry.stop();
    if (!m_pendingInstall)
        return;
    if (m_isQuiet()) {
        qCInfo(lcUpdate) << "installing and relaunching";
        // Moved out and cleared before the call, so the install cannot be started twice. The
        // explicit null is needed because a moved-from std::function has an unspecified state.
        auto install = std::move(m_pendingInstall);
        m_pendingInstall = nullptr;
        // Must come before install(), which may end the process.
        rememberEditor();
        install();
        return;
    }
    m_retry.start();
}

void AppUpdater::recoverIfStuck()
{
    if (!m_found)
        return;
    const double age = m_clock.now().secondsSince(m_found->at);
    // An age of exactly 1800 s still waits; at 2400 s the rescue goes on and logs 40 min.
    if (!(age > m_timing.rescueAfterSeconds))
        return;
    // One rescue per version, remembered across launches: a build that still fails to install must
    // not make the app quit again and again.
    if (m_defaults.string(recoveredKey) == m_found->version)
        return;
    // Nothing has been recorded yet, so a later poll tick can try again once the app is quiet.
    if (!m_isQuiet())
        return;
    qCInfo(lcUpdate).noquote()
        << QStringLiteral("build %1 was found %2 min ago and never got ready; quitting so it installs")
               .arg(m_found->version)
               .arg(qint64(age / 60));
    m_defaults.setString(recoveredKey, m_found->version);
    rememberEditor();
    // The waiter must be started while this process still lives, hence before terminate.
    if (m_actions.relaunchAfterQuitting)
        m_actions.relaunchAfterQuitting();
    if (m_actions.terminate)
        m_actions.terminate();
}

void AppUpdater::rememberEditor()
{
    const bool visible = m_actions.editorIsVisible && m_actions.editorIsVisible();
    // A false is written too, replacing any true left from earlier.
    m_defaults.setBool(reopenKey, visible);
}

bool AppUpdater::editorWasOpenBeforeUpdate(UserDefaults &defaults)
{
    if (defaults.boolValue(reopenKey).value_or(false)) {
        defaults.remove(reopenKey);
        return true;
    }
    return false;
}

QString AppUpdater::waiterScript()
{
    return QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.5; done\nexec \"$2\"");
}

AppUpdater::AppActions AppUpdater::actionsForThisProcess(const QString &launchPath)
{
    AppActions actions;
    actions.editorIsVisible = [] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->objectName().startsWith(QStringLiteral("board")))
                return true;
        }
        return false;
    };
    actions.relaunchAfterQuitting = [launchPath] {
        QProcess process;
        process.setProgram(QStringLiteral("/bin/sh"));
        // "relaunch" fills $0, so the process id is $1 and the launch path $2.
        process.setArguments({QStringLiteral("-c"), waiterScript(), QStringLiteral("relaunch"),
                              QString::number(QCoreApplication::applicationPid()), launchPath});
        if (!process.startDetached())
            qCCritical(lcUpdate).noquote() << "could not arrange the relaunch:" << process.errorString();
    };
    // Leaves the event loop rather than killing the process, so code after exec() still runs.
    actions.terminate = [] { QCoreApplication::exit(0); };
    return actions;
}

} // namespace quillet
