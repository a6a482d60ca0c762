/*
 * Draws a glass strip of item icons followed by window design tiles, and turns presses on them
 * into calls on the board editor. What an icon may do comes from one static function fed with
 * flags read from the projected board, so painting, hovering, pressing and the accessible elements
 * agree. A press on an icon is only remembered; moves may turn it into a drag, and the release
 * decides between placing, dropping and picking up the marker, while a design acts on the press
 * itself. The mouse handlers and timers change a few indexes and sets, and followLook() must run
 * afterwards to turn those into animation targets that paintEvent() reads.
 */
#include "widget_tray.h"

#include "app/model/app_model.h"
#include "board_editor.h"
#include "core/model/wire_enum.h"
#include "design/fonts.h"
#include "design/glass_surface.h"
#include "design/gui_color.h"
#include "design/tokens.h"
#include "design/tray_icon_view.h"
#include "design/window_style.h"
#include "design/window_swatch.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace quillet {

namespace {
// Counts towards the size hint only. The cells are placed by centring the strip in the width the
// tray really gets.
constexpr double padding = 14;
const QString alreadyPinned = QStringLiteral("already pinned");
// Applies to the icon and its label alike, and multiplies with the icon's animated opacity in
// paintEvent().
constexpr double placedOpacity = 0.45;
} // namespace

namespace {
// A design tile breathes out on a click and settles back.
constexpr Spring breatheOut{0.18, 0.55};
constexpr Spring breatheBack{0.26, 0.7};
// How long a design stays in m_breathing. When it leaves, followLook() sends the tile back with
// the second spring.
constexpr double breatheSeconds = 0.18;
// Degrees for QPainter::rotate(), where a negative turn is anticlockwise.
constexpr double markerHoverTurn = -6;
} // namespace

WidgetTray::WidgetTray(BoardEditor &editor, QWidget *parent, AnimationDriver *driver)
    : QWidget(parent), m_editor(editor), m_motion(*this, driver ? *driver : AnimationDriver::shared()),
      m_look(widgetIconStrip.size()), m_swatchLook(DS::Window::Style::all.size(), AnimatedValue(1))
{
    // Without tracking, Qt sends moves only while a button is held, and the hover captions and
    // hover scales would never start.
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    // The editor's own changes lead to a repaint check but not to an announcement: the tool in
    // hand and the writing state are part of Drawn, not of the Facts that the accessible elements
    // report.
    connect(&editor, &BoardEditor::changed, this, &WidgetTray::followBoard);
    connect(&editor.model().editor(), &EditorModel::draftOpsChanged, this, &WidgetTray::followBoard);
    connect(&editor.model(), &AppModel::boardChanged, this, &WidgetTray::followBoard);
    // A carried item's icon stays faded while its ghost is out.
    connect(&editor.hands(), &TrayHands::ghostChanged, this, &WidgetTray::followLook);
    // What an icon can do and which design is current follow the staged and the live board.
    connect(&editor.model().editor(), &EditorModel::draftOpsChanged, this, &WidgetTray::announce);
    connect(&editor.model(), &AppModel::boardChanged, this, &WidgetTray::announce);
    adoptAccessible(this);
}

WidgetTray::Facts WidgetTray::facts() const
{
    // The current window stays -1 when no design matches the projected background, and then no
    // accessible design is selected.
    Facts facts{flags(), -1};
    for (int i = 0; i < static_cast<int>(DS::Window::Style::all.size()); ++i)
        if (isCurrentWindow(i))
            facts.currentWindow = i;
    return facts;
}

void WidgetTray::followBoard()
{
    // Everything that decides whether a repaint is due goes into this one value. m_drawn starts
    // empty and an empty optional equals no value, so the first call always paints.
    const Drawn drawn{facts(), m_editor.tool().has_value(), m_editor.isWriting()};
    if (drawn == m_drawn)
        return;
    m_drawn = drawn;
    update();
}

void WidgetTray::announce()
{
    if (!isListening())
        return;
    // Kept for the length of the announcement so that each accessibleChild() call made during it
    // reuses one walk over the board's items.
    m_facts = facts();
    announceAccessible(this);
    // Left in place, these facts would go on answering later queries after the board had moved on.
    m_facts.reset();
}

AccessibleElement WidgetTray::accessibleElement() const
{
    AccessibleElement element;
    element.role = QAccessible::ToolBar;
    return element;
}

int WidgetTray::accessibleChildCount() const
{
    return static_cast<int>(widgetIconStrip.size() + DS::Window::Style::all.size());
}

