#pragma once

// The real executable in a throwaway session of its own, beside a stand-in
// tray host, and X11 helpers to look at its windows from outside.
#include "app/shell/x11_desktop_hints.h"

#include "support/event_loop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace quillet::test {

inline xcb_atom_t atom(const char *name)
{
    xcb_connection_t *x = X11DesktopHints::connection();
    auto *reply = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

inline std::optional<quint32> cardinal(xcb_window_t window, const char *property, xcb_atom_t type)
{
    xcb_connection_t *x = X11DesktopHints::connection();
    auto *reply =
        xcb_get_property_reply(x, xcb_get_property(x, 0, window, atom(property), type, 0, 1), nullptr);
    std::optional<quint32> value;
    if (reply && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<const quint32 *>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

// The desktop-type windows of process `pid`, among the root window's children.
inline QList<xcb_window_t> desktopWindowsOf(qint64 pid)
{
    xcb_connection_t *x = X11DesktopHints::connection();
    auto *tree = xcb_query_tree_reply(x, xcb_query_tree(x, X11DesktopHints::rootWindow()), nullptr);
    QList<xcb_window_t> found;
    if (!tree)
        return found;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        if (cardinal(children[i], "_NET_WM_PID", XCB_ATOM_CARDINAL) == quint32(pid) &&
            cardinal(children[i], "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM) ==
                atom("_NET_WM_WINDOW_TYPE_DESKTOP")) {
            auto *attributes =
                xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[i]), nullptr);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                found.append(children[i]);
            std::free(attributes);
        }
    }
    std::free(tree);
    return found;
}

// The mapped windows of process `pid` titled `title` (WM_NAME).
inline QList<xcb_window_t> windowsTitled(qint64 pid, const QByteArray &title)
{
    xcb_connection_t *x = X11DesktopHints::connection();
    auto *tree = xcb_query_tree_reply(x, xcb_query_tree(x, X11DesktopHints::rootWindow()), nullptr);
    QList<xcb_window_t> found;
    if (!tree)
        return found;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        if (cardinal(children[i], "_NET_WM_PID", XCB_ATOM_CARDINAL) != quint32(pid))
            continue;
        auto *name = xcb_get_property_reply(
            x, xcb_get_property(x, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256), nullptr);
        const QByteArray text = name ? QByteArray(static_cast<const char *>(xcb_get_property_value(name)),
                                                  xcb_get_property_value_length(name))
                                     : QByteArray();
        std::free(name);
        auto *attributes =
            xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[i]), nullptr);
        if (text == title && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            found.append(children[i]);
        std::free(attributes);
    }
    std::free(tree);
    return found;
}

// What the X server shows of `window` (24-bit depth), as an image.
inline QImage grab(xcb_window_t window)
{
    xcb_connection_t *x = X11DesktopHints::connection();
    auto *geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr);
    if (!geometry)
        return {};
    const int width = geometry->width, height = geometry->height;
    std::free(geometry);
    auto *image = xcb_get_image_reply(
        x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, uint16_t(width), uint16_t(height), ~0u),
        nullptr);
    if (!image)
        return {};
    const QImage copy = QImage(xcb_get_image_data(image), width, height, QImage::Format_RGB32).copy();
    std::free(image);
    return copy;
}

