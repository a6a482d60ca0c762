/*
 * Changes in TrayHands reach followLabel and followGhost, which copy the new state, start or jump
 * the animated values and call dirty. Animation frames call dirty as well, and it asks for a
 * repaint of the old and new places together. paintEvent then draws the caption and the ghost from
 * the values of that moment. The ghost's face comes from preview, which keeps one rendered picture
 * and renders again only when the ghost's id or the device scale differs.
 */
#include "tray_overlay.h"

#include "board_editor.h"
#include "core/logic/board_logic.h"
#include "core/model/board_constants.h"
#include "core/model/wire.h"
#include "design/elevation.h"
#include "design/fonts.h"
#include "design/glass_surface.h"
#include "design/gui_color.h"
#include "design/tokens.h"
#include "widgets/board/board_callbacks.h"
#include "widgets/items/presence_faces.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillet {

namespace {

// t isn't limited, so a value past 1 goes beyond `to`: lerp(0.6, 1, 1.25) gives 1.1. ghostScale
// lets this happen, while ghostOpacity clamps first.
double lerp(double from, double to, double t)
{
    return from + (to - from) * t;
}

// The item a tray payload becomes, as its preview shows it: a fresh item of
// that kind with the tray's starting content.
BoardItem previewItem(const TrayHands::Ghost &ghost, Date now)
{
    using Kind = TrayPayload::Kind;
    BoardItem item;
    item.id = ghost.id;
    item.createdAt = item.updatedAt = now;
    // startingPayload may give nothing. A photo then gets a payload without a picture, and any
    // other kind falls through to an empty carousel, so a new kind without starting content would
    // be previewed as one.
    if (auto starting = BoardEditor::startingPayload(ghost.payload, now))
        item.payload = std::move(*starting);
    else if (ghost.payload.kind == Kind::photo)
        item.payload = PhotoPayload{ghost.id, QString(), std::nullopt, std::nullopt};
    else
        item.payload = CarouselPayload{};
    return item;
}

} // namespace

TrayOverlay::TrayOverlay(TrayHands &hands, std::function<double()> boardScale,
                         std::function<BoardPresence()> presence, ItemFaceProvider faces,
                         AnimationDriver &driver, QWidget *parent)
    : QWidget(parent), m_hands(hands), m_boardScale(std::move(boardScale)), m_presence(std::move(presence)),
      m_faces(std::move(faces)), m_motion(*this, driver, false)
{
    m_motion.onFrame([this] { dirty(); });
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&hands, &TrayHands::labelChanged, this, &TrayOverlay::followLabel);
    connect(&hands, &TrayHands::ghostChanged, this, &TrayOverlay::followGhost);
    // The signals report only later changes, so what the hands already hold is taken over here.
    followLabel();
    followGhost();
}

void TrayOverlay::setCaptionTop(double top)
{
    // The full update covers the caption's old and new places, so dirty isn't needed.
    m_captionTop = top;
    update();
}

QRect TrayOverlay::captionRect() const
{
    if (m_captionText.isEmpty())
        return {};
    // Font and padding must match those in paintEvent, or the repainted area would no longer fit
    // the capsule. Text 100 wide gives a capsule 128 wide, and the outer 8 on each side leave room
    // around it.
    const QFontMetricsF metrics(DS::display(15, QFont::Bold));
    const double w = metrics.horizontalAdvance(m_captionText) + 28;
    const double h = metrics.height() + 10;
    return QRectF((width() - w) / 2, m_captionTop, w, h).toAlignedRect().adjusted(-8, -8, 8, 8);
}

QRect TrayOverlay::ghostRect() const
{
    if (!m_ghost)
        return {};
    // Turned any way, the preview stays within its diagonal; the held
    // shadow reaches a little further below.
    const QSizeF size = placeSize(m_ghost->payload.kind);
    // A 30 by 40 item at scale 2 has a half diagonal of 50, so it reaches 98 each way. A scale
    // below zero counts as zero, which keeps the rectangle from turning inside out.
    const double reach = std::hypot(size.width(), size.height()) / 2 * std::max(ghostScale(), 0.0) + 48;
    const QPointF c = ghostLocation();
    return QRectF(c.x() - reach, c.y() - reach, 2 * reach, 2 * reach + 24).toAlignedRect();
}

void TrayOverlay::dirty()
{
    const QRect ghost = ghostRect(), caption = captionRect();
    QRegion region;
    for (const QRect &r : {m_paintedGhost, m_paintedCaption, ghost, caption})
        if (!r.isEmpty())
            region += r;
    // Kept as the old places for the next call. When the ghost has just been dropped its new
    // rectangle is empty, and the one remembered from before is what erases it.
    m_paintedGhost = ghost;
    m_paintedCaption = caption;
    if (!region.isEmpty())
        update(region);
}

QSizeF TrayOverlay::placeSize(TrayPayload::Kind kind)
{
    return BoardEditor::spotSize(kind);
}

