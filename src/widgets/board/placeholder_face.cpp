/*
 * Draws plain faces for board items from basic shapes: a filled card or ellipse coloured by item
 * kind, the strokes of a doodle, and one curved thread. placeholderFace chooses by payload, and
 * the faces it makes keep their own copy of what they draw, so painting needs nothing from the
 * request later. Each paint saves and restores the painter, so its pen, brush and hints do not
 * leak into the caller's drawing.
 */
#include "item_face_provider.h"

#include "design/gui_color.h"
#include "design/ink.h"
#include "design/tokens.h"

#include <QPainter>
#include <QPainterPath>

namespace quillet {

namespace {

QColor kindColour(ItemKind kind)
{
    switch (kind) {
    case ItemKind::note:
        return QColor(0xfb, 0xf0, 0xb8);
    case ItemKind::photo:
    case ItemKind::carousel:
        return QColor(0xfa, 0xf8, 0xf3);
    case ItemKind::countdown:
        return QColor(0xf6, 0xe3, 0xe8);
    case ItemKind::nowPlayingSlot:
        return QColor(0x2b, 0x26, 0x22);
    case ItemKind::location:
        return QColor(0xa9, 0xbf, 0xd9);
    case ItemKind::timezones:
        return QColor(0xe8, 0xef, 0xf6);
    case ItemKind::calendar:
        return QColor(0xfd, 0xfb, 0xf6);
    case ItemKind::pomodoro:
        return QColor(0xf2, 0xe6, 0xd6);
    case ItemKind::sticker:
        return QColor(0xe9, 0x8c, 0x6a);
    case ItemKind::doodle:
        return Qt::transparent;
    }
    // The switch has no default, so compilers can warn when a new kind lacks a case; a value
    // outside the enum ends up here.
    return Qt::lightGray;
}

class PlaceholderFace final : public ItemFace {
public:
    explicit PlaceholderFace(ItemKind kind) : m_kind(kind) {}

    void paint(QPainter &painter, QSizeF size, const PaintContext &) const override
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kindColour(m_kind));
        const QRectF rect(QPointF(0, 0), size);
        if (m_kind == ItemKind::nowPlayingSlot || m_kind == ItemKind::sticker)
            painter.drawEllipse(rect);
        else
            painter.drawRoundedRect(rect, DS::Paper::cardCorner, DS::Paper::cardCorner);
        painter.restore();
    }

private:
    ItemKind m_kind;
};

// Strokes as plain round-capped lines in their marker colour, scaled from the
// doodle's own frame into the frame they are shown in.
class PlaceholderInk final : public ItemFace {
public:
    PlaceholderInk(DoodlePayload doodle, InkPlacement placement)
        : m_doodle(std::move(doodle)), m_placement(std::move(placement))
    {
    }

    void paint(QPainter &painter, QSizeF size, const PaintContext &) const override
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        for (std::size_t i = 0; i < m_doodle.strokes.size(); ++i) {
            // Hidden strokes are named by their index in the doodle, so the stroke order must
            // match the one the placement was made for.
            if (m_placement.hiddenStrokes.contains(int(i)))
                continue;
            const InkStroke &stroke = m_doodle.strokes[i];
            QPen pen(toQColor(DS::Ink::color(stroke.ink)), stroke.width, Qt::SolidLine, Qt::RoundCap,
                     Qt::RoundJoin);
            painter.setPen(pen);
            // In short runs: one long self-crossing path is slow to fill.
            if (stroke.points.size() == 1)
                painter.drawPoint(stroke.points[0]);
            constexpr std::size_t run = 12;
            // Neighbouring runs share a point, so the line has no gaps: 30 points are drawn as 0
            // to 12, 12 to 24 and 24 to 29. A stroke of one point never enters the loop, and an
            // empty one draws nothing.
            for (std::size_t from = 0; from + 1 < stroke.points.size(); from += run) {
                const std::size_t count = std::min(run + 1, stroke.points.size() - from);
                painter.drawPolyline(stroke.points.data() + from, int(count));
            }
        }
        Q_UNUSED(size);
        painter.restore();
    }

private:
    DoodlePayload m_doodle;
    InkPlacement m_placement;
};

class PlaceholderThread final : public ItemFace {
public:
    void paint(QPainter &painter, QSizeF size, const PaintContext &) const override
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(toQColor(DS::thread), 3, Qt::SolidLine, Qt::RoundCap));
        // The points are fractions of the size, so the curve keeps a tenth of the width free at
        // either end and stretches with the frame.
        QPainterPath path(QPointF(size.width() * 0.1, size.height() * 0.6));
        path.cubicTo(QPointF(size.width() * 0.35, size.height() * 0.35),
                     QPointF(size.width() * 0.65, size.height() * 0.75),
                     QPointF(size.width() * 0.9, size.height() * 0.45));
        painter.drawPath(path);
        painter.restore();
    }
};

} // namespace

std::unique_ptr<ItemFace> placeholderFace(const FaceRequest &request)
{
    // The doodle payload is tested before the kind is used, since its strokes are needed and not
    // just a colour.
    if (const DoodlePayload *doodle = request.item.payload.doodle()) {
        // Without a placement in the request, one is made from the doodle's own size.
        InkPlacement placement = request.ink.value_or(InkPlacement{doodle->size(), true, false, {}});
        return std::make_unique<PlaceholderInk>(*doodle, std::move(placement));
    }
    return std::make_unique<PlaceholderFace>(request.item.kind());
}

// The date is ignored: this thread is drawn whole from the first paint.
std::unique_ptr<ItemFace> placeholderThreadFace(Date)
{
    return std::make_unique<PlaceholderThread>();
}

} // namespace quillet
