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
// first key typed after it comes, or a mark asked of X at the release comes
// back: X sends it after every event it sent before). Releases read together
// (a busy app reads a burst of keys at once) wait in turn, each for its own
// place. What the shortcut opens never takes a key typed before it, nor
// misses one typed after it.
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
    // Reports every release waiting whose place is before a key of `time`
    // handed to its window, oldest first.
    void reportUpTo(quint32 time);
    // Reports every release waiting whose mark, or a later one, has come back.
    void reportMarkedUpTo(quint64 mark);
    void reportFront();
    void stopWaiting();
    // A window of the app's own, never shown, whose property changes mark
    // moments in the stream of events X sends.
    bool makeMarkWindow();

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
        quint64 mark; // the mark asked of X as it was read
    };
    std::deque<Release> m_waiting;
    quint32 m_markWindow = 0;
    quint32 m_markAtom = 0;
    quint64 m_marksAsked = 0;
    quint64 m_marksBack = 0;
};

} // namespace quillet
