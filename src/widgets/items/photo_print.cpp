/*
 * Draws a photo as a print with a date stamp and a taped caption, and turns clicks on the tape
 * into caption editing. strip() decides from state and payload what the tape holds; the hit test
 * and the text field follow from that answer. Painting asks shownStrip() instead, which keeps a
 * prompt visible while it fades. An opening click runs begin(), typing then widens the tape
 * through the draft, and setTextFieldShown(false) ends the editing. A resting look is painted
 * through the shared face cache, so everything it depends on has to go into its fingerprint.
 */
#include "photo_print.h"

#include "board_seed.h"
#include "media_images.h"
#include "picture_painting.h"

#include "core/model/board_constants.h"
#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/soft_shadow.h"
#include "design/tape_view.h"
#include "design/tokens.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>

#include <cmath>

namespace quillet {

namespace {

constexpr double corner = 1.5;
constexpr double stampInsetX = 13;
constexpr double stampInsetY = 11;
constexpr double stampGlow = 1.6;
constexpr double stripDrop = 13;

QPainterPath printShape(QSizeF size)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(), size), corner, corner);
    return path;
}

// The square root of the determinant is the mean scale and ignores rotation: a painter at 2 by 2
// has determinant 4 and gives 2, turned or not. A collapsed or non-finite transform falls back to
// 1, and the cap of 8 bounds the size of the glow image made from it.
double deviceScaleOf(const QPainter &painter)
{
    const QTransform t = painter.deviceTransform();
    const double s = std::sqrt(std::abs(t.determinant()));
    return std::isfinite(s) && s > 0 ? std::min(s, 8.0) : 1.0;
}

} // namespace

PhotoPrint::PhotoPrint(PhotoPayload photo, QUuid id, const MediaImages *images, State state,
                       Callbacks callbacks)
    : m_photo(std::move(photo)), m_id(id), m_images(images), m_state(state), m_callbacks(std::move(callbacks))
{
    // The fade starts from the same hover value as the state. hover() relies on the two agreeing,
    // since it updates the state only when the fade reports a change.
    m_hover.set(m_state.isEditable && m_state.hovering, Date());
}

QSizeF PhotoPrint::printSize(std::optional<double> aspect)
{
    return BoardSpec::printSize(aspect);
}

QString PhotoPrint::stamp(Date takenAt)
{
    const std::optional<QDateTime> local = PicturePainting::localDateTime(takenAt);
    if (!local)
        return {};
    // The doubled quote in the format prints one apostrophe. A date that could not be converted
    // has already returned an empty text, which paintStamp() takes as nothing to draw.
    return QLocale::system().toString(*local, QStringLiteral("''yy M d"));
}

// Editing wins over a stored caption, and a caption over the hover, so a print with a caption does
// not offer the prompt.
PhotoPrint::Strip PhotoPrint::strip() const
{
    if (m_state.editing)
        return Strip::field;
    if (!m_photo.caption.isEmpty())
        return Strip::caption;
    if (m_state.isEditable && m_state.hovering)
        return Strip::prompt;
    return Strip::none;
}

QString PhotoPrint::stripText(Strip content) const
{
    switch (content) {
    case Strip::caption:
        return m_photo.caption;
    case Strip::prompt:
        return QStringLiteral("add a caption");
    default:
        return {};
    }
}

QSizeF PhotoPrint::stripSize() const
{
    return stripSize(strip());
}

// Measures the text, adds 15 points on each side and caps the result at 0.78 of the print's width.
// On a print 200 wide the cap is 156: text 100 wide gives a strip of 130, text 150 wide gives 156
// and is elided when painted. An open field measures the draft and allows at least 120 for it, so
// an empty one is 150 wide before the cap.
QSizeF PhotoPrint::stripSize(Strip content) const
{
    const QFontMetricsF metrics(DS::display(stripFontSize, QFont::Bold));
    const double maxWidth = stripMaxFraction * size().width();
    double textWidth =
        content == Strip::field
            ? std::max<double>(120, metrics.horizontalAdvance(m_draft.value_or(m_photo.caption)) + fieldSlack)
            : metrics.horizontalAdvance(stripText(content));
    const double width = std::min(maxWidth, textWidth + 2 * stripInsetX);
    return {width, metrics.height() + 2 * stripInsetY};
}

