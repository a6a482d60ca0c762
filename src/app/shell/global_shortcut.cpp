#include "global_shortcut.h"

#include "app/shell/x11_desktop_hints.h"
#include "core/support/logging.h"

#include <QCoreApplication>
#include <QKeyEvent>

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
    if (!makeMarkWindow())
        qCWarning(lcApp) << "shortcut" << m_name << ": no window to mark keys by; a release waits for the next key";
    return true;
}

bool GlobalShortcut::makeMarkWindow()
{
    xcb_connection_t *x = X11DesktopHints::connection();
    if (m_markWindow || !x)
        return m_markWindow != 0;
    m_markAtom = X11DesktopHints::atom("_QUILLET_KEYS_MARK");
    if (!m_markAtom)
        return false;
    const xcb_window_t window = xcb_generate_id(x);
    const quint32 events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    const auto cookie = xcb_create_window_checked(x, XCB_COPY_FROM_PARENT, window, X11DesktopHints::rootWindow(),
                                                  -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                                                  XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    if (xcb_generic_error_t *error = xcb_request_check(x, cookie)) {
        std::free(error);
        return false;
    }
    m_markWindow = window;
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
    if (xcb_connection_t *x = X11DesktopHints::connection(); x && m_markWindow) {
        xcb_destroy_window(x, m_markWindow);
        xcb_flush(x);
    }
    m_markWindow = 0;
}

bool GlobalShortcut::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_keycode || eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    const auto type = event->response_type & ~0x80;
    if (type == XCB_PROPERTY_NOTIFY && m_markWindow) {
        const auto *change = reinterpret_cast<xcb_property_notify_event_t *>(event);
        if (change->window != m_markWindow || change->atom != m_markAtom)
            return false;
        // Every key X sent before the mark has been read, and is handed to
        // its window in this turn of the loop; the report follows it.
        QMetaObject::invokeMethod(
            this, [this, mark = ++m_marksBack] { reportMarkedUpTo(mark); }, Qt::QueuedConnection);
        return true;
    }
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
    // A mark asked of X now comes back after every event X sent before it,
    // the keys typed before the release among them.
    quint64 mark = 0;
    if (xcb_connection_t *x = X11DesktopHints::connection(); x && m_markWindow) {
        xcb_change_property(x, XCB_PROP_MODE_APPEND, m_markWindow, m_markAtom, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(x);
        mark = ++m_marksAsked;
    }
    m_waiting.push_back({pressTime, releaseTime, mark});
    QCoreApplication::instance()->installEventFilter(this);
}

void GlobalShortcut::stopWaiting()
{
    m_waiting.clear();
    if (auto *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void GlobalShortcut::reportUpTo(quint32 time)
{
    // X times wrap around: later is less than half the clock ahead.
    while (!m_waiting.empty() && qint32(time - m_waiting.front().releaseTime) > 0)
        reportFront();
}

void GlobalShortcut::reportMarkedUpTo(quint64 mark)
{
    while (!m_waiting.empty() && m_waiting.front().mark != 0 && m_waiting.front().mark <= mark)
        reportFront();
}

void GlobalShortcut::reportFront()
{
    const Release release = m_waiting.front();
    m_waiting.pop_front();
    if (m_waiting.empty())
        stopWaiting();
    // What it opens takes the keyboard now, before the key goes on.
    emit released(release.pressTime);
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