double TrayOverlay::drawingScale(QSizeF home, QSizeF place, double boardScale)
{
    // Avoids a division by zero. ghostScale multiplies by the same board scale, so before the
    // board is measured the ghost still comes out at size 0.
    if (boardScale <= 0)
        return 0.2;
    // The tighter side wins, so the whole item fits its icon. A 40 by 40 icon, a 200 by 100 item
    // and a board scale of 0.5 give the smaller of 0.4 and 0.8, which is 0.4.
    return std::min(home.width() / (boardScale * place.width()),
                    home.height() / (boardScale * place.height()));
}

void TrayOverlay::followLabel()
{
    const auto &label = m_hands.label();
    if (label) {
        // A new text while shown comes in with a small fade of its own.
        const bool replacing = m_captionShown.target() == 1 && *label != m_captionText;
        m_captionText = *label;
        if (replacing)
            m_motion.restart(m_captionShown, 0.6, 1, DS::Motion::hover);
        else
            m_motion.animate(m_captionShown, 1, DS::Motion::hover);
    } else {
        m_motion.animate(m_captionShown, 0, DS::Motion::hover); // the last words fade with it
    }
    dirty();
}

void TrayOverlay::followGhost()
{
    const auto &ghost = m_hands.ghost();
    if (!ghost) {
        // The ghost vanishes at once here. The shrinking and fading run only while a ghost with
        // goingHome set is still held, so it has to be cleared after they end.
        m_ghost.reset();
        dirty();
        return;
    }
    // Taken before m_ghost is overwritten, so the steps below can tell what changed. The fallback
    // for a first ghost is never compared, as that branch returns early.
    const TrayHands::Ghost was = m_ghost.value_or(*ghost);
    const bool appeared = !m_ghost;
    const bool replaced = m_ghost && m_ghost->id != ghost->id;
    m_ghost = ghost;
    if (appeared || replaced) {
        // A ghost that replaces another without a gap is drawn grown at once.
        if (appeared)
            m_motion.restart(m_grown, 0, 1, ghost->spot ? Animation(DS::Motion::fly) : DS::Motion::lift);
        else
            m_motion.jump(m_grown, 1);
        // These jump so that a new ghost doesn't slide in from where the last one ended.
        m_motion.jump(m_home, ghost->goingHome ? 1 : 0);
        m_motion.jump(m_overBoard, ghost->overBoard ? 1 : 0);
        m_motion.jump(m_x, ghost->location.x());
        m_motion.jump(m_y, ghost->location.y());
        dirty();
        return;
    }
    // Tested before the location because one change may carry both: the way back then uses the
    // goHome motion instead of jumping like a carried item.
    if (ghost->goingHome && !was.goingHome) {
        m_motion.animate(m_home, 1, DS::Motion::goHome);
        m_motion.animate(m_x, ghost->location.x(), DS::Motion::goHome);
        m_motion.animate(m_y, ghost->location.y(), DS::Motion::goHome);
    } else if (ghost->location != was.location) {
        // A tapped item flies to its spot; a carried one follows the pointer.
        if (ghost->spot) {
            m_motion.animate(m_x, ghost->location.x(), DS::Motion::fly);
            m_motion.animate(m_y, ghost->location.y(), DS::Motion::fly);
        } else {
            m_motion.jump(m_x, ghost->location.x());
            m_motion.jump(m_y, ghost->location.y());
        }
    }
    m_motion.animate(m_overBoard, ghost->overBoard ? 1 : 0, DS::Motion::hover);
    dirty();
}

QPointF TrayOverlay::ghostLocation() const
{
    return {m_motion.value(m_x), m_motion.value(m_y)};
}

double TrayOverlay::ghostScale() const
{
    if (!m_ghost)
        return 0;
    const double scale = m_boardScale();
    // The board scale cancels out and leaves the icon's size over the item's: 40 over 200 gives
    // 0.2, whatever the zoom.
    const double icon = scale * drawingScale(m_ghost->home.size(), placeSize(m_ghost->payload.kind), scale);
    const double held = scale * DS::Elevation::heldScale * lerp(0.9, 1, m_motion.value(m_overBoard));
    // Going home takes the growth back: with m_grown at 1 and m_home at 0.25 this is 0.75, a
    // quarter of the way back to the icon.
    const double grown = m_motion.value(m_grown) * (1 - m_motion.value(m_home));
    return lerp(icon, held, grown);
}

double TrayOverlay::ghostTurn() const
{
    if (!m_ghost)
        return 0;
    // The same product as in ghostScale, so tilt and size change together and the ghost is upright
    // at its icon. The tilt comes from the id, so it stays the same for as long as the ghost is
    // carried.
    const double grown = m_motion.value(m_grown) * (1 - m_motion.value(m_home));
    return BoardLogic::seededTilt(m_ghost->id) * grown;
}

double TrayOverlay::ghostOpacity() const
{
    if (!m_ghost)
        return 0;
    const double home = std::clamp(m_motion.value(m_home), 0.0, 1.0);
    // Off the board and halfway home, this gives 0.5 × 0.82 = 0.41.
    return (1 - home) * lerp(0.82, 1, std::clamp(m_motion.value(m_overBoard), 0.0, 1.0));
}