QTransform PhotoPrint::stripTransform() const
{
    return stripTransform(strip());
}

// Turn and shift are derived from the item's id, so a print made anew hangs its tape the same way.
// A unit value of 0 turns it by -3.5 degrees and 0.5 leaves it level; for the shift, 0.5 gives 16
// + 12 = 28 points. The last translate moves the strip's centre to the origin, without which it
// would turn about its corner.
QTransform PhotoPrint::stripTransform(Strip content) const
{
    const QSizeF strip = stripSize(content);
    const double turn = (2 * BoardSeed::unit(m_id, 68) - 1) * 3.5;
    const double shift = 16 + 24 * BoardSeed::unit(m_id, 69);
    // Hung from the print's bottom-left corner, then turned about its centre.
    const QPointF topLeft(shift, size().height() - strip.height() + stripDrop);
    const QPointF centre = topLeft + QPointF(strip.width() / 2, strip.height() / 2);
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.rotate(turn);
    t.translate(-strip.width() / 2, -strip.height() / 2);
    return t;
}

// Maps the rectangle as a polygon, because the bounding box of a turned strip would also take
// clicks beside the tape.
QPolygonF PhotoPrint::stripOutline() const
{
    return stripTransform().map(QPolygonF(QRectF(QPointF(), stripSize())));
}

// Once the pointer leaves, strip() already answers none while the fade is still above 0. Painting
// needs this longer answer; press() uses strip(), so a prompt that is fading out no longer takes
// clicks.
PhotoPrint::Strip PhotoPrint::shownStrip(Date now) const
{
    const Strip content = strip();
    // The prompt fades in and out with the hover.
    if (content == Strip::none && m_state.isEditable && m_hover.value(now) > 0)
        return Strip::prompt;
    return content;
}

void PhotoPrint::paint(QPainter &painter, QSizeF size, const PaintContext &context) const
{
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                           QPainter::TextAntialiasing);
    const QImage picture = m_images ? m_images->media(m_photo.mediaId) : QImage();
    const Strip content = shownStrip(context.now);
    const auto print = [&](QPainter &p) {
        paintPrint(p, size, picture);
        paintStrip(p, content, context.now);
    };
    // Upright and opaque, a print with its caption (or none) at rest is one
    // picture kept for the next face with the same look (faces are made anew
    // on every change of mode, time or pictures): the photo is not scaled
    // again, and the turned tape is not resampled, on every paint. An open
    // or fading caption is painted afresh.
    const bool still = content == Strip::caption || content == Strip::none;
    if (still && painter.deviceTransform().type() <= QTransform::TxScale && painter.opacity() >= 1) {
        PicturePainting::Fingerprint look;
        look.add(QStringLiteral("print"));
        look.add(picture.isNull() ? qint64(0) : picture.cacheKey());
        look.add(size.width());
        look.add(size.height());
        // Both sizes count: the print is drawn at the size passed in, while the tape is measured
        // and placed from size().
        look.add(this->size().width());
        look.add(this->size().height());
        look.add(int(content));
        look.add(stripText(content));
        look.add(m_photo.takenAt ? stamp(*m_photo.takenAt) : QString());
        // The tape's place, turn and tear come from the id.
        look.add(m_id.toRfc4122().constData(), 16);
        // The kept picture covers only these bounds, so they must grow to take in the tape, which
        // hangs 13 points below the print before it is turned.
        QRectF bounds(QPointF(), size);
        if (content != Strip::none) {
            // The tape's torn ends and shadow stay within a few points of it.
            bounds |=
                stripTransform(content).mapRect(QRectF(QPointF(), stripSize(content)).adjusted(-3, -3, 3, 3));
        }
        PicturePainting::keptFaces().paint(painter, look.value(), QRectF(bounds.toAlignedRect()), {}, print);
    } else {
        print(painter);
    }
    painter.restore();
}

std::optional<Date> PhotoPrint::nextChange(const PaintContext &context) const
{
    return m_hover.nextFrame(context.now);
}

