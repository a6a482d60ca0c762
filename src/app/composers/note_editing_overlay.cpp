#include "note_editing_overlay.h"

#include "app/composers/composer_controller.h"
#include "app/composers/format_bar.h"
#include "app/composers/note_composer_view.h"
#include "app/shell/board_commands.h"
#include "core/model/doodle_payload.h"
#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/ink.h"
#include "design/paper.h"
#include "design/tape_view.h"
#include "design/tokens.h"
#include "widgets/items/ink_path.h"
#include "widgets/support/animation_driver.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quillet {

namespace {

bool keptOf(const NotePayload &note)
{
    return !note.expiresAt.has_value();
}

// The native layers that lie over the composer page: the ink drawn on the
// note and its tape. Clicks go through to the page and the overlay.
class OverNote : public QWidget {
public:
    OverNote(QWidget *parent, std::function<void(QPainter &)> paint)
        : QWidget(parent), m_paint(std::move(paint))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_paint(painter);
    }

private:
    std::function<void(QPainter &)> m_paint;
};

} // namespace

NoteEditingOverlay::NoteEditingOverlay(NoteEditSession session, BoardItem item, std::vector<BoardItem> ink,
                                       ComposerController *controller, Handlers handlers, Sleeping &sleeper,
                                       int closeSignal, QWidget *parent, AnimationDriver *driver)
    : QWidget(parent), m_session(std::move(session)), m_item(std::move(item)), m_ink(std::move(ink)),
      m_controller(controller), m_handlers(std::move(handlers)), m_sleeper(sleeper),
      m_firstCloseSignal(closeSignal), m_driver(driver ? *driver : AnimationDriver::shared())
{
    // A note of another kind shows as an empty blush note with "pin1".
    m_fallback.pm = PMNode::emptyDoc();
    m_fallback.paper = QStringLiteral("blush");
    m_fallback.pin = QStringLiteral("pin1");

    m_bar = new FormatBar(
        controller,
        [this] {
            if (m_handlers.onCyclePaper)
                m_handlers.onCyclePaper();
        },
        [this](bool kept) {
            if (m_handlers.onKeep)
                m_handlers.onKeep(kept);
        },
        FormatBar::standardCommands(), this);
    m_bar->hide();
    m_hint = new QLabel(BoardCommands::keysText(QKeySequence(Qt::Key_Escape)) + QStringLiteral(" to cancel · ") +
                            BoardCommands::keysText(BoardCommands::shortcut(BoardCommand::send)) +
                            QStringLiteral(" to put it up"),
                        this);
    m_hint->setObjectName(QStringLiteral("hint"));
    QFont hintFont = DS::body(10);
    hintFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    m_hint->setFont(hintFont);
    QPalette palette = m_hint->palette();
    palette.setColor(QPalette::WindowText, toQColor(DS::inkMuted.withAlpha(0.85)));
    m_hint->setPalette(palette);
    m_hint->adjustSize();
    m_hint->hide();

    setFocusPolicy(Qt::StrongFocus);

    // The overlay covers the board area it is laid over.
    if (parent)
        resize(parent->size());
    m_overNote = new OverNote(this, [this](QPainter &painter) { paintOverNote(painter); });
    m_overNote->resize(size());
    retarget(false); // the start: the tray icon, or the note's place on the board
    play();
}

const NotePayload &NoteEditingOverlay::note() const
{
    if (const NotePayload *payload = m_item.payload.note())
        return *payload;
    return m_fallback;
}

void NoteEditingOverlay::setItem(BoardItem item)
{
    m_item = std::move(item);
    m_bar->setPaper(note().paper);
    m_bar->setKept(keptOf(note()));
    if (m_composer)
        m_composer->present(note().pm, Paper::hex(note().paper), m_session.writingScale * writingFactor);
    layoutChrome();
    update();
}

void NoteEditingOverlay::setCloseSignal(int value, bool commits)
{
    if (value != m_firstCloseSignal)
        close(commits);
}

NoteEditingOverlay::Placement NoteEditingOverlay::placement() const
{
    if (m_open)
        return {QPointF(width() / 2.0, height() / 2.0), 0, m_session.writingScale * writingFactor};
    const double scale = (!m_launched && m_session.openScale) ? *m_session.openScale : m_session.boardScale;
    if (m_launched || !m_session.openFrom)
        return {m_session.boardCentre, m_session.rotation, scale};
    return {*m_session.openFrom, 0, scale};
}

