#include "note_view.h"

#include "board_seed.h"
#include "picture_painting.h"
#include "prose_mirror_renderer.h"

#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/oklab.h"
#include "design/paper.h"
#include "design/soft_shadow.h"
#include "design/tape_view.h"
#include "design/tokens.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillet {

namespace {

// Salts of the note's tapes: "TAPE" and "PINX" read as big-endian numbers.
constexpr std::uint64_t tapeAngleSalt = 0x54415045;
constexpr std::uint64_t tapeOffsetSalt = 0x50494E58;

constexpr double cornerRadius = 3;
constexpr double rimWidth = 0.75;
constexpr QSizeF contactCapsule{252, 18};
constexpr Rgba contactColor = Rgba::black(0.2);
constexpr double contactBlur = 5;
constexpr double contactDrop = 6;
// The top tape straddles the top edge (1.1 less two units in the last place).
const double topTapeY = std::nextafter(std::nextafter(1.1, 0.0), 0.0);

QPainterPath paperShape()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(), NoteView::size), cornerRadius, cornerRadius);
    return path;
}

void strokeRim(QPainter &painter, QStringView paper)
{
    QPen pen(toQColor(mixPerceptual(Paper::color(paper), Rgba::black(), 0.1)), rimWidth, Qt::SolidLine,
             Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(paperShape());
}

std::unique_ptr<QTextDocument> layOut(const NoteText &text, double width)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    document->setUndoRedoEnabled(false);
    // The line feeds carry no font: an empty line takes the height of the
    // face's own body text.
    document->setDefaultFont(DS::body(13));
    text.writeTo(*document);
    // A tenth of the font size between lines, on every paragraph.
    QTextCursor all(document.get());
    all.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(NoteView::fontSize * (1.1 - 1), QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(spacing);
    document->setTextWidth(width);
    return document;
}

// The height of the whole lines that fit in `limit`: text that needs more
// room than the area is cut after its last whole line.
double fittingHeight(const QTextDocument &document, double limit)
{
    double fitting = 0;
    const QAbstractTextDocumentLayout *layout = document.documentLayout();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QRectF blockRect = layout->blockBoundingRect(block);
        const QTextLayout *lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const double bottom = blockRect.top() + line.y() + line.height();
            if (bottom > limit + 0.01)
                return fitting;
            fitting = bottom;
        }
    }
    return fitting;
}

// The note face's text: the note font at a fixed 21 points, in ink where no
// colour mark says otherwise.
ProseMirrorRenderer noteRenderer()
{
    return ProseMirrorRenderer({DS::note(NoteView::fontSize), DS::ink});
}

QImage contactShadow(double scale)
{
    const QString key = QStringLiteral("note-contact/%1").arg(scale, 0, 'g', 6);
    return PicturePainting::cached(key, [scale] {
        const double margin = 3 * SoftShadow::sigmaFor(contactBlur) + 1;
        const QSizeF points(contactCapsule.width() + 2 * margin, contactCapsule.height() + 2 * margin);
        QImage image(QSize(int(std::ceil(points.width() * scale)), int(std::ceil(points.height() * scale))),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(scale, scale);
            p.setPen(Qt::NoPen);
            p.setBrush(toQColor(contactColor));
            const double r = contactCapsule.height() / 2;
            p.drawRoundedRect(QRectF(QPointF(margin, margin), contactCapsule), r, r);
        }
        SoftShadow::blur(image, SoftShadow::sigmaFor(contactBlur) * scale);
        image.setDevicePixelRatio(scale);
        return image;
    });
}

// Where the paper, its contact shadow and its tapes paint.
QRectF flatBounds(const NoteTape &tape)
{
    const double margin = 3 * SoftShadow::sigmaFor(contactBlur) + 1;
    const double shadowBottom = NoteView::size.height() + contactDrop + margin;
    QRectF bounds(QPointF(), QSizeF(NoteView::size.width(), std::ceil(shadowBottom)));
    // A strip's torn ends and its shadow stay within a few points of it.
    const QRectF strip = TapeView(tape.style, 0, 0, NoteTape::length).stripRect().adjusted(-3, -3, 3, 3);
    for (const NoteTape::Placement &placement : tape.placements()) {
        QTransform place;
        place.translate(placement.centre.x(), placement.centre.y());
        place.rotate(placement.angle);
        bounds |= place.mapRect(strip);
    }
    return bounds.toAlignedRect();
}

