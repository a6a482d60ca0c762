/*
 * Paints the whole panel by hand and hit-tests it against rectangles worked out from the widget's
 * size, so painting and clicking share one geometry. The constructor starts two tasks, one making
 * the print preview and one cutting the sticker against a time-out. Each, when it succeeds, puts
 * its picture in the image store, sets the state that opens its option and asks for a repaint. The
 * captions, the painting and choose all read that state. Choosing and cancelling only call the
 * handlers; nothing here closes the panel.
 */
#include "picture_choice.h"

#include "core/model/board_constants.h"
#include "design/elevation.h"
#include "design/fonts.h"
#include "design/glass_button_style.h"
#include "design/glass_surface.h"
#include "design/gui_color.h"
#include "design/soft_shadow.h"
#include "design/tape_view.h"
#include "design/tokens.h"
#include "widgets/items/note_ink_picture_faces.h"
#include "widgets/items/photo_print.h"
#include "widgets/items/sticker_view.h"
#include "widgets/support/board_image_store.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

namespace quillet {

namespace {

constexpr double previewSide = 210;
// The longer side of an item is fitted to 194 of the 210, which leaves 8 on each side. Lifted by
// 1.04 and turned by 1.5 degrees, a square item still spans only about 207.
constexpr double previewFit = 194;
constexpr double optionPadding = 12;
constexpr double optionWidth = previewSide + 2 * optionPadding;
// From the top: padding, preview, gap, label, gap, detail line, padding, which makes 12 + 210 + 12
// + 24 + 2 + 16 + 12 = 288. paintOption places its text by the same numbers, so change both
// together.
constexpr double optionHeight = optionPadding + previewSide + 12 + 24 + 2 + 16 + optionPadding;
constexpr double optionsSpacing = 26;
constexpr double stackSpacing = 22;
constexpr double titleHeight = 32;
constexpr double panelPaddingX = 34;
constexpr double panelPaddingY = 28;

QString labelOf(PictureChoice::Option option)
{
    return option == PictureChoice::Option::print ? QStringLiteral("a print") : QStringLiteral("a sticker");
}

} // namespace

// A null sleeper falls back to the shared system one, wrapped with a deleter that does nothing
// because the panel does not own it. Without an image store there is no reader either, and the
// previews are never stored.
PictureChoice::PictureChoice(PendingPicture picture, Handlers handlers, BoardImageStore *images,
                             QWidget *parent, Cutter cutter, Previewer previewer,
                             std::shared_ptr<Sleeping> sleeper)
    : QWidget(parent), m_picture(std::move(picture)), m_handlers(std::move(handlers)), m_images(images),
      m_reader(images ? std::make_unique<StoreMediaImages>(*images) : nullptr), m_cutter(std::move(cutter)),
      m_previewer(std::move(previewer)),
      m_sleeper(sleeper ? std::move(sleeper)
                        : std::shared_ptr<Sleeping>(&SystemSleeper::shared(), [](Sleeping *) {}))
{
    // Without tracking, move events would come only while a button is held, and hovering would go
    // unseen.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    // Comes last because the tasks copy the picture's bytes, the cutter, the previewer and the
    // sleeper out of the members.
    prepare();
}

PictureChoice::~PictureChoice()
{
    // Needed besides the call on hiding: a preview that lands after the panel was hidden puts its
    // picture into the store again.
    forgetPreviews();
}

// Copies of the returned function share one StickerCutter, which lives as long as the last of
// them.
PictureChoice::Cutter PictureChoice::defaultCutter()
{
    return [cutter = std::make_shared<StickerCutter>()](QByteArray data) {
        return cutter->cut(std::move(data));
    };
}

QCoro::Task<std::optional<QByteArray>> PictureChoice::jpegPreview(QByteArray data)
{
    auto making = QtConcurrent::run([data]() -> std::optional<QByteArray> {
        std::optional<QImage> picture = StickerCutter::decodeThumbnail(data);
        if (!picture)
            return std::nullopt;
        // JPEG has no transparency, so the picture is painted over white; its clear parts would
        // otherwise have no defined colour.
        QImage flat(picture->size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        {
            // The inner scope ends the painter before the image is saved.
            QPainter painter(&flat);
            painter.drawImage(0, 0, *picture);
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        if (!buffer.open(QIODevice::WriteOnly) || !flat.save(&buffer, "JPG", 82))
            return std::nullopt;
        return jpeg;
    });
    std::optional<QByteArray> jpeg = co_await making;
    co_return jpeg;
}

void PictureChoice::prepare()
{
    // The preview and the cut start together and land each on its own:
    // waiting for the preview before starting the cut only made the person
    // wait for the picture to be decoded twice over.
    QPointer<PictureChoice> self(this);
    m_previewing =
        spawn([self, data = m_picture.data, previewer = m_previewer](CancellationToken) -> QCoro::Task<> {
            std::optional<QByteArray> jpeg;
            if (previewer) {
                auto previewing = previewer(data);
                jpeg = co_await previewing;
            }
            // Results that arrive after the panel has gone are dropped.
            if (!self || !jpeg)
                co_return;
            const QImage image = QImage::fromData(*jpeg);
            if (image.isNull())
                co_return;
            // The decoded preview goes into the store under this panel's own key, where the
            // print's face looks it up when painting.
            if (self->m_images)
                self->m_images->setMedia(image, self->m_printPreview);
            // Width over height, so 1600 by 1200 gives about 1.33. Setting it is also what opens
            // the print option and replaces its placeholder.
            self->m_printAspect = image.height() > 0 ? double(image.width()) / image.height() : 1.0;
            self->update();
        });
    m_cutting = spawn([self, data = m_picture.data, cutter = m_cutter,
                       sleeper = m_sleeper](CancellationToken) -> QCoro::Task<> {
        // No subject, an unreadable picture or a failed lift: only the print remains.
        auto cutting = spawn(
            [self, data, cutter](CancellationToken) -> QCoro::Task<std::optional<StickerCutter::Sticker>> {
                std::optional<StickerCutter::Sticker> sticker;
                try {
                    // A panel gone before the cut began needs no cut.
                    if (self && cutter) {
                        auto running = cutter(data);
                        sticker = co_await running;
                    }
                } catch (...) {
                    sticker.reset();
                }
                co_return sticker;
            });
        // A running cut cannot be stopped: one that outlasts the time-out is
        // left to end unseen.
        auto timing = spawn([sleeper](CancellationToken token) -> QCoro::Task<> {
            co_await sleeper->sleep(cutTimeout, token);
        });
        auto first = firstFinished(cutting, timing);
        co_await first;
        // When the cut wins, the timer has no more use; cancelling it ends the wait early instead
        // of letting it run its full length.
        timing.cancel();
        std::optional<StickerCutter::Sticker> sticker;
        // Asks the cut itself rather than which task came first: after a time-out it may still be
        // running and has no result to read, while one that finished alongside the timer still
        // counts.
        if (cutting.isFinished())
            sticker = cutting.resultNow();
        // The panel may have been destroyed during the wait, so members are reached only through
        // the guarded pointer and only after this check.
        if (!self)
            co_return;
        if (sticker) {
            // Has to come before the move below, which empties the local sticker.
            if (self->m_images)
                self->m_images->setMedia(sticker->image, self->m_stickerPreview);
            self->m_sticker = std::move(sticker);
            self->m_cut = Cut::ready;
        } else {
            self->m_cut = Cut::nothing;
        }
        self->update();
    });
}

PhotoPayload PictureChoice::printPayload() const
{
    return PhotoPayload{m_printPreview, QString(), std::nullopt, m_printAspect};
}

// The aspect falls back to 1 while there is no cut; paintOption asks for this payload only once
// there is one.
StickerPayload PictureChoice::stickerPayload() const
{
    return StickerPayload{m_stickerPreview, m_sticker ? m_sticker->aspect() : 1.0};
}

void PictureChoice::forgetPreviews()
{
    // The guarded pointer turns null if the store is destroyed before the panel.
    if (!m_images)
        return;
    m_images->forgetMedia(m_printPreview);
    m_images->forgetMedia(m_stickerPreview);
}

QString PictureChoice::detail(Option option) const
{
    if (option == Option::print)
        return QStringLiteral("the whole picture, taped up");
    switch (m_cut) {
    case Cut::cutting:
        return QStringLiteral("lifting it out of the picture");
    case Cut::nothing:
        return QStringLiteral("this one goes up as a print");
    case Cut::ready:
        break;
    }
    return QStringLiteral("just the subject, die-cut");
}

// The print waits for its preview's aspect and the sticker for a finished cut, independently of
// each other, so either may open first.
bool PictureChoice::isEnabled(Option option) const
{
    return option == Option::print ? m_printAspect.has_value() : m_cut == Cut::ready;
}

void PictureChoice::hover(Option option, bool entering)
{
    if (entering)
        m_hovered = option;
    else if (m_hovered == option)
        m_hovered.reset();
    update();
}

// An option that is not open yet ignores the choice. The sticker is passed as a reference into
// this panel, so a handler that needs it beyond the panel's life must copy it.
void PictureChoice::choose(Option option)
{
    if (!isEnabled(option))
        return;
    if (option == Option::print) {
        if (m_handlers.onPrint)
            m_handlers.onPrint();
    } else if (m_sticker && m_handlers.onSticker) {
        m_handlers.onSticker(*m_sticker);
    }
}

void PictureChoice::cancel()
{
    if (m_handlers.onCancel)
        m_handlers.onCancel();
}

// The crop is taken for the panel's place at the moment of the call, so the widget must already
// have its size; after a resize this has to be called again for the material to line up.
void PictureChoice::setBehind(const QImage &behind)
{
    // Only the glass shows the material: the part under the panel, with the
    // blur's reach round it, is blurred (a whole window of it kept the GUI
    // thread busy for a second on a busy machine), and the pixels under the
    // panel come out the same.
    const double scale = behind.devicePixelRatio();
    const double sigma = GlassSurface::materialBlur * scale;
    // The image is in device pixels, so the blur's radius and the panel are scaled to match: at a
    // ratio of 2, the 562-wide panel covers 1124 pixels. Three sigmas is about as far as a
    // Gaussian visibly reaches, so pixels beyond that margin hardly matter.
    const double reach = std::ceil(3 * sigma);
    const QRectF panel = panelRect();
    // Rounds outwards to whole pixels and then trims to the image, since the margin can stick out
    // past its edges.
    const QRect under = QRectF(panel.topLeft() * scale, panel.size() * scale)
                            .adjusted(-reach, -reach, reach, reach)
                            .toAlignedRect()
                            .intersected(behind.rect());
    m_material = behind.copy(under).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Back to widget coordinates, because paintEvent draws the crop at this point.
    m_materialAt = QPointF(under.topLeft()) / scale;
    if (!m_material.isNull()) {
        // With the ratio set, drawImage paints the crop at its logical size.
        m_material.setDevicePixelRatio(scale);
        SoftShadow::blur(m_material, sigma);
    }
    update();
}

// The width comes to 2 × 34 + 2 × 234 + 26 = 562, and the height to 420 plus the "not now" button.
// The panel is centred, so in a widget 1000 wide its left edge is at 219.
QRectF PictureChoice::panelRect() const
{
    const double w = 2 * panelPaddingX + 2 * optionWidth + optionsSpacing;
    const double notNow = GlassButtonStyle::quiet().sizeFor(QStringLiteral("not now")).height();
    const double h = 2 * panelPaddingY + titleHeight + stackSpacing + optionHeight + stackSpacing + notNow;
    return QRectF(width() / 2.0 - w / 2, height() / 2.0 - h / 2, w, h);
}

// The print starts 34 from the panel's left edge and the sticker 234 + 26 = 260 further on, at
// 294. It ends at 528, which leaves 34 on the right.
QRectF PictureChoice::optionRect(Option option) const
{
    const QRectF panel = panelRect();
    const double x =
        panel.left() + panelPaddingX + (option == Option::print ? 0 : optionWidth + optionsSpacing);
    return QRectF(x, panel.top() + panelPaddingY + titleHeight + stackSpacing, optionWidth, optionHeight);
}

// Placed up from the bottom padding; panelRect already counts this height, so the button keeps the
// stack spacing below the options.
QRectF PictureChoice::notNowRect() const
{
    const QSizeF size = GlassButtonStyle::quiet().sizeFor(QStringLiteral("not now"));
    const QRectF panel = panelRect();
    return QRectF(panel.center().x() - size.width() / 2, panel.bottom() - panelPaddingY - size.height(),
                  size.width(), size.height());
}

void PictureChoice::mouseMoveEvent(QMouseEvent *event)
{
    // Both options are checked on every move, so crossing from one to the other settles in a
    // single event. The tests against m_hovered keep moves within one option from asking for a
    // repaint.
    for (Option option : {Option::print, Option::sticker}) {
        const bool inside = optionRect(option).contains(event->position());
        if (inside && m_hovered != option)
            hover(option, true);
        else if (!inside && m_hovered == option)
            hover(option, false);
    }
}

void PictureChoice::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    for (Option option : {Option::print, Option::sticker}) {
        if (optionRect(option).contains(at)) {
            choose(option);
            // Returns even when the option is closed, so clicking one that is still being prepared
            // does not count as a cancel.
            return;
        }
    }
    // A click on the panel's own empty areas matches neither test and does nothing.
    if (notNowRect().contains(at) || !panelRect().contains(at))
        cancel();
}

void PictureChoice::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PictureChoice::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    forgetPreviews();
}

// Painted from back to front: a faint tint over the whole widget, the blurred board, the glass,
// then the title, options and button.
void PictureChoice::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(rect(), toQColor(DS::Glass::ink.withAlpha(0.1)));

