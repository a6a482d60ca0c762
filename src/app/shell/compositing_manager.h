#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace quillet {

// Whether a compositing manager runs on the X screen: some client owns the
// selection _NET_WM_CM_S<screen>. Without one (openbox, i3 and most bare
// window managers) the X server ignores a window's alpha channel, so every
// clear pixel of a translucent window shows black: the tray heart, the menus
// and the glass popups then draw on an opaque backdrop. The selection is
// followed as it comes and goes (XFixes tells us when its owner changes);
// off X11 the platform composes what it is given and this always says yes.
class CompositingManager : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static CompositingManager &shared();

    bool isRunning() const { return m_running; }
    // Asks the X server again now (where XFixes is missing, at each look).
    void refresh();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void runningChanged(bool running);

private:
    CompositingManager();
    bool ownerExists() const;

    quint32 m_selection = 0;
    int m_selectionNotify = -1; // XFixes' selection-notify event code; -1 without XFixes
    bool m_running = true;
};

} // namespace quillet
