/*
 * Builds the items and input events the board tests share, and a view to send them to. A test
 * makes items with makeItem(), shows them in a ViewFixture, turns canvas points into viewport
 * points with viewPoint() and passes those to click(), doubleClick() or drag(), which come down to
 * sendMouse(). Time in the fixture stands still until the test moves the clock and advances the
 * driver. Item ids derive from small numbers, so a test can name an item without keeping its id.
 */
#pragma once

#include "core/model/board.h"
#include "core/support/clock.h"
#include "support/render_folder.h"
#include "widgets/board/board_view.h"
#include "widgets/support/animation_driver.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWidget>

#include <optional>

namespace quillet::test {

// A clock the test moves by hand.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date::fromSeconds(1'800'000'000)) : m_now(start) {}
    Date now() const override { return m_now; }
    void set(Date at) { m_now = at; }
    void advance(double seconds) { m_now = m_now.addingSeconds(seconds); }

private:
    Date m_now;
};

inline QUuid idFor(int n)
{
    // Twelve decimal digits, zero-padded: 7 ends in 000000000007. n must not be negative, since a
    // minus sign does not parse and the id would be null.
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline Payload payloadFor(ItemKind kind)
{
    switch (kind) {
    case ItemKind::note:
        return NotePayload{};
    case ItemKind::photo: {
        PhotoPayload photo;
        photo.aspect = 0.8;
        return photo;
    }
    case ItemKind::countdown:
        return CountdownPayload{};
    case ItemKind::nowPlayingSlot:
        return NowPlayingSlotPayload{};
    case ItemKind::location:
        return LocationPayload{};
    case ItemKind::timezones:
        return TimezonesPayload{};
    case ItemKind::calendar:
        return CalendarPayload{};
    case ItemKind::pomodoro:
        return PomodoroPayload{};
    case ItemKind::sticker:
        return StickerPayload{};
    case ItemKind::doodle: {
        DoodlePayload doodle;
        doodle.width = 200;
        doodle.height = 200;
        // A ring: its middle is empty.
        InkStroke ring;
        ring.ink = QStringLiteral("ink");
        ring.width = 6;
        // 25 points, 15 degrees apart, the last falling on the first to close the ring. With
        // radius 90 around (100, 100), i = 0 gives (190, 100) and i = 6 gives (100, 190).
        for (int i = 0; i <= 24; ++i) {
            const double a = i * 2 * M_PI / 24;
            ring.points.push_back(QPointF(100 + 90 * std::cos(a), 100 + 90 * std::sin(a)));
        }
        doodle.strokes.push_back(ring);
        return doodle;
    }
    case ItemKind::carousel: {
        CarouselPayload carousel;
        // The photo id is random, so two carousels made here differ even when their item ids
        // match.
        carousel.photos.push_back({QUuid::createUuid(), std::nullopt, 1.0});
        return carousel;
    }
    }
    return NotePayload{};
}

inline BoardItem makeItem(int n, ItemKind kind, QPointF centre, qint64 z = 0)
{
    BoardItem item;
    item.id = idFor(n);
    item.center = centre;
    item.z = z;
    item.payload = payloadFor(kind);
    return item;
}

inline QString renderDir()
{
    return renderFolder(QStringLiteral("board-renders"));
}

inline QImage grab(QWidget &widget)
{
    // One fixed format, so that images from different grabs can be compared pixel by pixel.
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

inline void saveRender(const QImage &image, const QString &name)
{
    image.save(QDir(renderDir()).filePath(name + QStringLiteral(".png")));
}

// Sends a mouse event with exact buttons and modifiers, as a pointing device would.
inline void sendMouse(QWidget *target, QEvent::Type type, QPointF at, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // `buttons` is the state after the event, as Qt has it: a button just pressed is in it, one
    // just released is not.
    QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(target, &event);
}

inline void click(QWidget *target, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    sendMouse(target, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
    sendMouse(target, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
}

inline void doubleClick(QWidget *target, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Qt's order for a double click is press, release, double-click, release, so the widget
    // handles a whole single click first.
    click(target, at, modifiers);
    sendMouse(target, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, modifiers);
    sendMouse(target, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
}

inline void drag(QWidget *target, QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                 int steps = 5)
{
    sendMouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
    // The last move lands on `to`, where the button is then released: a travel of 30 in 5 steps
    // goes 6, 12, 18, 24, 30. With no steps it would be a press and a release with no move
    // between.
    for (int i = 1; i <= steps; ++i)
        sendMouse(target, QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, Qt::LeftButton,
                  modifiers);
    sendMouse(target, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
}

// A board view shown offscreen at a size, on a manual clock.
struct ViewFixture {
    // The order of these members matters: the driver is built on the clock and the view on the
    // driver, and they are destroyed in reverse.
    ManualClock clock;
    AnimationDriver driver{clock};
    BoardView view;

    ViewFixture(BoardMode mode, QSize size) : view(mode, &driver)
    {
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(size);
        view.show();
        BoardEnvironment environment;
        // No breathing backdrop in tests unless one asks for it.
        environment.ambientEnabled = false;
        view.setEnvironment(environment);
    }

    // The result is in viewport coordinates, so events at it go to viewport(), not to the view
    // itself.
    QPointF viewPoint(QPointF canvas) const { return view.mapFromScene(canvas); }
    QWidget *viewport() const { return view.viewport(); }
};

} // namespace quillet::test