std::uint64_t lookKey(const NoteText &text, const NotePayload &note, const QUuid &id)
{
    PicturePainting::Fingerprint hash;
    hash.add(QStringLiteral("note"));
    // The tapes' places and turns come from the id.
    hash.add(id.toRfc4122().constData(), 16);
    hash.add(note.pin);
    hash.add(note.isKept());
    hash.add(note.paper);
    hash.add(qsizetype(text.runs.size()));
    for (const NoteRun &run : text.runs) {
        hash.add(run.text);
        hash.add(run.attributes.has_value());
        if (!run.attributes)
            continue;
        const NoteRunAttributes &a = *run.attributes;
        hash.add(a.font.key());
        hash.add(a.foreground.has_value());
        if (a.foreground) {
            for (const double part : {a.foreground->r, a.foreground->g, a.foreground->b, a.foreground->a})
                hash.add(part);
        }
        hash.add(a.underline);
        hash.add(a.strikethrough);
        hash.add(a.intent);
    }
    return hash.value();
}

double deviceScaleOf(const QPainter &painter)
{
    const QTransform t = painter.deviceTransform();
    const double s = std::sqrt(std::abs(t.determinant()));
    return std::isfinite(s) && s > 0 ? std::min(s, 8.0) : 1.0;
}

} // namespace

// MARK: tape

std::vector<NoteTape::Placement> NoteTape::placements() const
{
    const double u = BoardSeed::unit(id, tapeAngleSalt);
    const double v = BoardSeed::unit(id, tapeOffsetSalt);
    const double side = NoteView::size.width();
    const double inset = DS::NoteLife::cornerTapeInset;
    const double corner = DS::NoteLife::cornerTapeAngle;
    if (kept) {
        return {{{inset, inset}, (2 * u - 1) * 7 / 3 - corner},
                {{side - inset, inset}, (2 * u - 1) * 7 * -0.25 + corner}};
    }
    return {{{side * 0.5 + (2 * v - 1) * 30, topTapeY}, (2 * u - 1) * 7}};
}

void NoteTape::paint(QPainter &painter, double entrance) const
{
    for (const Placement &placement : placements()) {
        const TapeView tape(style, placement.angle, 0, length);
        if (entrance >= 1) {
            tape.paint(painter, placement.centre);
            continue;
        }
        painter.save();
        const double scale = 0.8 + 0.2 * entrance;
        painter.translate(placement.centre);
        painter.scale(scale, scale);
        painter.translate(-placement.centre);
        painter.setOpacity(painter.opacity() * std::clamp(entrance, 0.0, 1.0));
        tape.paint(painter, placement.centre);
        painter.restore();
    }
}

// MARK: peel

double LettingGo::angle(std::optional<Date> expiresAt, Date at)
{
    if (!expiresAt)
        return 0;
    const Date from = expiresAt->addingSeconds(-DS::NoteLife::lettingGo);
    const double span = expiresAt->secondsSince(from);
    if (!(span > 0))
        return 0;
    double p = at.secondsSince(from) / span;
    if (!(p > 0))
        p = 0;
    p = std::min(1.0, p);
    return std::pow(p, 1.6) * DS::NoteLife::lettingGoTilt;
}

QTransform LettingGo::projection(double degrees, QSizeF size)
{
    // A turn about the horizontal line through the top edge brings the lower
    // part toward the eye, which sits max(w, h) / perspective in front.
    constexpr double perspective = 0.45;
    const double a = degrees * std::numbers::pi / 180;
    const double eye = std::max(size.width(), size.height()) / perspective;
    const double anchorX = size.width() / 2;
    const double s = std::sin(a), c = std::cos(a);
    // x' = (x − anchorX·y·s/eye) / w, y' = y·c / w, with w = 1 − y·s/eye.
    return QTransform(1, 0, 0, -anchorX * s / eye, c, -s / eye, 0, 0, 1);
}

