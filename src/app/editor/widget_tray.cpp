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
#include <QTimer>

#include <cmath>

namespace quillet {

namespace {
constexpr double padding = 14;
const QString alreadyPinned = QStringLiteral("already pinned");
} // namespace

WidgetTray::WidgetTray(BoardEditor &editor, QWidget *parent) : QWidget(parent), m_editor(editor)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&editor, &BoardEditor::changed, this, qOverload<>(&QWidget::update));
    connect(&editor.model().editor(), &EditorModel::draftOpsChanged, this, qOverload<>(&QWidget::update));
    connect(&editor.model(), &AppModel::boardChanged, this, qOverload<>(&QWidget::update));
}

WidgetTray::IconState WidgetTray::state(WidgetIcon icon, const Flags &flags)
{
    using Kind = TrayPayload::Kind;
    auto placeable = [](TrayPayload payload) { return IconState{IconState::Kind::placeable, payload, {}}; };
    auto placed = [](QString why) { return IconState{IconState::Kind::placed, std::nullopt, why}; };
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
        return flags.missingRecord ? placeable(TrayPayload::record(*flags.missingRecord))
                                   : placed(QStringLiteral("both records are on the board"));
    case WidgetIcon::draw:
    case WidgetIcon::eraser:
        return IconState{};
    }
    return IconState{};
}