    const QRectF panel = panelRect();
    const QPainterPath shape = GlassSurface::roundedRect(panel, DS::Glass::panelCorner);
    if (!m_material.isNull()) {
        // The clip keeps the crop, which reaches past the panel, inside the rounded shape;
        // restoring lifts it for what follows.
        painter.save();
        painter.setClipPath(shape);
        painter.drawImage(m_materialAt, m_material);
        painter.restore();
    }
    GlassSurface::paint(painter, shape, GlassRole::panel());
    painter.setFont(DS::display(25, QFont::Bold));
    painter.setPen(toQColor(DS::Glass::ink));
    painter.drawText(QRectF(panel.left(), panel.top() + panelPaddingY, panel.width(), titleHeight),
                     Qt::AlignCenter, QStringLiteral("how should it go up?"));
    paintOption(painter, Option::print);
    paintOption(painter, Option::sticker);
    GlassButtonStyle::quiet().paint(painter, notNowRect(), QStringLiteral("not now"), {});
}

void PictureChoice::paintOption(QPainter &painter, Option option)
{
    const QRectF area = optionRect(option);
    const bool enabled = isEnabled(option);
    const bool lifted = enabled && m_hovered == option;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(DS::Glass::ink.withAlpha(lifted ? 0.05 : 0)));
    painter.drawRoundedRect(area, 18, 18);

    const QRectF previewRect(area.left() + optionPadding, area.top() + optionPadding, previewSide,
                             previewSide);
    // The second save confines the shift, lift and tilt to the preview, so the label and detail
    // below stay straight and in the widget's coordinates.
    painter.save();
    // With the origin in the middle, scaling and turning happen about the preview's centre, and
    // the placeholder texts can use a rectangle from -105 to 105.
    painter.translate(previewRect.center());
    if (lifted) {
        painter.scale(1.04, 1.04);
        painter.rotate(option == Option::print ? -1.5 : 1.5);
    }
    // The previews are the board's own faces at rest, so what is placed looks
    // exactly like what was chosen.
    const auto onTheBoard = [&painter](QSizeF size, const ItemFace &face) {
        // The smaller ratio makes the whole item fit: a size of 400 by 200 gives min(0.97, 0.485)
        // = 0.485 and is drawn 194 by 97. Items smaller than 194 are enlarged.
        const double fit = std::min(previewFit / size.height(), previewFit / size.width());
        painter.scale(fit, fit);
        // Moves the origin to the item's top-left corner. The transform is left in place on
        // return, and the print's tape relies on it.
        painter.translate(-size.width() / 2, -size.height() / 2);
        SoftShadow::paintElevated(painter, QRectF(QPointF(), size), boardElevation(false, false, false),
                                  [&](QPainter &p) { face.paint(p, size, {}); });
    };
    if (option == Option::print && m_printAspect) {
        const PhotoPrint print(printPayload(), m_printPreview, m_reader.get());
        const QSizeF size = print.size();
        onTheBoard(size, print);
        // In the item's own units this is the middle of its top edge, so the tape scales, lifts
        // and tilts with the print.
        TapeView(QStringLiteral("pin1"), -3, 5, 74).paint(painter, QPointF(size.width() / 2, 0));
    } else if (option == Option::sticker && m_cut == Cut::ready && m_sticker) {
        const StickerView sticker(stickerPayload(), m_reader.get());
        onTheBoard(sticker.size(), sticker);
    } else {
        // Reached while a preview is not there yet, and for good by a sticker whose cut came to
        // nothing.
        painter.setPen(toQColor(DS::Glass::inkMuted));
        if (option == Option::sticker && m_cut == Cut::nothing) {
            painter.setFont(DS::display(16, QFont::Bold));
            painter.drawText(QRectF(-previewSide / 2, -previewSide / 2, previewSide, previewSide),
                             Qt::AlignCenter, QStringLiteral("nothing to lift out\nof this one"));
        } else {
            painter.setFont(DS::body(12));
            painter.drawText(
                QRectF(-previewSide / 2, -previewSide / 2, previewSide, previewSide), Qt::AlignCenter,
                option == Option::sticker ? QStringLiteral("cutting it out…") : QStringLiteral("…"));
        }
    }
    painter.restore();

    const double textTop = previewRect.bottom() + 12;
    painter.setFont(DS::display(19, QFont::Bold));
    painter.setPen(toQColor(enabled ? DS::Glass::ink : DS::Glass::inkMuted));
    painter.drawText(QRectF(area.left(), textTop, area.width(), 24), Qt::AlignCenter, labelOf(option));
    painter.setFont(DS::body(12));
    painter.setPen(toQColor(DS::Glass::inkMuted));
    // 26 is the label's height of 24 plus the gap of 2 counted in optionHeight.
    painter.drawText(QRectF(area.left(), textTop + 26, area.width(), 16), Qt::AlignCenter, detail(option));
    painter.restore();
}

} // namespace quillet