std::vector<Date> LettingGoSchedule::entries(Date start) const
{
    std::vector<Date> list{start};
    Date cursor = start < from ? from : start.addingSeconds(60);
    // Bounded: the peel lasts two hours, so at most ~120 minute marks.
    while (cursor < until && list.size() < 100000) {
        list.push_back(cursor);
        cursor = cursor.addingSeconds(60);
    }
    if (start < until)
        list.push_back(until);
    return list;
}

std::optional<Date> LettingGoSchedule::next(Date start) const
{
    if (!(start < until))
        return std::nullopt;
    const Date cursor = start < from ? from : start.addingSeconds(60);
    return cursor < until ? cursor : until;
}

// MARK: note

NoteView::NoteView(NotePayload note, QUuid id, std::shared_ptr<NoteTapeMemory> tapes)
    : m_note(std::move(note)), m_id(id), m_runs(noteRenderer().render(m_note.pm)),
      m_look(lookKey(m_runs, m_note, m_id)), m_tapes(std::move(tapes))
{
}

double NoteView::tapeSwap(Date at) const
{
    if (!m_tapes || !m_tapes->swapFrom)
        return 1;
    const double since = at.secondsSince(m_tapes->swapStart);
    if (!(since >= 0) || DS::Motion::chromePop.isSettled(since))
        return 1;
    return DS::Motion::chromePop.value(since);
}

void NoteView::observeTapes(const PaintContext &context) const
{
    if (!m_tapes)
        return;
    const bool kept = m_note.isKept();
    NoteTapeMemory &tapes = *m_tapes;
    // Tapes that change while motion is allowed pop over each other; any
    // other change, and a swap drawn with motion held, lands at once.
    if (tapes.shownKept && *tapes.shownKept != kept && !context.reduceMotion && !context.animationsPaused) {
        tapes.swapFrom = *tapes.shownKept;
        tapes.swapStart = context.now;
    } else if (context.reduceMotion || context.animationsPaused || tapeSwap(context.now) >= 1) {
        tapes.swapFrom.reset();
    }
    tapes.shownKept = kept;
}

const NoteView::Layout &NoteView::layout() const
{
    if (!m_layout) {
        auto made = std::make_unique<Layout>();
        made->text = layOut(m_runs, textArea.width());
        made->height = layOut(m_runs, measureWidth)->size().height();
        // As wide as its widest line, as tall as the whole lines that fit the area.
        made->size = QSizeF(std::min(textArea.width(), made->text->idealWidth()),
                            std::min(textArea.height(), fittingHeight(*made->text, textArea.height())));
        m_layout = std::move(made);
    }
    return *m_layout;
}

double NoteView::measure(const PMNode &document, double width)
{
    return layOut(noteRenderer().render(document), width)->size().height();
}

NoteView::~NoteView() = default;

double NoteView::tapeOffset(const QUuid &id)
{
    return (2 * BoardSeed::unit(id, tapeOffsetSalt) - 1) * 30;
}

double NoteView::tapeAngle(const QUuid &id)
{
    return (2 * BoardSeed::unit(id, tapeAngleSalt) - 1) * 7;
}

QPointF NoteView::textOrigin(QSizeF textSize, double measuredHeight)
{
    if (measuredHeight < topLeftFrom) {
        return {textArea.left() + (textArea.width() - textSize.width()) / 2,
                textArea.top() + (textArea.height() - textSize.height()) / 2};
    }
    return textArea.topLeft();
}

void NoteView::paint(QPainter &painter, QSizeF size, const PaintContext &context) const
{
    painter.save();
    if (size != NoteView::size && !size.isEmpty())
        painter.scale(size.width() / NoteView::size.width(), size.height() / NoteView::size.height());
    const double tilt = LettingGo::angle(m_note.expiresAt, context.now);
    if (tilt != 0)
        painter.setTransform(LettingGo::projection(tilt, NoteView::size), true);
    observeTapes(context);
    if (const double swap = tapeSwap(context.now); swap < 1)
        paintSwapping(painter, swap);
    else
        paintFlat(painter);
    painter.restore();
}