AccessibleElement WidgetTray::accessibleChild(int index) const
{
    const Facts facts = m_facts ? *m_facts : this->facts();
    auto *self = const_cast<WidgetTray *>(this);
    // The press closures hold a guarded pointer because an element can be kept longer than the
    // tray. Once the tray is gone, pressing does nothing.
    QPointer<WidgetTray> guarded(self);
    AccessibleElement element;
    element.role = QAccessible::Button;
    const int icons = static_cast<int>(widgetIconStrip.size());
    // Indexes run over the icons first and the designs after them, so the first design has the
    // index equal to the icon count. The index is not range checked: it must lie between 0 and
    // accessibleChildCount() - 1.
    if (index < icons) {
        const WidgetIcon icon = widgetIconStrip[size_t(index)];
        element.rect = cell(index);
        element.press = [guarded, index] {
            if (guarded)
                guarded->pressIcon(index);
        };
        // The marker has no placeable state to describe, so its name carries the hint and the
        // description stays empty.
        if (icon == WidgetIcon::draw) {
            element.name = QStringLiteral("draw — pick up the marker");
            return element;
        }
        element.name = accessibilityLabel(icon);
        element.description = hoverText(icon, state(icon, facts.flags));
        return element;
    }
    const int design = index - icons;
    const auto &style = DS::Window::Style::all[size_t(design)];
    element.name = QString(style.name);
    element.rect = swatch(design);
    element.selectable = true;
    element.selected = facts.currentWindow == design;
    element.press = [guarded, design] {
        if (guarded)
            guarded->pressDesign(design);
    };
    return element;
}

void WidgetTray::pressIcon(int index)
{
    // The mouse handler makes the same two checks, but assistive technologies arrive here
    // directly, so they are needed again.
    if (m_editor.tool() || m_editor.isWriting())
        return;
    const WidgetIcon icon = widgetIconStrip[static_cast<size_t>(index)];
    if (icon == WidgetIcon::draw) {
        m_editor.pickUpMarker();
        return;
    }
    // Worked out afresh at the press: the board may have changed since the accessible element was
    // built.
    const IconState state = this->state(icon, flags());
    if (state.kind != IconState::Kind::placeable) {
        refuse(index);
        return;
    }
    // Dereferencing is allowed here because state() gives every placeable result a payload.
    m_editor.place(*state.payload, iconFrameInWindow(index));
}

void WidgetTray::pressDesign(int design)
{
    if (m_editor.tool() || m_editor.isWriting())
        return;
    // A design is chosen by its background string. isCurrentWindow() goes the other way, from the
    // projected background to a style.
    m_editor.chooseWindow(QString(DS::Window::Style::all[static_cast<size_t>(design)].background));
    breathe(design);
}

QString WidgetTray::hoverText(WidgetIcon icon, const IconState &state)
{
    // Answered before the switch because state() returns the default, unbuilt, for the marker,
    // which would read "not built yet".
    if (icon == WidgetIcon::draw)
        return QStringLiteral("draw on anything, or on the glass");
    switch (state.kind) {
    case IconState::Kind::placeable:
        return QStringLiteral("click, or drag it onto the window");
    case IconState::Kind::placed:
        return state.reason;
    case IconState::Kind::unbuilt:
        return QStringLiteral("not built yet");
    }
    return {};
}

