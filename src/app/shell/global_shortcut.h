#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>

#include <deque>
#include <optional>

namespace quillet {

// A system-wide key combination, grabbed on the X root window so it reaches
// the app whichever window has the focus. Reports the key's release, in its
// place among the keys typed: X hands the grabbed key over at once, while
// the keys read with it still wait for their windows, so the report waits
// until every key typed before the release has reached its window (the
// first key typed after it comes, or the event loop's turn that hands them
// over is over). Releases read together (a busy app reads a burst of keys at
// once) wait in turn, each for its own place. What the shortcut opens never
// takes a key typed before it, nor misses one typed after it.
class GlobalShortcut : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // `keysym` is an X key symbol (XK_n); `modifiers` an X modifier mask
    // (ControlMask | Mod1Mask for Ctrl+Alt).
    GlobalShortcut(QString name, quint32 keysym, quint16 modifiers, QObject *parent = nullptr);
    ~GlobalShortcut() override;

    // The quick-note shortcut: Ctrl+Alt+N.
    static GlobalShortcut *quickNote(QObject *parent = nullptr);

    // Grabs the combination (with Caps Lock and Num Lock in any state).
    // False when there is no X display or another client holds it.
    bool registerShortcut();
    void unregisterShortcut();
    bool isRegistered() const { return m_keycode.has_value(); }
    QString name() const { return m_name; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // `time`: the X server time of the key's press, the person's input the
    // app answers (window managers weigh requests to come forward by it).
    void released(quint32 time);

private:
    // Reports the release once the keys typed up to `releaseTime` have been
    // handed to their windows.
    void reportAfterKeysUpTo(quint32 pressTime, quint32 releaseTime);
    void loopTurned();
    // Reports every release waiting whose place is before a key of `time`
    // handed to its window, oldest first; all of them when none is given.
    void reportUpTo(std::optional<quint32> time);
    void stopWaiting();

    QString m_name;
    quint32 m_keysym;
    quint16 m_modifiers;
    std::optional<quint8> m_keycode;
    bool m_pressed = false;
    quint32 m_pressTime = 0;
    // Releases waiting for the keys typed before them, oldest first.
    struct Release {
        quint32 pressTime;
        quint32 releaseTime;
    };
    std::deque<Release> m_waiting;
    int m_loopTurns = 0;
};

} // namespace quillet