QRectF NoteEditingOverlay::noteRect() const
{
    const Placement place = placement();
    const double side = noteSide * place.scale;
    return QRectF(place.centre.x() - side / 2, place.centre.y() - side / 2, side, side);
}

QPointF NoteEditingOverlay::formatBarCentre() const
{
    const double half = m_session.writingScale * writingFactor * noteSide / 2;
    return QPointF(width() / 2.0, height() / 2.0 - half - 12 - 17);
}

QPointF NoteEditingOverlay::hintCentre() const
{
    const double half = m_session.writingScale * writingFactor * noteSide / 2;
    return QPointF(width() / 2.0, height() / 2.0 + half + 16);
}

NoteEditingOverlay::Placement NoteEditingOverlay::paintedPlacement() const
{
    const Date now = m_driver.now();
    return {QPointF(m_x.value(now), m_y.value(now)), m_rotation.value(now), m_scale.value(now)};
}

void NoteEditingOverlay::retarget(bool animate)
{
    // With less motion asked for, the note is where it is going at once.
    animate = animate && !m_driver.reducesMotion();
    const Placement target = placement();
    const Date now = m_driver.now();
    m_x.moveTo(target.centre.x(), DS::Motion::zoom, now, animate);
    m_y.moveTo(target.centre.y(), DS::Motion::zoom, now, animate);
    m_rotation.moveTo(target.rotation, DS::Motion::zoom, now, animate);
    m_scale.moveTo(target.scale, DS::Motion::zoom, now, animate);
    m_dim.moveTo(m_open ? 0.06 : 0.0, DS::Motion::zoom, now, animate);
    update();
    if (m_overNote)
        m_overNote->update();
    if (!animate || m_driver.has(m_stepping))
        return;
    m_stepping = m_driver.add(AnimationDriver::Cadence::frame, this, [this](Date at) {
        if (m_driver.reducesMotion())
            retarget(false); // asked for mid-flight: it lands now
        update();
        m_overNote->update();
        const bool moving = m_x.isMoving(at) || m_y.isMoving(at) || m_rotation.isMoving(at) ||
                            m_scale.isMoving(at) || m_dim.isMoving(at);
        if (!moving)
            m_stepping = -1;
        return moving;
    });
}

void NoteEditingOverlay::play()
{
    m_open = true;
    retarget(true);
    QPointer<NoteEditingOverlay> self(this);
    Sleeping *sleeper = &m_sleeper;
    m_steps.push_back(spawn([self, sleeper](CancellationToken) -> QCoro::Task<> {
        try {
            co_await sleeper->sleep(launchDelay);
        } catch (const CancellationError &) {
        }
        // Closed before the launch: the note keeps flying back to its start.
        if (!self || self->m_closing)
            co_return;
        self->m_launched = true;
        self->update();
        try {
            co_await sleeper->sleep(composerDelay);
        } catch (const CancellationError &) {
        }
        if (self && !self->m_closing)
            self->showComposer();
    }));
}

void NoteEditingOverlay::showComposer()
{
    m_showComposer = true;
    if (!m_composer) {
        m_composer = new NoteComposerView(
            m_controller, {m_handlers.onDocChanged, [this] { close(true); }, [this] { close(false); }}, this);
        m_composer->present(note().pm, Paper::hex(note().paper), m_session.writingScale * writingFactor);
    }
    m_bar->setPaper(note().paper);
    m_bar->setKept(keptOf(note()));
    layoutChrome();
    m_composer->show();
    m_overNote->raise();
    m_bar->show();
    m_hint->show();
    if (m_controller)
        m_controller->focus();
    update();
}

void NoteEditingOverlay::close(bool commit)
{
    if (m_closing)
        return;
    m_closing = true;
    if (m_handlers.onResolve)
        m_handlers.onResolve(commit);
    m_showComposer = false;
    if (m_composer) {
        m_composer->hide();
        m_composer->deleteLater(); // every opening loads the page afresh
        m_composer = nullptr;
    }
    m_bar->hide();
    m_hint->hide();
    m_open = false;
    retarget(true);
    // The host's callback travels with the task, so it arrives even when the
    // overlay has been removed in the meantime.
    Sleeping *sleeper = &m_sleeper;
    m_steps.push_back(spawn([sleeper, finished = m_handlers.onFinished](CancellationToken) -> QCoro::Task<> {
        try {
            co_await sleeper->sleep(finishDelay);
        } catch (const CancellationError &) {
        }
        if (finished)
            finished();
    }));
}