void WidgetTray::followLook()
{
    // Targets for all icons and designs are worked out again from the pressed, hovered, refusing
    // and breathing members, so a caller changes those first and then calls this, without saying
    // what changed.
    const Flags flags = this->flags();
    const bool carrying = m_editor.hands().ghost().has_value();
    for (int i = 0; i < static_cast<int>(widgetIconStrip.size()); ++i) {
        const WidgetIcon icon = widgetIconStrip[size_t(i)];
        Look &look = m_look[size_t(i)];
        const bool pressed = m_pressed == i;
        // Only the pressed icon can count as out, even when a ghost exists. Clearing m_pressed on
        // release is therefore what lets it fade back in.
        const bool out = pressed && (m_out || carrying);
        const bool hovering = m_hovering == i;
        // The marker is handled apart: it cannot be dragged out or refused, so it gets no opacity
        // target, and state() would not call it placeable for the hover scale.
        if (icon == WidgetIcon::draw) {
            m_motion.animate(look.scale,
                             pressed    ? DS::TrayIcon::pressScale
                             : hovering ? DS::TrayIcon::hoverScale
                                        : 1.0,
                             DS::Motion::lift);
            m_motion.animate(look.turn, hovering && !pressed ? markerHoverTurn : 0.0, DS::Motion::lift);
            continue;
        }
        const bool placeable = state(icon, flags).kind == IconState::Kind::placeable;
        // A press wins over a hover, and an icon that is out rests at 1 whatever the pointer does.
        // Hovering enlarges only icons that can be placed.
        m_motion.animate(look.scale,
                         pressed && !out                 ? DS::TrayIcon::pressScale
                         : hovering && placeable && !out ? DS::TrayIcon::hoverScale
                                                         : 1.0,
                         DS::Motion::lift);
        m_motion.animate(look.opacity, out ? DS::TrayIcon::outOpacity : 1.0, DS::Motion::lift);
        // The wobble is a 2.5 degree turn held while the index is in m_refusing, then a return to
        // 0 by the same spring.
        m_motion.animate(look.turn, m_refusing.contains(i) ? 2.5 : 0.0, DS::Motion::refusal);
    }
    for (int i = 0; i < static_cast<int>(DS::Window::Style::all.size()); ++i) {
        AnimatedValue &tile = m_swatchLook[size_t(i)];
        // The old target tells which spring to use. In the first pass after a design leaves
        // m_breathing its target is still 1.08, so it settles with breatheBack; that pass sets a
        // new target, and later ones use the hover spring. The value set and the value compared
        // must stay the same number.
        if (m_breathing.contains(i))
            m_motion.animate(tile, 1.08, breatheOut);
        else if (tile.target() == 1.08)
            m_motion.animate(tile, m_hoveringSwatch == i ? DS::Shell::swatchHoverScale : 1.0, breatheBack);
        else
            m_motion.animate(tile, m_hoveringSwatch == i ? DS::Shell::swatchHoverScale : 1.0,
                             DS::Motion::hover);
    }
    update();
}

void WidgetTray::refuse(int index)
{
    // A second press during the wobble does not start it again.
    if (m_refusing.contains(index))
        return;
    m_refusing.insert(index);
    followLook();
    // The delayed call can come after the tray has been deleted, so it checks this pointer before
    // touching any member.
    QPointer<WidgetTray> self(this);
    m_editor.after(refusalSeconds, [self, index] {
        if (!self)
            return;
        self->m_refusing.remove(index);
        self->followLook();
    });
}

void WidgetTray::breathe(int design)
{
    // A second click while the tile breathes adds nothing to the set, and the earliest timer ends
    // the breath. With clicks at 0 and 0.1 seconds the design leaves the set at 0.18, and the call
    // at 0.28 finds nothing to remove.
    m_breathing.insert(design);
    followLook();
    QPointer<WidgetTray> self(this);
    m_editor.after(breatheSeconds, [self, design] {
        if (!self)
            return;
        self->m_breathing.remove(design);
        self->followLook();
    });
}

double WidgetTray::restingOpacity(IconState::Kind kind)
{
    // This is the resting level only; the fade of a dragged icon is animated separately and
    // multiplied in when painting.
    switch (kind) {
    case IconState::Kind::placeable:
        return 1;
    case IconState::Kind::placed:
        return placedOpacity;
    case IconState::Kind::unbuilt:
        return DS::TrayIcon::unbuiltOpacity;
    }
    return 1;
}

WidgetTray::IconState WidgetTray::state(WidgetIcon icon, const Flags &flags)
{
    using Kind = TrayPayload::Kind;
    // The payload is always filled here, and callers rely on that when they dereference it after
    // checking only the kind.
    auto placeable = [](TrayPayload payload) { return IconState{IconState::Kind::placeable, payload, {}}; };
    auto placed = [](QString why) { return IconState{IconState::Kind::placed, std::nullopt, why}; };
    // For kinds the board holds once. Photos and notes skip this check and can be placed again and
    // again.
    auto once = [&](bool isPlaced, Kind kind) {
        return isPlaced ? placed(alreadyPinned) : placeable(TrayPayload::of(kind));
    };
    switch (icon) {
    case WidgetIcon::photo:
        return placeable(TrayPayload::of(Kind::photo));
    case WidgetIcon::note:
        return placeable(TrayPayload::of(Kind::note));
    case WidgetIcon::carousel:
        return once(flags.carouselPlaced, Kind::carousel);
    case WidgetIcon::countdown:
        return once(flags.countdownPlaced, Kind::countdown);
    case WidgetIcon::calendar:
        return once(flags.calendarPlaced, Kind::calendar);
    case WidgetIcon::timezones:
        return once(flags.timezonesPlaced, Kind::timezones);
    case WidgetIcon::pomodoro:
        return once(flags.pomodoroPlaced, Kind::pomodoro);
    case WidgetIcon::music:
        // Music is offered as long as a record is missing, and the payload names that record. With
        // none missing the icon counts as placed, with a reason of its own.
        return flags.missingRecord ? placeable(TrayPayload::record(*flags.missingRecord))
                                   : placed(QStringLiteral("both records are on the board"));
    // Both get the default state: unbuilt, with no payload. Callers that treat the marker as
    // usable must test for it before they look at the kind.
    case WidgetIcon::draw:
    case WidgetIcon::eraser:
        return IconState{};
    }
    return IconState{};
}