// Needs a current ghost, which paintEvent checks first. The returned reference is to m_preview, so
// the next rendering replaces what it shows.
const SoftShadow::RenderedLayer &TrayOverlay::preview()
{
    // Rendered once per ghost at the size it is held at, shadows included;
    // every frame after that only draws it, so carrying it costs a blit.
    const double deviceScale =
        std::max(0.05, m_boardScale() * DS::Elevation::heldScale) * devicePixelRatioF();
    // A new zoom or a screen with another pixel ratio changes the device scale and renders again,
    // which keeps the picture sharp.
    if (m_previewFor == m_ghost->id && m_previewScale == deviceScale && !m_preview.isNull())
        return m_preview;
    const Date now = Wire::truncatedToMilliseconds(Date::now());
    const BoardItem item = previewItem(*m_ghost, now);
    // Read once per rendering, so later presence changes don't reach a picture that is already
    // kept.
    const BoardPresence presence = m_presence ? m_presence() : BoardPresence::empty();
    const BoardDecoration decoration;
    const BoardCallbacks callbacks = BoardCallbacks::inert();
    const BoardEnvironment environment;
    const FaceRequest request{item, presence, BoardMode::editor, decoration, callbacks, environment, now, {}};
    // The board's own faces come first, then the presence ones, and the placeholder ensures that
    // something is drawn.
    std::unique_ptr<ItemFace> face = m_faces ? m_faces(request) : nullptr;
    if (!face)
        face = presenceItemFace(request);
    if (!face)
        face = placeholderFace(request);
    const QSizeF size = placeSize(m_ghost->payload.kind);
    const BoardElevation held = boardElevation(false, false, true);
    PaintContext context;
    context.now = now;
    context.deviceScale = deviceScale;
    context.animationsPaused = true;
    m_preview = SoftShadow::renderLayer(QTransform::fromScale(deviceScale, deviceScale),
                                        QRectF(QPointF(), size), {held.ambient, held.contact},
                                        [&](QPainter &painter) { face->paint(painter, size, context); });
    m_previewFor = m_ghost->id;
    m_previewScale = deviceScale;
    return m_preview;
}

void TrayOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // The caption: its words on a glass capsule, fading and shrinking from its
    // top edge when it goes.
    const double shown = captionOpacity();
    if (shown > 0.001 && !m_captionText.isEmpty()) {
        painter.save();
        const QFont font = DS::display(15, QFont::Bold);
        const QFontMetricsF metrics(font);
        const double w = metrics.horizontalAdvance(m_captionText) + 28;
        const double h = metrics.height() + 10;
        const QRectF capsule((width() - w) / 2, m_captionTop, w, h);
        // May pass 1 a little, so a springy entry shows: the scale is 0.92 at 0, 1 at 1 and at
        // most 1.016.
        const double scale = 0.92 + 0.08 * std::clamp(m_motion.value(m_captionShown), 0.0, 1.2);
        painter.setOpacity(shown);
        painter.translate(capsule.center().x(), capsule.top());
        painter.scale(scale, scale);
        painter.translate(-capsule.center().x(), -capsule.top());
        m_captionGlass.paint(painter, GlassSurface::capsule(capsule), GlassRole::regular(), 0);
        painter.setFont(font);
        painter.setPen(toQColor(DS::Glass::ink));
        painter.drawText(capsule, Qt::AlignCenter, m_captionText);
        painter.restore();
    }

    if (!m_ghost)
        return;
    const double scale = ghostScale();
    const double opacity = ghostOpacity();
    // Leaves before preview, so no picture is rendered while the board is unmeasured or the ghost
    // can't be seen.
    if (scale <= 0 || opacity <= 0.001)
        return;
    const SoftShadow::RenderedLayer &rendered = preview();
    const QSizeF size = placeSize(m_ghost->payload.kind);
    const double grown = std::clamp(m_motion.value(m_grown) * (1 - m_motion.value(m_home)), 0.0, 1.0);
    painter.setOpacity(opacity);
    // The bounds below are centred on the origin, so the ghost scales and turns about its own
    // centre, which lands on the ghost's location.
    painter.translate(ghostLocation());
    painter.scale(scale, scale);
    painter.rotate(ghostTurn());
    const QRectF bounds(-size.width() / 2, -size.height() / 2, size.width(), size.height());
    // The shadows and the lift switch at the halfway point and don't fade in. The lift comes after
    // the scale and the turn, so it is measured in canvas points along the tilted item's own
    // upright.
    if (grown > 0.5) {
        // Held: risen over its shadows.
        painter.translate(0, -DS::Elevation::heldLift);
        SoftShadow::drawLayer(painter, bounds, rendered);
    } else {
        // At its icon: the face alone, upright.
        painter.drawImage(QRectF(bounds.topLeft() + rendered.area.topLeft(), rendered.area.size()),
                          rendered.layer);
    }
}

} // namespace quillet
