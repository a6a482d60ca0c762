#pragma once

// A desk of one's own for the end-to-end tests: an X display (a private Xvfb,
// with a window manager when asked) and one person at it, running the real
// app in its own session; the UI probe tells where widgets are, and every
// click and key is real X input (xdotool).
#include "app_session.h"

#include "support/render_folder.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QTest>
#include <QtEndian>

#include <xcb/xcb.h>

#include <functional>
#include <optional>

namespace quillet::test {

inline bool isAvailable(const QString &program)
{
    QProcess which;
    which.start(QStringLiteral("which"), {program});
    return which.waitForFinished(5000) && which.exitCode() == 0;
}

// Whether a desk under a window manager can be had here: a virtual display,
// real X input and openbox.
// Whether process `pid` still runs (a zombie waiting for its parent does not).
inline bool isRunning(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName < 0 || line.mid(afterName + 2, 1) != "Z";
}

inline bool hasDeskWithWindowManager()
{
    return isAvailable(QStringLiteral("Xvfb")) && isAvailable(QStringLiteral("xdotool")) &&
           isAvailable(QStringLiteral("openbox"));
}

// A widget's rectangle as the UI probe tells it.
inline QRect rectOf(const QJsonObject &widget)
{
    return QRect(widget.value("x").toInt(), widget.value("y").toInt(), widget.value("width").toInt(),
                 widget.value("height").toInt());
}

// Where the pixels of an XWD file (as Xvfb keeps its frame buffer in
// `-fbdir`) lie; nothing when it is no 32- or 24-bit ZPixmap picture.
struct XwdLayout {
    qint64 start = 0; // the first pixel's offset
    quint32 width = 0, height = 0, bytesPerLine = 0, bytesPerPixel = 0;
    bool leastSignificantFirst = true;