WidgetTray::Flags WidgetTray::flags() const
{
    Flags flags;
    // Reads the projected board, so an item that is only staged already blocks a second one of its
    // kind.
    for (const BoardItem &item : m_editor.projected().items) {
        switch (item.kind()) {
        case ItemKind::countdown:
            flags.countdownPlaced = true;
            break;
        case ItemKind::timezones:
            flags.timezonesPlaced = true;
            break;
        case ItemKind::calendar:
            flags.calendarPlaced = true;
            break;
        case ItemKind::pomodoro:
            flags.pomodoroPlaced = true;
            break;
        case ItemKind::carousel:
            flags.carouselPlaced = true;
            break;
        // Other kinds set no flag, since no icon is limited by their presence here.
        default:
            break;
        }
    }
    flags.missingRecord = m_editor.missingRecord();
    return flags;
}

namespace {
constexpr double gap = 6;
constexpr double dividerSpace = 14 + 1 + 14;
constexpr double swatchGap = 11;
} // namespace

double WidgetTray::stripWidth()
{
    const int count = static_cast<int>(widgetIconStrip.size());
    const int designs = static_cast<int>(DS::Window::Style::all.size());
    // There is one gap fewer than there are cells or tiles: three icons take two gaps, 12 pixels.
    // cellIn() and swatch() step by the same widths, and the strip is off centre if they differ
    // from this sum.
    return count * DS::TrayIcon::cell + (count - 1) * gap + dividerSpace +
           designs * DS::Shell::swatchSize.width() + (designs - 1) * swatchGap + 2;
}

QSize WidgetTray::sizeHint() const
{
    return QSize(static_cast<int>(2 * padding + stripWidth()), static_cast<int>(DS::Shell::trayHeight));
}

QRectF WidgetTray::cellIn(QSizeF tray, int index)
{
    // Spare width is split evenly between the sides. In a tray narrower than the strip this turns
    // negative and the strip runs over both edges.
    const double left = (tray.width() - stripWidth()) / 2;
    // The cell keeps 4 pixels clear above and below, so a tray 80 high has cells 72 high. Each
    // step is a cell plus its gap.
    return QRectF(left + index * (DS::TrayIcon::cell + gap), 4, DS::TrayIcon::cell, tray.height() - 8);
}

QRectF WidgetTray::swatch(int index) const
{
    const int count = static_cast<int>(widgetIconStrip.size());
    // Measured from the last icon cell, so the designs shift along with the icons when the tray is
    // resized.
    const double left = cell(count - 1).right() + dividerSpace;
    const QSizeF size = DS::Shell::swatchSize;
    return QRectF(left + index * (size.width() + swatchGap), (height() - size.height()) / 2, size.width(),
                  size.height());
}

bool WidgetTray::isCurrentWindow(int index) const
{
    const auto &style = DS::Window::Style::all[static_cast<size_t>(index)];
    return DS::Window::Style::forBackground(toString(m_editor.projected().background)) == style;
}

int WidgetTray::swatchAt(QPointF point) const
{
    // The space between tiles belongs to no design, so a point there gives -1. indexAt() treats
    // the gaps between icons the same way.
    for (int i = 0; i < static_cast<int>(DS::Window::Style::all.size()); ++i)
        if (swatch(i).contains(point))
            return i;
    return -1;
}

int WidgetTray::indexAt(QPointF point) const
{
    for (int i = 0; i < static_cast<int>(widgetIconStrip.size()); ++i)
        if (cell(i).contains(point))
            return i;
    return -1;
}

