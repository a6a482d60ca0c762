#include "global_shortcut.h"

#include "app/shell/x11_desktop_hints.h"
#include "core/support/logging.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <cstdlib>

namespace quillet {

namespace {
constexpr quint32 keysymN = 0x006e; // XK_n
// Lock states the grab must not depend on: Caps Lock and Num Lock (Mod2).
constexpr std::array<quint16, 4> lockVariants = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                 XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
} // namespace

GlobalShortcut::GlobalShortcut(QString name, quint32 keysym, quint16 modifiers, QObject *parent)
    : QObject(parent), m_name(std::move(name)), m_keysym(keysym), m_modifiers(modifiers)
{
}

GlobalShortcut::~GlobalShortcut()
{
    unregisterShortcut();
}

GlobalShortcut *GlobalShortcut::quickNote(QObject *parent)
{
    return new GlobalShortcut(QStringLiteral("quickNote"), keysymN, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
                              parent);
}

bool GlobalShortcut::registerShortcut()
{
    if (m_keycode)
        return true;
    xcb_connection_t *x = X11DesktopHints::connection();
    const xcb_window_t root = X11DesktopHints::rootWindow();
    if (!x || !root) {
        qCWarning(lcApp) << "shortcut" << m_name << ": no X display, not registered";
        return false;
    }
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(x);
    xcb_keycode_t *codes = symbols ? xcb_key_symbols_get_keycode(symbols, m_keysym) : nullptr;
    const quint8 keycode = codes ? codes[0] : 0;
    std::free(codes);
    if (symbols)
        xcb_key_symbols_free(symbols);
    if (keycode == 0) {
        qCWarning(lcApp) << "shortcut" << m_name << ": the key is not on this keyboard";
        return false;
    }
    bool ok = true;
    for (quint16 variant : lockVariants) {
        const auto cookie = xcb_grab_key_checked(x, 1, root, m_modifiers | variant, keycode,
                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t *error = xcb_request_check(x, cookie)) {
            ok = false;
            std::free(error);
        }
    }
    if (!ok) {
        // BadAccess: another client holds the combination.
        for (quint16 variant : lockVariants)
            xcb_ungrab_key(x, keycode, root, m_modifiers | variant);
        xcb_flush(x);
        qCWarning(lcApp) << "shortcut" << m_name << ": another program holds the keys";
        return false;
    }
    m_keycode = keycode;
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

void GlobalShortcut::unregisterShortcut()
{
    if (!m_keycode)
        return;
    if (auto *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    if (xcb_connection_t *x = X11DesktopHints::connection()) {
        const xcb_window_t root = X11DesktopHints::rootWindow();
        for (quint16 variant : lockVariants)
            xcb_ungrab_key(x, *m_keycode, root, m_modifiers | variant);
        xcb_flush(x);
    }
    m_keycode.reset();
    m_pressed = false;
    stopWaiting();
}

bool GlobalShortcut::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_keycode || eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    const auto type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
    if (key->detail != *m_keycode)
        return false;
    if (type == XCB_KEY_PRESS) {
        const quint16 state = key->state & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
        if (state != m_modifiers)
            return false;
        m_pressed = true;
        m_pressTime = key->time;
        return true;
    }
    // The grab lasts until the key itself is let go, whatever was let go
    // before it: the release counts once the combination was pressed.
    if (!m_pressed)
        return false;
    m_pressed = false;
    reportAfterKeysUpTo(m_pressTime, key->time);
    return true;
}

void GlobalShortcut::reportAfterKeysUpTo(quint32 pressTime, quint32 releaseTime)
{
    // An earlier release still waiting keeps its place: the keys between
    // the two are still to reach the windows the first one leaves them in.
    m_waiting.push_back({pressTime, releaseTime});
    m_loopTurns = 0;
    QCoreApplication::instance()->installEventFilter(this);
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &GlobalShortcut::loopTurned,
                Qt::UniqueConnection);
}

void GlobalShortcut::loopTurned()
{
    // The keys read from X with the grabbed one are handed to their windows
    // in the event loop's next turn; once that turn is over, none typed
    // before it is left.
    if (++m_loopTurns >= 2)
        reportUpTo(std::nullopt);
    else
        QTimer::singleShot(0, this, [] {}); // that turn ends even when nothing else comes
}

void GlobalShortcut::stopWaiting()
{
    m_waiting.clear();
    if (auto *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        disconnect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &GlobalShortcut::loopTurned);
}

void GlobalShortcut::reportUpTo(std::optional<quint32> time)
{
    // X times wrap around: later is less than half the clock ahead.
    while (!m_waiting.empty() && (!time || qint32(*time - m_waiting.front().releaseTime) > 0)) {
        const Release release = m_waiting.front();
        m_waiting.pop_front();
        if (m_waiting.empty())
            stopWaiting();
        // What it opens takes the keyboard now, before the key goes on.
        emit released(release.pressTime);
    }
}

bool GlobalShortcut::eventFilter(QObject *watched, QEvent *event)
{
    // A key reaches its window first, then the widget with the focus: the
    // first key typed after the release opens what the shortcut opens
    // before it goes on, so it goes where the shortcut put the focus.
    const QEvent::Type type = event->type();
    if (!m_waiting.empty() && watched->isWindowType() &&
        (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride))
        reportUpTo(quint32(static_cast<QKeyEvent *>(event)->timestamp()));
    return QObject::eventFilter(watched, event);
}

} // namespace quillet