    static std::optional<XwdLayout> of(const QByteArray &file)
    {
        // The header is 25 big-endian 32-bit fields, then the window's name;
        // the colour map follows it (12 bytes an entry), then the pixels.
        constexpr int fields = 25;
        if (file.size() < fields * 4)
            return std::nullopt;
        const auto field = [&](int index) { return qFromBigEndian<quint32>(file.constData() + index * 4); };
        const quint32 headerSize = field(0), format = field(2), width = field(4), height = field(5),
                      byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12),
                      colours = field(19);
        constexpr quint32 zPixmap = 2;
        const qint64 start = qint64(headerSize) + qint64(colours) * 12;
        // 32 bits a pixel as Xvfb keeps its screen; `xwd` may pack them in 24.
        const quint32 bytesPerPixel = bitsPerPixel / 8;
        if (format != zPixmap || (bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0 ||
            bytesPerLine < width * bytesPerPixel || start + qint64(bytesPerLine) * height > file.size())
            return std::nullopt;
        return XwdLayout{start, width, height, bytesPerLine, bytesPerPixel, byteOrder == 0};
    }
};

// What an XWD file holds, as an image; a null image when it is no 32- or
// 24-bit ZPixmap picture.
inline QImage readXwd(const QByteArray &file)
{
    const std::optional<XwdLayout> layout = XwdLayout::of(file);
    if (!layout)
        return {};
    const auto [start, width, height, bytesPerLine, bytesPerPixel, leastSignificantFirst] = *layout;
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (quint32 row = 0; row < height; ++row) {
        const auto *from =
            reinterpret_cast<const uchar *>(file.constData() + start + qint64(row) * bytesPerLine);
        auto *to = reinterpret_cast<quint32 *>(image.scanLine(int(row)));
        for (quint32 column = 0; column < width; ++column) {
            const uchar *at = from + column * bytesPerPixel;
            quint32 pixel = 0;
            for (quint32 byte = 0; byte < bytesPerPixel; ++byte) {
                const quint32 value = at[byte];
                pixel |= leastSignificantFirst ? value << (8 * byte) : value << (8 * (bytesPerPixel - 1 - byte));
            }
            to[column] = 0xff000000u | pixel;
        }
    }
    return image;
}

// An X display of its own (so two windows never overlap and each has the
// keyboard to itself); the server picks a free number and says which.
// `screen` is Xvfb's WIDTHxHEIGHTxDEPTH; with `windowManager` openbox runs on
// it (a reparenting, non-compositing manager), started before the app.
// The server keeps its frame buffer in a file: framebuffer() reads what the
// screen shows from there, as a monitor is fed, rather than asking the server.
class OwnDisplay {
public:
    explicit OwnDisplay(const QString &screen = QStringLiteral("1400x1000x24"), bool windowManager = false)
    {
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                        // No auto-repeat: xdotool's press and release of one key
                        // can lie further apart than the repeat delay on a
                        // loaded machine, and a typed letter would come twice.
                        QStringLiteral("-r"), QStringLiteral("-fbdir"), m_frames.path()});
        if (!m_server.waitForStarted(5000))
            return;
        QDeadlineTimer deadline(10'000);
        while (!m_server.canReadLine() && !deadline.hasExpired())
            m_server.waitForReadyRead(100);
        const QString number = QString::fromLatin1(m_server.readLine()).trimmed();
        if (!number.isEmpty())
            m_name = QLatin1Char(':') + number;
        if (windowManager && !m_name.isEmpty())
            startWindowManager();
    }
    ~OwnDisplay()
    {
        if (m_manager.state() != QProcess::NotRunning) {
            m_manager.terminate();
            if (!m_manager.waitForFinished(5000))
                m_manager.kill();
            m_manager.waitForFinished(2000);
        }
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(2000);
    }
    const QString &name() const { return m_name; }
    // Whether the window manager asked for has taken the display.
    bool hasWindowManager() const { return m_managing; }
    // The file the server keeps its frame buffer in (an XWD picture).
    QString framebufferFile() const { return m_frames.filePath(QStringLiteral("Xvfb_screen0")); }
    // What the screen shows now, read from the server's frame buffer file.
    QImage framebuffer() const
    {
        QFile file(framebufferFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return readXwd(file.readAll());
    }
    // Starts openbox on the display (at once when asked for at construction,
    // or later, as a busy machine's manager comes to windows already shown);
    // true once it manages the display.
    bool startWindowManager()
    {
        if (m_managing || m_name.isEmpty())
            return m_managing;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_name);
        m_manager.setProcessEnvironment(environment);
        m_manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_manager.waitForStarted(5000))
            return false;
        // Managing once it names itself on the root window.
        xcb_connection_t *x = xcb_connect(m_name.toLatin1().constData(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
        const char *check = "_NET_SUPPORTING_WM_CHECK";
        auto *atom = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(strlen(check)), check), nullptr);
        QDeadlineTimer deadline(10'000);
        while (!m_managing && atom && !deadline.hasExpired()) {
            auto *reply = xcb_get_property_reply(
                x, xcb_get_property(x, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            m_managing = reply && xcb_get_property_value_length(reply) >= 4;
            std::free(reply);
            if (!m_managing)
                keepPace(50); // the poll's pace
        }
        std::free(atom);
        xcb_disconnect(x);
        return m_managing;
    }

private:
    QTemporaryDir m_frames;
    QProcess m_server;
    QProcess m_manager;
    QString m_name;
    bool m_managing = false;
};

// One person at one computer: the app in its own session on its own display,
// the probe to find its widgets, and xdotool for the hands.
class Person {
public:
    explicit Person(const QString &name, const QString &screen = QStringLiteral("1400x1000x24"),
                    bool windowManager = false)
        : m_name(name), m_display(screen, windowManager)
    {
    }
    ~Person()
    {
        if (m_x)
            xcb_disconnect(m_x);
    }

    bool start(const QString &server) { return launch({QStringLiteral("-serverURL"), server}) && openApp(); }

    // Starts the app with `arguments`, its environment set with `environment`
    // first; `trayLater` as for AppSession::start.
    bool launch(const QStringList &arguments, const QMap<QString, QString> &environment = {},
                bool trayLater = false)
    {
        if (m_display.name().isEmpty())
            return false;
        m_probePath = m_folder.filePath(QStringLiteral("probe"));
        m_session.setEnvironment(QStringLiteral("DISPLAY"), m_display.name());
        m_session.setEnvironment(QStringLiteral("QUILLET_UI_PROBE"), m_probePath);
        m_scale = environment.value(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1")).toDouble();
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            m_session.setEnvironment(it.key(), it.value());
        m_session.start(arguments, trayLater);
        return bool(m_session.waitFor(QStringLiteral("log:"), QStringLiteral("ui probe listening")));
    }
    // The person quits the app from its tray menu and starts it again with
    // `arguments`, in the same session (the same folders and keyring), then
    // opens its window from the launcher.
    bool quitAndStartAgain(const QStringList &arguments, const QMap<QString, QString> &environment = {})
    {
        m_session.send("click Quit quillet");
        if (!m_session.waitForEnd())
            return false;
        return launch(arguments, environment) && openApp();
    }
    // The person opens the app from the launcher: the running copy shows its window.
    bool openApp() { return m_session.launchAgain({}) == 0; }

    AppSession &session() { return m_session; }
    const OwnDisplay &display() const { return m_display; }
    // The window manager arrives now, to windows already on the screen.
    bool startWindowManager() { return m_display.startWindowManager(); }
    // Device pixels a point of the app's (the probe's unit) on this screen.
    double scale() const { return m_scale; }

    // The probe's answer to `question`; nothing when it gave none within
    // `patience` ms of being asked.
    QJsonObject ask(const QString &question, int patience = 5000)
    {
        QLocalSocket socket;
        socket.connectToServer(m_probePath);
        if (!socket.waitForConnected(2000))
            return {};
        socket.write(question.toUtf8() + '\n');
        QDeadlineTimer deadline(patience);
        while (!socket.canReadLine() && !deadline.hasExpired())
            socket.waitForReadyRead(100);
        return QJsonDocument::fromJson(socket.readLine()).object();
    }

    // The widget once it is seen (and, when asked, enabled and reading `text`).
    std::optional<QJsonObject>
    waitFor(const QString &question, const std::function<bool(const QJsonObject &)> &ok = {}, int ms = 20'000)
    {
        QDeadlineTimer deadline(ms);
        QJsonObject found;
        do {
            found = ask(question);
            if (found.value(QStringLiteral("found")).toBool() && (!ok || ok(found)))
                return found;
            keepPace(100); // the poll's pace
        } while (!deadline.hasExpired());
        m_lastMiss = question + QStringLiteral(": ") +
                     QString::fromUtf8(QJsonDocument(found).toJson(QJsonDocument::Compact));
        return std::nullopt;
    }
    std::optional<QJsonObject> waitForText(const QString &question, const QString &text, int ms = 20'000)
    {
        return waitFor(
            question,
            [&](const QJsonObject &found) { return found.value(QStringLiteral("text")).toString() == text; },
            ms);
    }

    // The welcome card of one who joined by a link: the name typed into its
    // field, Return, then "done". True once "done" was clicked.
    bool makeItYours(const QString &name)
    {
        if (!waitFor(QStringLiteral("makeItYours")) || !click(QStringLiteral("name")) || !type(name) ||
            !waitForText(QStringLiteral("name"), name) || !key(QStringLiteral("Return")))
            return false;
        return click(QStringLiteral("done"));
    }

    // Leaves the couple from the page about the two of you, through its
    // confirmation; true once the first-run card offers to come back.
    bool leaveTheCouple()
    {
        return click(QStringLiteral("class:PresencePill")) && scrollDown(QStringLiteral("boardPage")) &&
               click(QStringLiteral("leave")) && click(QStringLiteral("text:disconnect")) &&
               waitForText(QStringLiteral("primary"), QStringLiteral("come back to our board"));
    }

    // A real click in the middle of the widget, once it is seen, enabled and
    // stands still (a card coming in carries its buttons with it).
    bool click(const QString &question)
    {
        const auto enabled = [](const QJsonObject &widget) {
            return widget.value(QStringLiteral("enabled")).toBool();
        };
        auto found = waitFor(question, enabled);
        QDeadlineTimer deadline(20'000);
        while (found && !deadline.hasExpired()) {
            keepPace(50); // the looks' pace: a few frames apart
            const auto again = waitFor(question, enabled);
            if (!again || rectOf(*again) == rectOf(*found)) {
                found = again;
                break;
            }
            found = again;
        }
        if (!found) {
            m_lastMiss = question + QStringLiteral(": ") +
                         QString::fromUtf8(QJsonDocument(ask(question)).toJson(QJsonDocument::Compact));
            return false;
        }
        const QPoint middle = onScreen(*found);
        const int x = middle.x(), y = middle.y();
        if (!xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y)}))
            return false;
        // No window manager hands out the keyboard here: the window under the
        // pointer takes it, as a click on it would give it on a desktop.
        const QString window = xdotoolOutput({QStringLiteral("getmouselocation"), QStringLiteral("--shell")})
                                   .section(QStringLiteral("WINDOW="), 1)
                                   .trimmed();
        if (!window.isEmpty())
            xdotool({QStringLiteral("windowfocus"), window});
        return xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    // Turns the wheel over the middle of the widget, as someone scrolling to its end.
    bool scrollDown(const QString &question)
    {
        const auto found = waitFor(question);
        if (!found)
            return false;
        const QPoint middle = onScreen(*found);
        const int x = middle.x(), y = middle.y();
        return xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                        QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("12"),
                        QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("5")});
    }
    bool type(const QString &text)
    {
        return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
    }
    bool key(const QString &name) { return xdotool({QStringLiteral("key"), name}); }
    // Real X input, then a question to the app: the probe answers once the
    // app has taken in the input it had been sent (xdotool leaves only once
    // the X server has handled its requests, so the events are on their way).
    bool xdotool(const QStringList &arguments)
    {
        const bool done = runXdotool(arguments).has_value();
        caughtUp();
        return done;
    }
    // Whether the app answers the probe: it has then handled what it had in
    // hand when asked (the input read, its posted work, its pending paints).
    bool caughtUp() { return ask(QStringLiteral("sync")).value(QStringLiteral("found")).toBool(); }
    // Once no board window is in motion (its entrance has played, a spring
    // has landed) and the last frame of it is drawn.
    bool waitForStill(int ms = 20'000)
    {
        return bool(waitFor(
            QStringLiteral("moving"),
            [](const QJsonObject &answer) { return !answer.value(QStringLiteral("moving")).toBool(); }, ms));
    }
    // Once no board window has a note in hand (open, landing, or waiting
    // for its page's last word) and what the app had in hand is drawn.
    bool waitForNoNoteInHand(int ms = 30'000)
    {
        return bool(waitFor(
            QStringLiteral("writing"),
            [](const QJsonObject &answer) { return !answer.value(QStringLiteral("writing")).toBool(); }, ms));
    }
    // Once what the screen shows in `area` (device pixels) holds still: two
    // reads of the frame buffer a poll apart agree (and, with `drawn`, show
    // more than one colour: something is drawn there). For what the app does
    // not tell the probe about (a page drawn by another process, a menu
    // fading in, a window manager's frame) and for a stopped app.
    bool waitForSteadyScreen(const QRect &area, int ms = 20'000, bool drawn = false)
    {
        const auto oneColour = [](const QImage &image) {
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixel(x, y) != image.pixel(0, 0))
                        return false;
            return true;
        };
        QDeadlineTimer deadline(ms);
        QImage last;
        do {
            const QImage now = framebuffer().copy(area);
            if (!now.isNull() && now == last && !(drawn && oneColour(now)))
                return true;
            last = now;
            keepPace(100); // the poll's pace
        } while (!deadline.hasExpired());
        return false;
    }
    QString xdotoolOutput(const QStringList &arguments) { return runXdotool(arguments).value_or(QString()); }
    // Hands that move on at once, as a person's do, without waiting for the app.
    bool xdotoolAtOnce(const QStringList &arguments) { return runXdotool(arguments).has_value(); }

    // A connection of the test's own to this person's display.
    xcb_connection_t *x()
    {
        if (!m_x)
            m_x = xcb_connect(m_display.name().toLatin1().constData(), nullptr);
        return m_x;
    }
    xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(x())).data->root; }
    xcb_atom_t atom(const char *name)
    {
        auto *reply =
            xcb_intern_atom_reply(x(), xcb_intern_atom(x(), 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    // The first 32-bit value of `window`'s `property` of `type`.
    std::optional<quint32> property(xcb_window_t window, const char *property, xcb_atom_t type)
    {
        auto *reply = xcb_get_property_reply(
            x(), xcb_get_property(x(), 0, window, atom(property), type, 0, 1), nullptr);
        std::optional<quint32> value;
        if (reply && xcb_get_property_value_length(reply) >= 4)
            value = *static_cast<const quint32 *>(xcb_get_property_value(reply));
        std::free(reply);
        return value;
    }
    // The app's top-level window titled `title` (WM_NAME), wherever the
    // window manager has put it; 0 when there is none.
    xcb_window_t appWindow(const QByteArray &title)
    {
        const QString found = xdotoolOutput(
            {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^") + title + '$'});
        for (const QString &id : found.split(u'\n', Qt::SkipEmptyParts)) {
            auto *name = xcb_get_property_reply(
                x(), xcb_get_property(x(), 0, id.toUInt(), XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256),
                nullptr);
            const bool titled = name && QByteArray(static_cast<const char *>(xcb_get_property_value(name)),
                                                   xcb_get_property_value_length(name)) == title;
            std::free(name);
            if (titled && property(id.toUInt(), "_NET_WM_PID", XCB_ATOM_CARDINAL))
                return id.toUInt();
        }
        return 0;
    }
    // Where `window` is on the screen, in device pixels.
    QRect screenRect(xcb_window_t window)
    {
        auto *geometry = xcb_get_geometry_reply(x(), xcb_get_geometry(x(), window), nullptr);
        auto *place = xcb_translate_coordinates_reply(
            x(), xcb_translate_coordinates(x(), window, root(), 0, 0), nullptr);
        QRect rect;
        if (geometry && place)
            rect = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
        std::free(geometry);
        std::free(place);
        return rect;
    }
    bool isViewable(xcb_window_t window)
    {
        auto *attributes =
            xcb_get_window_attributes_reply(x(), xcb_get_window_attributes(x(), window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return viewable;
    }
    // What the screen shows (the root window's pixels).
    QImage screen()
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x())).data;
        auto *image =
            xcb_get_image_reply(x(),
                                xcb_get_image(x(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                              screen->width_in_pixels, screen->height_in_pixels, ~0u),
                                nullptr);
        QImage copy;
        if (image)
            copy = QImage(xcb_get_image_data(image), screen->width_in_pixels, screen->height_in_pixels,
                          QImage::Format_RGB32)
                       .copy();
        std::free(image);
        return copy;
    }

    // The root window's image as the `xwd` screenshot tool takes it: it reads
    // each window through its own colour map, so a window whose colours the
    // server cannot give through the screen's comes out otherwise.
    QImage screenThroughXwd()
    {
        QProcess xwd;
        xwd.start(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent"),
                                          QStringLiteral("-display"), m_display.name()});
        if (!xwd.waitForFinished(20'000) || xwd.exitCode() != 0)
            return {};
        return readXwd(xwd.readAllStandardOutput());
    }

    // What this person's screen shows, as its monitor is fed: the frame buffer.
    QImage framebuffer() const { return m_display.framebuffer(); }

    // What this person's screen shows now, saved for a look under the
    // render folder `folder`; the screen itself is returned.
    QImage snapshot(const QString &name, const QString &folder = QStringLiteral("two-people-screens"))
    {
        const QImage shot = screen();
        if (!shot.isNull())
            shot.save(QDir(renderFolder(folder))
                          .filePath(m_name.toLower() + QLatin1Char('-') + name + QStringLiteral(".png")));
        return shot;
    }

    std::string transcript()
    {
        return m_name.toStdString() + ":\n" + m_session.transcript().toStdString() +
               "\nlast miss: " + m_lastMiss.toStdString();
    }

private:
    // The middle of a widget the probe found, in the screen's device pixels.
    QPoint onScreen(const QJsonObject &widget) const
    {
        const double x =
            widget.value(QStringLiteral("x")).toInt() + widget.value(QStringLiteral("width")).toInt() / 2.0;
        const double y =
            widget.value(QStringLiteral("y")).toInt() + widget.value(QStringLiteral("height")).toInt() / 2.0;
        return QPoint(qRound(x * m_scale), qRound(y * m_scale));
    }
    // What xdotool printed, or nothing when it failed.
    std::optional<QString> runXdotool(const QStringList &arguments)
    {
        QProcess hands;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display.name());
        hands.setProcessEnvironment(environment);
        hands.start(QStringLiteral("xdotool"), arguments);
        if (!hands.waitForFinished(10'000) || hands.exitCode() != 0)
            return std::nullopt;
        return QString::fromLatin1(hands.readAllStandardOutput());
    }

    QString m_name;
    QTemporaryDir m_folder;
    OwnDisplay m_display;
    xcb_connection_t *m_x = nullptr;
    AppSession m_session;
    QString m_probePath;
    QString m_lastMiss;
    double m_scale = 1;
};

} // namespace quillet::test