QPointF WidgetTray::toWindow(QPointF local) const
{
    // Only the widget's origin goes through the whole-pixel mapping. Adding the local point
    // afterwards keeps its fractions.
    return QPointF(mapTo(window(), QPoint(0, 0))) + local;
}

QRectF WidgetTray::iconFrameInWindow(int index) const
{
    const QRectF c = cell(index);
    // The same square that paintEvent() draws the icon in, without its scale or turn. If the two
    // differ, an item starts its flight beside its icon.
    const QRectF icon(c.center().x() - DS::TrayIcon::box / 2, c.top() + 2, DS::TrayIcon::box,
                      DS::TrayIcon::box);
    return icon.translated(QPointF(mapTo(window(), QPoint(0, 0))));
}

void WidgetTray::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    GlassSurface::paint(painter, GlassSurface::capsule(QRectF(rect()).adjusted(2, 2, -2, -2)),
                        GlassRole::regular());
    const Flags flags = this->flags();
    for (int i = 0; i < static_cast<int>(widgetIconStrip.size()); ++i) {
        const WidgetIcon icon = widgetIconStrip[static_cast<size_t>(i)];
        // The marker is given a placeable state just for painting; its real one would draw it as
        // faintly as an unbuilt icon.
        const IconState state = icon == WidgetIcon::draw ? IconState{IconState::Kind::placeable, {}, {}}
                                                         : this->state(icon, flags);
        const QRectF c = cell(i);
        const QRectF iconRect(c.center().x() - DS::TrayIcon::box / 2, c.top() + 2, DS::TrayIcon::box,
                              DS::TrayIcon::box);
        painter.save();
        // Set outside the inner save and restore, so it reaches the label too. The scale, turn and
        // animated opacity inside touch only the icon, and the label keeps still.
        painter.setOpacity(restingOpacity(state.kind));
        const double scale = iconScale(i);
        painter.save();
        // Moving the origin to the icon's centre and back makes it grow and turn about its middle
        // instead of the tray's corner.
        painter.translate(iconRect.center());
        painter.scale(scale, scale);
        painter.rotate(iconTurn(i));
        painter.translate(-iconRect.center());
        // Multiplied because setOpacity() replaces the value: a placed icon at 0.45 with an
        // animated opacity of 0.5 is drawn at 0.225.
        painter.setOpacity(painter.opacity() * iconOpacity(i));
        TrayIconView(icon).paint(painter, iconRect);
        painter.restore();
        painter.setFont(DS::display(DS::TrayIcon::labelSize, QFont::Bold));
        QColor ink = toQColor(DS::ink);
        ink.setAlphaF(0.7);
        painter.setPen(ink);
        // The label may reach 6 pixels past the cell on each side, so a title somewhat wider than
        // its cell is still centred under the icon.
        painter.drawText(
            QRectF(c.left() - 6, iconRect.bottom() + DS::TrayIcon::labelGap - 4, c.width() + 12, 18),
            Qt::AlignHCenter | Qt::AlignTop, title(icon));
        painter.restore();
    }
    // The divider, then the window designs with a ring on the current one.
    const QRectF last = cell(static_cast<int>(widgetIconStrip.size()) - 1);
    QColor divider = toQColor(DS::Glass::ink);
    divider.setAlphaF(0.12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(divider);
    painter.drawRoundedRect(QRectF(last.right() + 14, (height() - 34) / 2.0, 1, 34), 0.5, 0.5);
    for (int i = 0; i < static_cast<int>(DS::Window::Style::all.size()); ++i) {
        const auto &style = DS::Window::Style::all[static_cast<size_t>(i)];
        const QRectF tile = swatch(i);
        painter.save();
        const double scale = swatchScale(i);
        // The ring below is drawn under this transform as well, so it breathes and grows together
        // with its tile.
        painter.translate(tile.center());
        painter.scale(scale, scale);
        painter.translate(-tile.center());
        WindowSwatch(style).paint(painter, tile);
        if (isCurrentWindow(i)) {
            const QColor ring =
                mixPerceptual(toQColor(DS::ink), toQColor(DS::Window::palette(style.finish)[1]), 0.25);
            painter.setPen(QPen(ring, DS::Shell::swatchRingWidth));
            painter.setBrush(Qt::NoBrush);
            // The ring's corner radius grows by the same offset as its rectangle, which keeps its
            // curve concentric with the tile's corner.
            const double out = DS::Shell::swatchRingOffset;
            const double radius = DS::Shell::swatchCorner + out;
            painter.drawRoundedRect(tile.adjusted(-out, -out, out, out), radius, radius);
        }
        painter.restore();
    }
}