void PhotoPrint::paintPrint(QPainter &painter, QSizeF size, const QImage &picture) const
{
    const QRectF rect(QPointF(), size);
    const QPainterPath shape = printShape(size);
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    if (picture.isNull())
        PicturePainting::paintPlaceholder(painter, rect);
    else
        painter.drawImage(PicturePainting::aspectFill(picture.size(), rect), picture);

    // Screen with transparent white leaves the photo as it is, so only the band between 0.34 and
    // 0.64 of the diagonal is lightened. The clip and this mode both end at the restore below; the
    // edges need neither.
    painter.setCompositionMode(QPainter::CompositionMode_Screen);
    painter.fillRect(rect, PicturePainting::diagonal({{0, QColor(255, 255, 255, 0)},
                                                      {0.34, QColor(255, 255, 255, 0)},
                                                      {0.46, toQColor(Rgba::white(0.13))},
                                                      {0.54, toQColor(Rgba::white(0.04))},
                                                      {0.64, QColor(255, 255, 255, 0)},
                                                      {1, QColor(255, 255, 255, 0)}}));
    painter.restore();

    // Inner edge inside the outline, hairline on it.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(toQColor(Rgba::white(0.55)), 1.1));
    // A pen is centred on its path, so the path moves in by half of 1.1 to keep the whole line
    // inside the print. The corner radius shrinks equally, from 1.5 to 0.95, to stay parallel to
    // the outline.
    const double half = 1.1 / 2;
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), corner - half, corner - half);
    painter.setPen(QPen(toQColor(Rgba::black(0.14)), 0.5));
    painter.drawPath(shape);

    if (m_photo.takenAt)
        paintStamp(painter, size);
}

void PhotoPrint::paintStamp(QPainter &painter, QSizeF size) const
{
    const QString text = stamp(*m_photo.takenAt);
    if (text.isEmpty())
        return;
    const QFont font = DS::dateStamp(stampSize);
    const QFontMetricsF metrics(font);
    // The text's line box (its advance, ascent and descent) ends 13 points from
    // the right edge and 11 from the bottom.
    const QRectF box(0, -metrics.ascent(), metrics.horizontalAdvance(text), metrics.height());
    // The box is measured from the baseline, so its right is the advance and its bottom the
    // descent. On a 200 by 250 print, text 50 wide with a descent of 4 starts at x = 200 - 13 - 50
    // = 137, y = 250 - 11 - 4 = 235.
    const QPointF baseline(size.width() - stampInsetX - box.right(),
                           size.height() - stampInsetY - box.bottom());
    const QColor colour = toQColor(DS::Photo::dateStamp);

    const double scale = deviceScaleOf(painter);
    // Room for the blur to run out, here 3 * 1.6 + 2 = 6.8 points a side; with less, the glow
    // could end in a visible edge.
    const double margin = 3 * stampGlow + 2;
    const QRectF glowArea = box.adjusted(-margin, -margin, margin, margin);
    // Font and colour are the same for every stamp, so text and scale are enough to name the
    // image. If either came to vary, it would have to join the key.
    const QString key = QStringLiteral("print-stamp/%1/%2").arg(text).arg(scale, 0, 'g', 6);
    const QImage glow = PicturePainting::cached(key, [&] {
        QImage image(
            QSize(int(std::ceil(glowArea.width() * scale)), int(std::ceil(glowArea.height() * scale))),
            QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.scale(scale, scale);
            p.translate(-glowArea.topLeft());
            p.setFont(font);
            p.setPen(colour);
            p.drawText(QPointF(0, 0), text);
        }
        // The painter above is closed by its scope before the pixels are changed here. The radius
        // is in pixels, hence the scale.
        SoftShadow::blur(image, stampGlow / 2 * scale);
        image.setDevicePixelRatio(scale);
        return image;
    });

    painter.save();
    // The opacities multiply: the text is drawn at 0.88 and the glow beneath it at 0.88 * 0.75 =
    // 0.66 of the painter's own.
    painter.setOpacity(painter.opacity() * 0.88);
    painter.save();
    painter.setOpacity(painter.opacity() * 0.75);
    painter.drawImage(QRectF(baseline + glowArea.topLeft(), glowArea.size()), glow);
    painter.restore();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(baseline, text);
    painter.restore();
}