// The executable beside a stand-in tray host, in a throwaway session of its
// own: private bus, unlocked keyring, runtime, config and data folders.
class AppSession {
public:
    AppSession()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QString path = m_folder.path() + '/' + QString::fromLatin1(name).toLower();
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert(name, path);
        }
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("QT_LOGGING_RULES", "com.hallowby.plimsy.*.debug=true");
        m_environment = environment;
    }

    // Sets a variable of the session's environment; before start().
    void setEnvironment(const QString &name, const QString &value) { m_environment.insert(name, value); }

    // The keyring's login collection is locked when the app starts (each
    // start until asked otherwise), as after a login without its password.
    void setKeyringLockedAtStart(bool locked) { m_lockedAtStart = locked; }

    // `trayLater`: the desktop has no tray until send("tray").
    void start(const QStringList &arguments, bool trayLater = false)
    {
        const QString inner = QStringLiteral(
            "eval \"$(printf %s throwaway | gnome-keyring-daemon --unlock --components=secrets)\"; "
            "export GNOME_KEYRING_CONTROL; exec /usr/bin/python3 \"$@\"");
        m_driver.setProcessEnvironment(m_environment);
        m_driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_driver.start("dbus-run-session", QStringList{"--", "bash", "-c", inner, "session",
                                                       QUILLET_TEST_DATA_DIR "/tray_session.py"} +
                                               (trayLater ? QStringList{"--tray-later"} : QStringList{}) +
                                               (m_lockedAtStart ? QStringList{"--locked"} : QStringList{}) +
                                               QStringList{QUILLET_EXECUTABLE} + arguments);
        ASSERT_TRUE(m_driver.waitForStarted());
    }

    // Waits for the app to end by itself (quit from its tray menu): true once
    // it has; its lines so far stay in the transcript, and start() may start
    // it again in the same session folders, as a person starts it again.
    bool waitForEnd(int ms = 20'000)
    {
        if (!waitFor(QStringLiteral("exit:"), {}, ms))
            return false;
        m_driver.closeWriteChannel();
        if (m_driver.state() != QProcess::NotRunning && !m_driver.waitForFinished(10'000))
            return false;
        m_earlier += m_lines;
        m_earlier.append(QStringLiteral("--- started again ---"));
        m_lines.clear();
        return true;
    }

    // Waits for a line of the driver (seen already or still to come) that
    // starts with `prefix` and contains `text`.
    std::optional<QString> waitFor(const QString &prefix, const QString &text = {}, int ms = 20'000)
    {
        for (const QString &line : m_lines) {
            if (line.startsWith(prefix) && line.contains(text))
                return line.mid(prefix.size()).trimmed();
        }
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            while (m_driver.canReadLine()) {
                const QString line = QString::fromUtf8(m_driver.readLine()).trimmed();
                m_lines.append(line);
                if (line.startsWith(prefix) && line.contains(text))
                    return line.mid(prefix.size()).trimmed();
            }
            if (m_driver.state() == QProcess::NotRunning)
                return std::nullopt;
            m_driver.waitForReadyRead(100);
        }
        return std::nullopt;
    }

    void send(const QByteArray &command) { m_driver.write(command + '\n'); }

    // Sends `command` to the driver and waits for its answer, the next line
    // starting with `prefix` (none said before counts).
    std::optional<QString> request(const QByteArray &command, const QString &prefix, int ms = 10'000)
    {
        while (m_driver.canReadLine())
            m_lines.append(QString::fromUtf8(m_driver.readLine()).trimmed());
        qsizetype next = m_lines.size();
        send(command);
        const QDeadlineTimer deadline(ms);
        for (;;) {
            while (m_driver.canReadLine())
                m_lines.append(QString::fromUtf8(m_driver.readLine()).trimmed());
            for (; next < m_lines.size(); ++next)
                if (m_lines.at(next).startsWith(prefix))
                    return m_lines.at(next).mid(prefix.size()).trimmed();
            if (deadline.hasExpired() || m_driver.state() == QProcess::NotRunning)
                return std::nullopt;
            m_driver.waitForReadyRead(100);
        }
    }

    // Another launch in the same session.
    int launchAgain(const QStringList &arguments)
    {
        QProcess again;
        again.setProcessEnvironment(m_environment);
        again.start(QUILLET_EXECUTABLE, arguments);
        again.waitForFinished(20'000);
        return again.exitStatus() == QProcess::NormalExit ? again.exitCode() : -1;
    }

    // Every line the app has said so far, those not read yet among them.
    QString transcript()
    {
        while (m_driver.canReadLine())
            m_lines.append(QString::fromUtf8(m_driver.readLine()).trimmed());
        return (m_earlier + m_lines).join('\n');
    }
    // The session's $XDG_DATA_HOME.
    QString dataHome() const { return m_folder.path() + QStringLiteral("/xdg_data_home"); }
    // The session's $XDG_RUNTIME_DIR, where the hand-over socket lives.
    QString runtimeDir() const { return m_folder.path() + QStringLiteral("/xdg_runtime_dir"); }

    ~AppSession()
    {
        // Closing its input ends the driver and the app with it. An app that
        // has not ended by then hung on its way out: the check fails, and the
        // app is killed so that the session's bus and keyring end as well.
        m_driver.closeWriteChannel();
        if (m_driver.state() != QProcess::NotRunning && !m_driver.waitForFinished(10'000)) {
            // (An app that ended by itself earlier, killed at a crash point,
            // leaves only its web engine's helpers lingering.)
            const QString said = m_lines.join('\n') + QString::fromUtf8(m_driver.readAllStandardOutput());
            if (!said.contains(QStringLiteral("\nexit: ")))
                ADD_FAILURE() << "the app did not end within 10 s of being asked to";
            for (const QString &line : m_lines)
                if (line.startsWith(QStringLiteral("pid: ")))
                    ::kill(pid_t(line.mid(5).toLongLong()), SIGKILL);
            if (!m_driver.waitForFinished(5000)) {
                m_driver.kill();
                m_driver.waitForFinished(5000);
            }
        }
    }

private:
    QTemporaryDir m_folder;
    QProcessEnvironment m_environment;
    QProcess m_driver;
    QStringList m_lines;
    QStringList m_earlier; // of the runs before the last start
    bool m_lockedAtStart = false;
};

} // namespace quillet::test