void WidgetTray::mousePressEvent(QMouseEvent *event)
{
    // While a tool is in hand the window shows the pen case in the tray's place.
    if (m_editor.tool())
        return;
    if (m_editor.isWriting())
        return;
    // A design acts at once and leaves m_pressed at -1, so the release that follows does nothing.
    if (const int design = swatchAt(event->position()); design >= 0) {
        pressDesign(design);
        return;
    }
    const int index = indexAt(event->position());
    if (index < 0)
        return;
    const WidgetIcon icon = widgetIconStrip[static_cast<size_t>(index)];
    // The marker is let through by name, as its state is never placeable. A refused icon is not
    // recorded as pressed and so cannot be dragged.
    if (icon != WidgetIcon::draw && state(icon, flags()).kind != IconState::Kind::placeable) {
        refuse(index);
        return;
    }
    // From here on moves are measured as a possible drag from this point, and the release finishes
    // the gesture.
    m_pressed = index;
    m_out = false;
    m_pressAt = event->position();
    followLook();
}

void WidgetTray::mouseMoveEvent(QMouseEvent *event)
{
    if (m_editor.tool())
        return;
    // With no icon pressed a move is only hovering. The caption and the looks are touched just
    // when the index changes, not on each move.
    if (m_pressed < 0) {
        const int design = swatchAt(event->position());
        if (design != m_hoveringSwatch) {
            m_hoveringSwatch = design;
            m_editor.hands().setLabel(design >= 0
                                          ? std::optional<QString>(QString(
                                                DS::Window::Style::all[static_cast<size_t>(design)].name))
                                          : std::nullopt);
            followLook();
        }
        if (design >= 0)
            return;
        const int hovering = indexAt(event->position());
        if (hovering != m_hovering) {
            m_hovering = hovering;
            if (hovering >= 0) {
                const WidgetIcon icon = widgetIconStrip[static_cast<size_t>(hovering)];
                m_editor.hands().setLabel(hoverText(icon, state(icon, flags())));
            } else
                m_editor.hands().setLabel(std::nullopt);
            followLook();
        }
        return;
    }
    const WidgetIcon icon = widgetIconStrip[static_cast<size_t>(m_pressed)];
    // The marker does not lift from the tray; the release picks it up.
    if (icon == WidgetIcon::draw)
        return;
    const IconState state = this->state(icon, flags());
    if (state.kind != IconState::Kind::placeable)
        return;
    const QPointF delta = event->position() - m_pressAt;
    // The distance is a straight line: 2 right and 2 down is about 2.83 and still a click, 3 right
    // is a lift. m_out then stays set until the release, so coming back near the start does not
    // lift again or turn the drag into a click.
    if (!m_out && std::hypot(delta.x(), delta.y()) >= liftDistance) {
        m_out = true;
        m_editor.lift(*state.payload, iconFrameInWindow(m_pressed), toWindow(event->position()));
    }
    // Runs for the move that lifted the item too, so lift() always comes before the first carry().
    if (m_out)
        m_editor.carry(toWindow(event->position()));
    followLook();
}

void WidgetTray::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressed < 0)
        return;
    const int index = m_pressed;
    const bool out = m_out;
    // Cleared before the editor is called. A ghost change during that call runs followLook(),
    // which should already see the icon as released.
    m_pressed = -1;
    m_out = false;
    const WidgetIcon icon = widgetIconStrip[static_cast<size_t>(index)];
    if (icon == WidgetIcon::draw) {
        // Where the pointer is released does not matter; a press that began on the marker is
        // enough.
        m_editor.pickUpMarker();
    } else if (const IconState state = this->state(icon, flags()); state.kind == IconState::Kind::placeable) {
        // A lifted item lands where the pointer is. A press that never passed the lift distance
        // counts as a click, and the item sets out from its icon's frame.
        if (out)
            m_editor.dropFromTray(toWindow(event->position()));
        else
            m_editor.place(*state.payload, iconFrameInWindow(index));
    }
    followLook();
}

void WidgetTray::leaveEvent(QEvent *)
{
    // Only hovering ends here. m_pressed is left alone because Qt keeps sending moves to the
    // pressed widget, and a drag has to go on outside the tray.
    if (m_hovering >= 0 || m_hoveringSwatch >= 0) {
        m_hovering = -1;
        m_hoveringSwatch = -1;
        m_editor.hands().setLabel(std::nullopt);
        followLook();
    }
}

} // namespace quillet