void PhotoPrint::paintStrip(QPainter &painter, Strip content, Date now) const
{
    if (content == Strip::none)
        return;
    const double prompt = m_hover.value(now);
    const QSizeF size = stripSize(content);
    painter.save();
    painter.setTransform(stripTransform(content), true);
    if (content == Strip::prompt)
        painter.setOpacity(painter.opacity() * 0.75 * prompt);

    // The tape, torn to this item's own pattern and stretched to the strip.
    const auto seed = std::uint64_t(std::floor(BoardSeed::unit(m_id, 67) * 100000));
    // The stretch applies to the tape alone and is undone before the text is drawn, or the letters
    // would be stretched too.
    painter.save();
    painter.translate(size.width() / 2, size.height() / 2);
    painter.scale(1, size.height() / TapeView::thickness);
    TapeView(QStringLiteral("masking"), 0, seed, size.width()).paint(painter, QPointF());
    painter.restore();

    // An open field leaves the tape bare, because the host's text field shows the words there.
    if (content != Strip::field) {
        const QFont font = DS::display(stripFontSize, QFont::Bold);
        const QFontMetricsF metrics(font);
        const QRectF textRect(stripInsetX, stripInsetY, size.width() - 2 * stripInsetX,
                              size.height() - 2 * stripInsetY);
        const QString line = metrics.elidedText(stripText(content), Qt::ElideRight, textRect.width());
        painter.setFont(font);
        if (content == Strip::prompt) {
            painter.setPen(toQColor(DS::inkMuted.withAlpha(0.6)));
        } else {
            painter.setPen(toQColor(DS::ink));
        }
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
    }
    painter.restore();
}

bool PhotoPrint::press(QPointF point, const PaintContext &context)
{
    Q_UNUSED(context);
    // strip() answers prompt only for an empty caption under the pointer that is not being edited,
    // so a click elsewhere on the print, or on a written caption, is left unhandled.
    if (!m_state.isEditable || strip() != Strip::prompt ||
        !stripOutline().containsPoint(point, Qt::OddEvenFill))
        return false;
    begin();
    return true;
}

bool PhotoPrint::doublePress(QPointF point, const PaintContext &)
{
    if (!m_state.isEditable || strip() != Strip::caption ||
        !stripOutline().containsPoint(point, Qt::OddEvenFill))
        return false;
    begin();
    return true;
}

bool PhotoPrint::hover(std::optional<QPointF> point, const PaintContext &context)
{
    const bool hovering = m_state.isEditable && point.has_value();
    // An unchanged hover ends here without a repaint. A change is recorded even when a caption
    // hides it, but then the result is false, as nothing drawn differs.
    if (!m_hover.set(hovering, context.now))
        return false;
    m_state.hovering = hovering;
    // Only an empty caption shows the hover, as its prompt.
    return m_photo.caption.isEmpty() && !m_state.editing;
}

std::optional<FaceTextField> PhotoPrint::textField() const
{
    if (strip() != Strip::field)
        return std::nullopt;
    FaceTextField field;
    field.name = QStringLiteral("caption");
    const QSizeF strip = stripSize();
    field.rect = QRectF(stripInsetX, 0, strip.width() - 2 * stripInsetX, strip.height());
    field.place = stripTransform();
    field.font = DS::display(stripFontSize, QFont::Bold);
    field.placeholder = QStringLiteral("say something");
    field.text = m_photo.caption;
    field.focusOnShow = true;
    // The edited callback keeps a plain pointer to this face, so the field must not report typing
    // after the face is gone. The commit callback holds its own copy of the owner's function and
    // does not touch the face.
    auto *self = const_cast<PhotoPrint *>(this);
    field.edited = [self](const QString &text) { self->m_draft = text; };
    field.commit = [commit = m_callbacks.onCommitCaption](const QString &text) {
        if (commit)
            commit(text);
    };
    return field;
}

bool PhotoPrint::setTextFieldShown(bool shown)
{
    // A field that closed by itself (Return, or the focus leaving) has
    // committed: the strip shows the stored caption until the owner answers.
    if (shown || !m_state.editing)
        return false;
    m_state.editing = false;
    m_draft.reset();
    return true;
}

void PhotoPrint::begin()
{
    if (!m_state.isEditable)
        return;
    // State and draft are set before the owner is told, so an owner that asks for the text field
    // from within the callback already finds it open.
    m_state.editing = true;
    m_draft = m_photo.caption;
    if (m_callbacks.onBeginCaption)
        m_callbacks.onBeginCaption();
}

} // namespace quillet
