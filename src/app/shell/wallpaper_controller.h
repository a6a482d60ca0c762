#pragma once

#include "core/support/observer_tokens.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QScreen;
class QWidget;

namespace quillet {

class DesktopBoardWindow;
class SleepWatcher;

// Which display a screen is: its output name ("HDMI-1", "screen"), which
// stays the same while the display stays connected. Nothing for a screen
// without a name.
namespace Display {
std::optional<QString> id(const QScreen *screen);
}

// Keeps exactly one desktop window per connected screen while it is enabled.
// It is handed a builder that makes the root widget for a screen and knows
// nothing of what that widget shows.
class WallpaperController : public QObject {
    Q_OBJECT
public:
    using RootBuilder = std::function<QWidget *(QScreen *)>;
    // Brings an existing root widget up to date in place (what building it
    // anew would show), without replacing the widget.
    using RootRefresher = std::function<void(QWidget *root, QScreen *screen)>;

    // `sleep` (optional, not owned) reports waking from sleep. Without a
    // refresher, refresh() only repaints the roots.
    explicit WallpaperController(RootBuilder makeRootView, SleepWatcher *sleep = nullptr,
                                 RootRefresher refreshRoot = {}, QObject *parent = nullptr);
    ~WallpaperController() override;

    void setEnabled(bool on);
    // Brings the set of windows in line with the connected screens.
    void reconcile();
    // Brings the root widget of every existing window up to date in place;
    // creates, moves and removes nothing.
    void refresh();

    bool isEnabled() const { return m_isEnabled; }
    // The displays that have a window, in ascending order.
    QStringList displayIDs() const;
    int windowCount() const { return int(m_windows.size()); }
    DesktopBoardWindow *window(const QString &displayID) const;

private:
    void installObservers();
    void watchScreen(QScreen *screen);
    void scheduleReconcile();
    void teardownWindows();

    std::map<QString, std::unique_ptr<DesktopBoardWindow>> m_windows;
    RootBuilder m_makeRootView;
    RootRefresher m_refreshRoot;
    QPointer<SleepWatcher> m_sleep;
    ObserverTokens m_observers;
    bool m_isEnabled = false;
};

} // namespace quillet