WidgetTray::Flags WidgetTray::flags() const
{
    Flags flags;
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

double WidgetTray::stripWidth() const
{
    const int count = static_cast<int>(widgetIconStrip.size());
    const int designs = static_cast<int>(DS::Window::Style::all.size());
    return count * DS::TrayIcon::cell + (count - 1) * gap + dividerSpace +
           designs * DS::Shell::swatchSize.width() + (designs - 1) * swatchGap + 2;
}

QSize WidgetTray::sizeHint() const
{
    return QSize(static_cast<int>(2 * padding + stripWidth()), static_cast<int>(DS::Shell::trayHeight));
}

QRectF WidgetTray::cell(int index) const
{
    const double left = (width() - stripWidth()) / 2;
    return QRectF(left + index * (DS::TrayIcon::cell + gap), 4, DS::TrayIcon::cell, height() - 8);
}

QRectF WidgetTray::swatch(int index) const
{
    const int count = static_cast<int>(widgetIconStrip.size());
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
    return QPointF(mapTo(window(), QPoint(0, 0))) + local;
}

QRectF WidgetTray::iconFrameInWindow(int index) const
{
    const QRectF c = cell(index);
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
    const auto &ghost = m_editor.hands().ghost();
    for (int i = 0; i < static_cast<int>(widgetIconStrip.size()); ++i) {
        const WidgetIcon icon = widgetIconStrip[static_cast<size_t>(i)];
        const IconState state = icon == WidgetIcon::draw ? IconState{IconState::Kind::placeable, {}, {}}
                                                         : this->state(icon, flags);
        const QRectF c = cell(i);
        const QRectF iconRect(c.center().x() - DS::TrayIcon::box / 2, c.top() + 2, DS::TrayIcon::box,
                              DS::TrayIcon::box);
        painter.save();
        painter.setOpacity(state.kind == IconState::Kind::unbuilt ? DS::TrayIcon::unbuiltOpacity : 1.0);
        const bool out = (m_out && m_pressed == i) || (ghost && m_pressed == i);
        double scale = 1;
        if (m_pressed == i && !m_out)
            scale = DS::TrayIcon::pressScale;
        else if (m_hovering == i && state.kind == IconState::Kind::placeable && !out)
            scale = DS::TrayIcon::hoverScale;
        painter.save();
        painter.translate(iconRect.center());
        painter.scale(scale, scale);
        if (m_refusing.contains(i))
            painter.rotate(2.5);
        painter.translate(-iconRect.center());
        if (out)
            painter.setOpacity(painter.opacity() * DS::TrayIcon::outOpacity);
        TrayIconView(icon).paint(painter, iconRect);
        painter.restore();
        painter.setFont(DS::display(DS::TrayIcon::labelSize, QFont::Bold));
        QColor ink = toQColor(DS::ink);
        ink.setAlphaF(0.7);
        painter.setPen(ink);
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
        const double scale = m_breathing.contains(i) ? 1.08
                             : m_hoveringSwatch == i ? DS::Shell::swatchHoverScale
                                                     : 1.0;
        painter.translate(tile.center());
        painter.scale(scale, scale);
        painter.translate(-tile.center());
        WindowSwatch(style).paint(painter, tile);
        if (isCurrentWindow(i)) {
            const QColor ring =
                mixPerceptual(toQColor(DS::ink), toQColor(DS::Window::palette(style.finish)[1]), 0.25);
            painter.setPen(QPen(ring, DS::Shell::swatchRingWidth));
            painter.setBrush(Qt::NoBrush);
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
    if (m_editor.editing())
        return;
    if (const int design = swatchAt(event->position()); design >= 0) {
        m_editor.chooseWindow(QString(DS::Window::Style::all[static_cast<size_t>(design)].background));
        m_breathing.insert(design);
        update();
        QPointer<WidgetTray> self(this);
        QTimer::singleShot(180, this, [self, design] {
            if (self) {
                self->m_breathing.remove(design);
                self->update();
            }
        });
        return;
    }
    const int index = indexAt(event->position());
    if (index < 0)
        return;
    const WidgetIcon icon = widgetIconStrip[static_cast<size_t>(index)];
    if (icon != WidgetIcon::draw && state(icon, flags()).kind != IconState::Kind::placeable) {
        if (!m_refusing.contains(index)) {
            m_refusing.insert(index);
            update();
            QPointer<WidgetTray> self(this);
            QTimer::singleShot(static_cast<int>(refusalSeconds * 1000), this, [self, index] {
                if (self) {
                    self->m_refusing.remove(index);
                    self->update();
                }
            });
        }
        return;
    }
    m_pressed = index;
    m_out = false;
    m_pressAt = event->position();
    update();
}

void WidgetTray::mouseMoveEvent(QMouseEvent *event)
{
    if (m_editor.tool())
        return;
    if (m_pressed < 0) {
        const int design = swatchAt(event->position());
        if (design != m_hoveringSwatch) {
            m_hoveringSwatch = design;
            m_editor.hands().setLabel(design >= 0
                                          ? std::optional<QString>(QString(
                                                DS::Window::Style::all[static_cast<size_t>(design)].name))
                                          : std::nullopt);
            update();
        }
        if (design >= 0)
            return;
        const int hovering = indexAt(event->position());
        if (hovering != m_hovering) {
            m_hovering = hovering;
            if (hovering >= 0) {
                const WidgetIcon icon = widgetIconStrip[static_cast<size_t>(hovering)];
                if (icon == WidgetIcon::draw)
                    m_editor.hands().setLabel(QStringLiteral("draw on anything, or on the glass"));
                else {
                    const IconState state = this->state(icon, flags());
                    m_editor.hands().setLabel(state.kind == IconState::Kind::placeable
                                                  ? QStringLiteral("click, or drag it onto the window")
                                              : state.kind == IconState::Kind::placed
                                                  ? state.reason
                                                  : QStringLiteral("not built yet"));
                }
            } else
                m_editor.hands().setLabel(std::nullopt);
            update();
        }
        return;
    }
    const WidgetIcon icon = widgetIconStrip[static_cast<size_t>(m_pressed)];
    if (icon == WidgetIcon::draw)
        return;
    const IconState state = this->state(icon, flags());
    if (state.kind != IconState::Kind::placeable)
        return;
    const QPointF delta = event->position() - m_pressAt;
    if (!m_out && std::hypot(delta.x(), delta.y()) >= liftDistance) {
        m_out = true;
        m_editor.lift(*state.payload, iconFrameInWindow(m_pressed), toWindow(event->position()));
    }
    if (m_out)
        m_editor.carry(toWindow(event->position()));
    update();
}

void WidgetTray::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressed < 0)
        return;
    const int index = m_pressed;
    const bool out = m_out;
    m_pressed = -1;
    m_out = false;
    const WidgetIcon icon = widgetIconStrip[static_cast<size_t>(index)];
    if (icon == WidgetIcon::draw) {
        m_editor.pickUpMarker();
    } else if (const IconState state = this->state(icon, flags()); state.kind == IconState::Kind::placeable) {
        if (out)
            m_editor.dropFromTray(toWindow(event->position()));
        else
            m_editor.place(*state.payload, iconFrameInWindow(index));
    }
    update();
}

void WidgetTray::leaveEvent(QEvent *)
{
    if (m_hovering >= 0 || m_hoveringSwatch >= 0) {
        m_hovering = -1;
        m_hoveringSwatch = -1;
        m_editor.hands().setLabel(std::nullopt);
        update();
    }
}

} // namespace quillet