void NoteView::paintSwapping(QPainter &painter, double swap) const
{
    // Painted afresh: the kept picture holds the settled tapes only.
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                           QPainter::TextAntialiasing);
    paintPaper(painter);
    paintText(painter);
    NoteTape{m_note.pin, m_id, *m_tapes->swapFrom}.paint(painter, 1 - swap);
    NoteTape{m_note.pin, m_id, m_note.isKept()}.paint(painter, swap);
    painter.restore();
}

std::optional<Date> NoteView::nextChange(const PaintContext &context) const
{
    std::optional<Date> next;
    if (m_note.expiresAt)
        next = LettingGoSchedule{m_note.expiresAt->addingSeconds(-DS::NoteLife::lettingGo), *m_note.expiresAt}
                   .next(context.now);
    // Frames while the tapes swap, and only while motion is allowed.
    if (tapeSwap(context.now) < 1 && !context.reduceMotion && !context.animationsPaused) {
        const Date frame = context.now.addingSeconds(1.0 / 60);
        if (!next || frame < *next)
            next = frame;
    }
    return next;
}

void NoteView::paintFlat(QPainter &painter) const
{
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                           QPainter::TextAntialiasing);
    const NoteTape tape{m_note.pin, m_id, m_note.isKept()};
    const auto note = [&](QPainter &p) {
        paintPaper(p);
        paintText(p);
        tape.paint(p);
    };
    // Upright and opaque, the note is one picture kept for the next face
    // with the same look (faces are made anew on every change of mode, time
    // or pictures), copied back pixel for pixel, where its turned tapes
    // would each be resampled. Peeling or see-through, it is painted afresh.
    if (painter.deviceTransform().type() <= QTransform::TxScale && painter.opacity() >= 1)
        PicturePainting::keptFaces().paint(painter, m_look, flatBounds(tape), {}, note);
    else
        note(painter);
    painter.restore();
}

void NoteView::paintPaper(QPainter &painter) const
{
    // Contact shadow, behind the paper: bottom edge on the paper's, dropped 6.
    const QImage shadow = contactShadow(deviceScaleOf(painter));
    const QSizeF shadowSize = shadow.deviceIndependentSize();
    QRectF shadowRect(QPointF(), shadowSize);
    shadowRect.moveCenter(
        QPointF(size.width() / 2, size.height() - contactCapsule.height() / 2 + contactDrop));
    painter.drawImage(shadowRect, shadow);

    const QPainterPath shape = paperShape();
    const QRectF rect(QPointF(), size);
    painter.fillPath(shape, toQColor(Paper::color(m_note.paper)));

    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.fillRect(rect, PicturePainting::diagonal({{0, toQColor(Rgba::white(0.16))},
                                                      {0.5, QColor(0, 0, 0, 0)},
                                                      {1, toQColor(Rgba::black(0.035))}}));
    QLinearGradient curl(rect.topLeft(), rect.bottomLeft());
    curl.setColorAt(0, QColor(0, 0, 0, 0));
    curl.setColorAt(0.66, QColor(255, 255, 255, 0));
    curl.setColorAt(0.85, toQColor(Rgba::white(0.13)));
    curl.setColorAt(0.95, toQColor(Rgba::black(0.03)));
    curl.setColorAt(1, toQColor(Rgba::black(0.09)));
    painter.fillRect(rect, curl);
    painter.restore();

    strokeRim(painter, m_note.paper);
}

void NoteView::paintText(QPainter &painter) const
{
    const Layout &laid = layout();
    const QSizeF shown = laid.size;
    if (shown.height() <= 0)
        return;
    const QPointF origin = textOrigin(shown, laid.height);
    painter.save();
    painter.translate(origin);
    // Lines that do not fit are cut at the last whole line.
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, toQColor(DS::ink));
    context.clip = QRectF(-2, -2, textArea.width() + 4, shown.height() + 2);
    painter.setClipRect(context.clip, Qt::IntersectClip);
    laid.text->documentLayout()->draw(&painter, context);
    painter.restore();
}

void NotePaperMarks::paint(QPainter &painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    strokeRim(painter, paper);
    painter.restore();
}

} // namespace quillet