void NoteEditingOverlay::layoutChrome()
{
    const double w = m_session.writingScale * writingFactor;
    if (m_composer) {
        const double side = noteSide * w;
        const QRect square = QRectF(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side).toRect();
        m_composer->setGeometry(square);
        QPainterPath corners;
        corners.addRoundedRect(QRectF(0, 0, square.width(), square.height()), 3 * w, 3 * w);
        m_composer->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    }
    m_bar->layout()->activate();
    m_bar->adjustSize();
    const QPointF bar = formatBarCentre();
    m_bar->move(int(std::lround(bar.x() - m_bar->width() / 2.0)),
                int(std::lround(bar.y() - m_bar->height() / 2.0)));
    const QPointF hint = hintCentre();
    m_hint->move(int(std::lround(hint.x() - m_hint->width() / 2.0)),
                 int(std::lround(hint.y() - m_hint->height() / 2.0)));
}

void NoteEditingOverlay::resizeEvent(QResizeEvent *)
{
    if (m_overNote)
        m_overNote->resize(size());
    layoutChrome();
    retarget(m_driver.has(m_stepping));
}

void NoteEditingOverlay::mousePressEvent(QMouseEvent *event)
{
    // Only the dimmed board closes; a click on the note itself does not.
    const Placement place = paintedPlacement();
    QTransform toNote;
    toNote.translate(place.centre.x(), place.centre.y());
    toNote.rotate(place.rotation);
    const QPointF local = toNote.inverted().map(event->position());
    const double half = noteSide * place.scale / 2;
    if (std::abs(local.x()) <= half && std::abs(local.y()) <= half)
        return;
    close(true);
}

void NoteEditingOverlay::keyPressEvent(QKeyEvent *event)
{
    // Escape inside the page reaches the page, which posts "cancel".
    if (event->key() == Qt::Key_Escape) {
        close(false);
        return;
    }
    // So does Ctrl+Return, which the page posts as "commit".
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers().testFlag(Qt::ControlModifier)) {
        close(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

void NoteEditingOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Date now = m_driver.now();
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, std::clamp(m_dim.value(now), 0.0, 1.0)));

    const Placement place = paintedPlacement();
    painter.translate(place.centre);
    painter.rotate(place.rotation);
    painter.scale(place.scale, place.scale);
    const QRectF face(-noteSide / 2, -noteSide / 2, noteSide, noteSide);
    // A resting shadow, the paper with its fold, the text (the page draws it
    // while writing), then the tape.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.29, 0.18, 0.18, 0.12));
    painter.drawRoundedRect(face.translated(0, 3), 3, 3);
    painter.setBrush(foldGradient(note().paper, face));
    painter.drawRoundedRect(face, 3, 3);
    if (!m_showComposer) {
        painter.setFont(DS::note(DS::NoteFace::size, QFont::Bold));
        painter.setPen(toQColor(DS::ink));
        const QRectF text = face.adjusted(DS::NoteFace::padding, DS::NoteFace::topPadding,
                                          -DS::NoteFace::padding, -DS::NoteFace::padding);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, note().pm.plainText());
    }
}

void NoteEditingOverlay::paintOverNote(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const Placement place = paintedPlacement();
    painter.translate(place.centre);
    painter.rotate(place.rotation);
    painter.scale(place.scale, place.scale);
    painter.translate(-noteSide / 2, -noteSide / 2);
    // Each doodle on the note, from its own drawing space into the 280 × 280 face.
    for (const BoardItem &item : m_ink) {
        const DoodlePayload *doodle = item.payload.doodle();
        if (!doodle || doodle->width <= 0 || doodle->height <= 0)
            continue;
        const double sx = noteSide / doodle->width, sy = noteSide / doodle->height;
        for (const InkStroke &stroke : doodle->strokes) {
            std::vector<QPointF> points;
            points.reserve(stroke.points.size());
            for (const QPointF &point : stroke.points)
                points.emplace_back(point.x() * sx, point.y() * sy);
            QPen pen(toQColor(DS::Ink::color(stroke.ink)), stroke.width * std::min(sx, sy), Qt::SolidLine,
                     Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(InkPath::path(points));
        }
    }
    const quint64 seed = quint64(qHash(m_item.id));
    TapeView(note().pin.isEmpty() ? QStringLiteral("pin1") : note().pin, -3 + double(seed % 7), seed, 74)
        .paint(painter, QPointF(noteSide / 2, 0));
}

} // namespace quillet
