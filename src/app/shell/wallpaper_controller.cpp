/*
 * Keeps a map of desktop windows, keyed by screen name, in step with the connected screens. Screen
 * changes and waking from sleep go through `scheduleReconcile` to `reconcile`, which reasserts the
 * windows it has, builds the ones lacking and drops those whose screen is gone. `setEnabled`
 * connects or drops the observers and fills or empties the map. `refresh` updates the contents of
 * existing windows and leaves the map alone.
 */
#include "wallpaper_controller.h"

#include "app/shell/desktop_board_window.h"
#include "app/shell/sleep_watcher.h"
#include "core/support/logging.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWidget>

namespace quillet {

// Callers skip a screen that yields nothing, so an unnamed screen gets no window.
std::optional<QString> Display::id(const QScreen *screen)
{
    if (!screen || screen->name().isEmpty())
        return std::nullopt;
    return screen->name();
}

WallpaperController::WallpaperController(RootBuilder makeRootView, SleepWatcher *sleep,
                                         RootRefresher refreshRoot, QObject *parent)
    : QObject(parent), m_makeRootView(std::move(makeRootView)), m_refreshRoot(std::move(refreshRoot)),
      m_sleep(sleep)
{
}

WallpaperController::~WallpaperController()
{
    m_observers.removeAll();
    teardownWindows();
}

void WallpaperController::setEnabled(bool on)
{
    // Enabling twice would otherwise connect the observers a second time.
    if (on == m_isEnabled)
        return;
    // Set before `reconcile` runs, which does nothing while this is false.
    m_isEnabled = on;
    if (on) {
        installObservers();
        reconcile();
    } else {
        m_observers.removeAll();
        teardownWindows();
    }
}

void WallpaperController::installObservers()
{
    auto *app = qGuiApp;
    m_observers.add(connect(app, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watchScreen(screen);
        scheduleReconcile();
    }));
    m_observers.add(connect(app, &QGuiApplication::screenRemoved, this, [this] { scheduleReconcile(); }));
    // Screens connected before this point send no `screenAdded`, so they are watched here.
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    if (m_sleep)
        m_observers.add(connect(m_sleep, &SleepWatcher::didWake, this, [this] { scheduleReconcile(); }));
}

void WallpaperController::watchScreen(QScreen *screen)
{
    m_observers.add(connect(screen, &QScreen::geometryChanged, this, [this] { scheduleReconcile(); }));
}

void WallpaperController::scheduleReconcile()
{
    // Reconcile shortly after the change, not inside the notification, and
    // not at all once the controller is gone.
    QTimer::singleShot(0, this, [this] { reconcile(); });
}

void WallpaperController::reconcile()
{
    // A reconcile queued just before disabling still fires afterwards; without this check it would
    // bring the windows back.
    if (!m_isEnabled)
        return;
    QSet<QString> seen;
    for (QScreen *screen : QGuiApplication::screens()) {
        const auto id = Display::id(screen);
        if (!id)
            continue;
        seen.insert(*id);
        if (auto it = m_windows.find(*id); it != m_windows.end()) {
            it->second->reassert(screen);
            continue;
        }
        // The builder runs only for a screen that has no window yet; an existing window keeps its
        // root.
        m_windows.emplace(*id, std::make_unique<DesktopBoardWindow>(screen, m_makeRootView(screen)));
        qCDebug(lcWindow) << "desktop window: shown on" << *id;
    }
    // `erase` returns the next entry, so only the branch that keeps a window steps forward. With
    // windows on "DP-1" and "HDMI-1" and only "HDMI-1" connected, the first is erased and the loop
    // goes on at the second.
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (seen.contains(it->first)) {
            ++it;
            continue;
        }
        it->second->hide();
        it->second->close();
        qCDebug(lcWindow) << "desktop window: removed from" << it->first;
        it = m_windows.erase(it);
    }
}

void WallpaperController::refresh()
{
    for (QScreen *screen : QGuiApplication::screens()) {
        const auto id = Display::id(screen);
        if (!id)
            continue;
        const auto it = m_windows.find(*id);
        // A screen whose window is not built yet is left to `reconcile`.
        QWidget *root = it != m_windows.end() ? it->second->rootWidget() : nullptr;
        if (!root)
            continue;
        // In place: the root keeps its widgets, caches and animations.
        if (m_refreshRoot)
            m_refreshRoot(root, screen);
        else
            root->update();
    }
}

void WallpaperController::teardownWindows()
{
    for (auto &[id, window] : m_windows) {
        window->hide();
        window->close();
    }
    m_windows.clear();
}

QStringList WallpaperController::displayIDs() const
{
    QStringList ids;
    // The map is sorted by key, which gives the ascending order.
    for (const auto &entry : m_windows)
        ids.append(entry.first);
    return ids;
}

// The controller keeps ownership: the pointer holds only until the display goes or the controller
// is disabled.
DesktopBoardWindow *WallpaperController::window(const QString &displayID) const
{
    const auto it = m_windows.find(displayID);
    return it == m_windows.end() ? nullptr : it->second.get();
}

} // namespace quillet
