#pragma once

#include <QObject>
#include <QPointer>

namespace quillet {

class AmbientMotionMonitor;
class WindowSightSource;

// Put at the root of a board's tree: somebody can see the board while its
// window is uncovered and the screens are awake; ambient motion may run below
// while it is seen and the value from above allows it.
class BoardSight final : public QObject {
    Q_OBJECT
public:
    BoardSight(WindowSightSource *window, const AmbientMotionMonitor &monitor, QObject *parent = nullptr);

    // The value of ambient motion from above (the desktop setting).
    void setAmbientEnabledAbove(bool enabled);

    bool isSeen() const;
    bool ambientEnabled() const { return isSeen() && m_above; }

signals:
    // Either flag may have changed.
    void changed();

private:
    void recompute();

    QPointer<WindowSightSource> m_window;
    const AmbientMotionMonitor &m_monitor;
    bool m_above = true;
    bool m_seen = true;
    bool m_ambient = true;
};

} // namespace quillet
