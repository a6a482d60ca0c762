#include "note_editing_overlay.h"

#include "app/composers/composer_controller.h"
#include "app/composers/format_bar.h"
#include "app/composers/app_typing.h"
#include "app/composers/note_composer_view.h"
#include "app/composers/note_journal.h"
#include "app/composers/note_page_host.h"
#include "app/shell/board_commands.h"
#include "core/model/doodle_payload.h"
#include "core/support/logging.h"
#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/ink.h"
#include "design/paper.h"
#include "design/tape_view.h"
#include "design/tokens.h"
#include "widgets/items/ink_path.h"
#include "widgets/support/animation_driver.h"

#include <QApplication>
#include <QDateTime>
#include <QFontInfo>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace quillet {

namespace {

// The marks of `node`'s text as formats of its plain text, from `at` on
// (paragraphs one line apart); returns where its text ends. Bold is the note
// face thickened by a stroke a twentieth of its size wide, as the board and
// the page draw it: the face has no heavier cut.
int markFormats(const PMNode &node, int at, const QFont &font, const QColor &ink,
                QList<QTextLayout::FormatRange> &formats)
{
    if (node.type == QLatin1StringView("text")) {
        const int length = int(node.text.value_or(QString()).size());
        QTextCharFormat format;
        bool marked = false;
        for (const PMMark &mark : node.marks.value_or(std::vector<PMMark>{})) {
            marked = true;
            if (mark.type == QLatin1StringView("bold")) {
                QPen outline(ink, std::max(1.0, QFontInfo(font).pixelSize() / 20.0));
                outline.setJoinStyle(Qt::RoundJoin);
                format.setTextOutline(outline);
            } else if (mark.type == QLatin1StringView("italic")) {
                format.setFontItalic(true);
            } else if (mark.type == QLatin1StringView("underline")) {
                format.setFontUnderline(true);
            } else if (mark.type == QLatin1StringView("strike")) {
                format.setFontStrikeOut(true);
            }
        }
        if (marked && length > 0)
            formats.append({at, length, format});
        return at + length;
    }
    const bool isDoc = node.type == QLatin1StringView("doc");
    bool first = true;
    for (const PMNode &child : node.content.value_or(std::vector<PMNode>{})) {
        if (isDoc && !first)
            ++at;
        at = markFormats(child, at, font, ink, formats);
        first = false;
    }
    return at;
}

// Lays `layout` out wrapped at words in lines `width` wide, a line spacing
// of the font apart, as drawText lays text out.
void layOutLines(QTextLayout &layout, double width, const QFontMetricsF &metrics)
{
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(wrapping);
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += metrics.lineSpacing();
    }
    layout.endLayout();
}

// `document`'s text wrapped at words inside `box`, as drawText draws it, its
// marks drawn as the page draws them, and a caret before the character at
// `caret` in the ink's colour, as the page draws it (a text layout's own
// cursor inverts what lies under it). What an input method is still
// composing shows underlined at the caret, the caret after it.
void drawTextWithCaret(QPainter &painter, const QRectF &box, const PMNode &document, std::optional<int> caret,
                       const QString &composing = {})
{
    QString text = document.plainText();
    text.replace(u'\n', QChar::LineSeparator); // one for one: the caret's offset holds
    QList<QTextLayout::FormatRange> formats;
    markFormats(document, 0, painter.font(), painter.pen().color(), formats);
    const int at = caret ? std::clamp(*caret, 0, int(text.size())) : int(text.size());
    if (!composing.isEmpty()) {
        // The composed text sits between the marked runs: those after the
        // caret move along by its length, one across it is cut in two.
        const int by = int(composing.size());
        QList<QTextLayout::FormatRange> moved;
        for (QTextLayout::FormatRange range : formats) {
            if (range.start >= at) {
                range.start += by;
            } else if (range.start + range.length > at) {
                QTextLayout::FormatRange after = range;
                after.start = at + by;
                after.length = range.start + range.length - at;
                range.length = at - range.start;
                moved.append(after);
            }
            moved.append(range);
        }
        formats = std::move(moved);
        text.insert(at, composing);
        caret = at + by;
        QTextLayout::FormatRange underlined;
        underlined.start = at;
        underlined.length = by;
        underlined.format.setFontUnderline(true);
        formats.append(underlined);
    }
    QTextLayout layout(text, painter.font(), painter.device());
    layout.setFormats(formats);
    layOutLines(layout, box.width(), QFontMetricsF(painter.font(), painter.device()));
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    layout.draw(&painter, box.topLeft());
    const QTextLine line = caret ? layout.lineForTextPosition(*caret) : QTextLine();
    if (line.isValid()) {
        const double x = line.cursorToX(*caret);
        painter.fillRect(QRectF(box.left() + x - 1, box.top() + line.y(), 2, line.height()), painter.pen().color());
    }
    painter.restore();
}

// Where the caret before the character at `caret` of `text` (the end when
// none) stands inside `box`, laid out as drawTextWithCaret lays it out.
QRectF caretIn(const QRectF &box, QString text, std::optional<int> caret, const QFont &font)
{
    text.replace(u'\n', QChar::LineSeparator);
    const int at = caret ? std::clamp(*caret, 0, int(text.size())) : int(text.size());
    QTextLayout layout(text, font);
    const QFontMetricsF metrics(font);
    layOutLines(layout, box.width(), metrics);
    const QTextLine line = layout.lineForTextPosition(at);
    if (!line.isValid())
        return QRectF(box.left(), box.top(), 2, metrics.height());
    return QRectF(box.left() + line.cursorToX(at) - 1, box.top() + line.y(), 2, line.height());
}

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

// The end of an opening: the outcome goes to the host once, the landing once,
// and the end of both once they are in, whichever comes first.
struct NoteEditingOverlay::Closing {
    std::function<void(bool)> onResolve;
    std::function<void()> onLanded;
    std::function<void()> onFinished;
    bool commit = false;
    bool resolved = false;
    bool landed = false;

    void resolve(bool outcome)
    {
        if (resolved)
            return;
        resolved = true;
        commit = outcome;
        if (onResolve)
            onResolve(outcome);
        if (landed)
            finish();
    }
    void land()
    {
        landed = true;
        if (const auto landing = std::exchange(onLanded, nullptr))
            landing();
        if (resolved)
            finish();
    }
    void finish()
    {
        if (const auto finished = std::exchange(onFinished, nullptr))
            finished();
    }
};

NoteEditingOverlay::NoteEditingOverlay(NoteEditSession session, BoardItem item, std::vector<BoardItem> ink,
                                       ComposerController *controller, Handlers handlers, Sleeping &sleeper,
                                       int closeSignal, QWidget *parent, AnimationDriver *driver)
    : QWidget(parent), m_session(std::move(session)), m_item(std::move(item)), m_ink(std::move(ink)),
      m_controller(controller), m_handlers(std::move(handlers)), m_sleeper(sleeper),
      m_firstCloseSignal(closeSignal), m_driver(driver ? *driver : AnimationDriver::shared()),
      m_close(std::make_shared<Closing>())
{
    m_close->onResolve = m_handlers.onResolve;
    m_close->onLanded = m_handlers.onLanded;
    m_close->onFinished = m_handlers.onFinished;
    // While the note is open the keyboard is the note's: when a page's
    // widget goes with the keyboard (its process ended, a fresh page on its
    // way), the overlay takes it, and hands the keys on to the page.
    m_keepKeyboard = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!now && isOpen() && isVisible() && window()->isActiveWindow())
            setFocus(Qt::OtherFocusReason);
    });
    // A note of another kind shows as an empty blush note with "pin1".
    m_fallback.pm = PMNode::emptyDoc();
    m_fallback.paper = QStringLiteral("blush");
    m_fallback.pin = QStringLiteral("pin1");
    m_baseDocument = note().pm;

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
    m_hint =
        new QLabel(BoardCommands::keysText(QKeySequence(Qt::Key_Escape)) + QStringLiteral(" to cancel · ") +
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
    // The keyboard stays here while the note is open: dead keys, compose
    // and input methods reach the note only through this widget.
    setAttribute(Qt::WA_InputMethodEnabled);

    // The overlay covers the board area it is laid over.
    if (parent)
        resize(parent->size());
    m_overNote = new OverNote(this, [this](QPainter &painter) { paintOverNote(painter, paintedPlacement()); });
    m_overNote->resize(size());
    retarget(false, true); // the start: the tray icon, or the note's place on the board
    play();
    // A page loaded ahead is taken at once (taking it costs nothing); a page
    // of its own is made only once the flight has launched and drawn, since
    // making one holds the window up a moment.
    if (NoteComposerView *ready = m_handlers.takeComposer ? m_handlers.takeComposer() : nullptr)
        makeComposer(ready);
}

NoteEditingOverlay::~NoteEditingOverlay()
{
    // The widgets going from here on move the focus: none of it is ours now.
    disconnect(m_keepKeyboard);
    for (const TaskHandle<> &wait : {m_pageLoadWait, m_lastWordWait, m_restartWait, m_behindWatch})
        wait.cancel();
    // The outcome is not told from here: the host settles a note being kept
    // before it lets the overlay go (settle()). The closing flight's landing
    // still reaches the host, from its own task.
    m_close->onResolve = nullptr;
    if (isClosing())
        m_close->resolved = true;
    // The page's window goes before the box that holds it.
    delete m_pageHost;
}

void NoteEditingOverlay::settle()
{
    if (isClosing() && m_life != NoteLife::resolved)
        keepAppTyped("the note is settled before its page answered; the entries it had not applied are "
                        "typed in by the app");
}

bool NoteEditingOverlay::isResolved() const
{
    return m_life == NoteLife::resolved;
}

const NotePayload &NoteEditingOverlay::note() const
{
    if (const NotePayload *payload = m_item.payload.note())
        return *payload;
    return m_fallback;
}

void NoteEditingOverlay::setItem(BoardItem item)
{
    // The board changes under the note (a flood of the other person's
    // moves): only a change of this note is drawn and told to its page.
    if (item == m_item)
        return;
    m_item = std::move(item);
    // Once closing, the note shows what this overlay staged of it.
    if (isOpen())
        m_baseDocument = note().pm;
    m_bar->setPaper(note().paper);
    m_bar->setKept(keptOf(note()));
    // Any change but the page's own text reaching the model (a paper cycled,
    // a text set by the app) goes to the page; its own text does not go
    // back to it.
    if (m_composer && isOpen() && !m_stagingPageText)
        m_composer->present(note().pm, Paper::hex(note().paper), m_session.writingScale * writingFactor);
    layoutChrome();
    redraw();
}

void NoteEditingOverlay::setCloseSignal(int value, bool commits)
{
    if (value != m_firstCloseSignal)
        close(commits);
}

NoteEditingOverlay::Placement NoteEditingOverlay::placement() const
{
    if (isOpen())
        return {QPointF(width() / 2.0, height() / 2.0), 0, m_session.writingScale * writingFactor};
    return startPlacement();
}

NoteEditingOverlay::Placement NoteEditingOverlay::startPlacement() const
{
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

void NoteEditingOverlay::retarget(bool animate, bool toStart)
{
    // With less motion asked for, the note is where it is going at once.
    animate = animate && !m_driver.reducesMotion();
    const Placement target = toStart ? startPlacement() : placement();
    const Date now = m_driver.now();
    m_x.moveTo(target.centre.x(), DS::Motion::zoom, now, animate);
    m_y.moveTo(target.centre.y(), DS::Motion::zoom, now, animate);
    m_rotation.moveTo(target.rotation, DS::Motion::zoom, now, animate);
    m_scale.moveTo(target.scale, DS::Motion::zoom, now, animate);
    m_dim.moveTo(isOpen() && !toStart ? 0.06 : 0.0, DS::Motion::zoom, now, animate);
    redraw();
    if (!animate || m_driver.has(m_stepping))
        return;
    m_stepping = m_driver.add(AnimationDriver::Cadence::frame, this, [this](Date at) {
        if (m_driver.reducesMotion())
            retarget(false); // asked for mid-flight: it lands now
        redraw();
        const bool moving = m_x.isMoving(at) || m_y.isMoving(at) || m_rotation.isMoving(at) ||
                            m_scale.isMoving(at) || m_dim.isMoving(at);
        if (!moving)
            m_stepping = -1;
        return moving;
    });
}

void NoteEditingOverlay::play()
{
    retarget(true);
    QPointer<NoteEditingOverlay> self(this);
    Sleeping *sleeper = &m_sleeper;
    m_steps.push_back(spawn([self, sleeper](CancellationToken) -> QCoro::Task<> {
        try {
            co_await sleeper->sleep(launchDelay);
        } catch (const CancellationError &) {
        }
        if (!self)
            co_return;
        // Closed before the launch: the note keeps flying back to its start.
        // Keys typed before the close still go to a page, for its last word.
        if (self->isClosing()) {
            self->afterNextPaint([self] {
                if (self)
                    self->ensurePage();
            });
            co_return;
        }
        self->m_launched = true;
        self->redraw();
        // The page is made (or joins this window) once the launch has
        // drawn: either holds the window up a moment.
        self->afterNextPaint([self] {
            if (!self)
                return;
            if (self->m_composer) {
                self->placePage();
                return;
            }
            self->ensurePage();
            self->afterNextPaint([self] {
                if (self)
                    self->placePage();
            });
        });
        try {
            co_await sleeper->sleep(composerDelay);
        } catch (const CancellationError &) {
        }
        if (self && self->isOpen())
            self->showComposer();
    }));
}

void NoteEditingOverlay::ensurePage()
{
    if (m_composer)
        return;
    // Once closing, a page is wanted only by entries of the note's journal
    // still waiting for one.
    if (isClosing() && m_life != NoteLife::awaitingLastWord)
        return;
    // A page loaded ahead meanwhile is taken; else one is made.
    makeComposer(m_handlers.takeComposer ? m_handlers.takeComposer() : nullptr);
}

void NoteEditingOverlay::makeComposer(NoteComposerView *ready)
{
    m_composer = ready ? ready : NotePageHost::newPage(this);
    m_pageHost = NotePageHost::of(m_composer);
    // The page's changes count until the outcome is known: a cancel keeps
    // none of them, a commit every one up to its last word.
    NoteComposerView::Handlers page;
    page.onDocChanged = [this](const PMNode &document) {
        if (isOpen()) {
            // The page is the author of this text: the note the model hands
            // back with it staged (setItem) is not presented to the page.
            const bool staging = std::exchange(m_stagingPageText, true);
            if (m_handlers.onDocChanged)
                m_handlers.onDocChanged(document);
            m_stagingPageText = staging;
            redraw();
        } else if (m_life == NoteLife::awaitingLastWord) {
            // The keys the page has not reported stay on the note meanwhile.
            stageAppTyped();
        }
    };
    page.onCommit = [this](std::optional<PMNode> document) {
        closeWith(true, true);
        keepPagesAnswer(document);
    };
    page.onCancel = [this] { closeWith(false, false); };
    m_composer->useJournal(m_journal);
    m_composer->adopt(m_controller, std::move(page));
    m_composer->setVeiled(true);
    // The note as it was before the keys the page is still to take: a page
    // made once the note is closing would else be given the note with those
    // keys staged on it already, and type them a second time.
    m_composer->present(m_baseDocument, Paper::hex(note().paper), m_session.writingScale * writingFactor);
    connect(m_composer, &NoteComposerView::documentHeld, this, [this] {
        handOverActions();
        followPage();
    });
    // The person's ending keys act at once; the page's answer follows.
    connect(m_composer, &NoteComposerView::commitKeyPressed, this, [this] { closeWith(true, true); });
    connect(m_composer, &NoteComposerView::cancelKeyPressed, this, [this] { closeWith(false, false); });
    connect(m_composer, &NoteComposerView::pageGone, this, [this] {
        if (m_life == NoteLife::awaitingLastWord) {
            if (m_composer->isGone())
                keepAppTyped("the note page ended before it handed over its text");
            else
                awaitRestartedPage();
            return;
        }
        if (isClosing())
            return;
        // Writing goes on while a fresh page takes over: the overlay draws
        // the text meanwhile. The fresh page comes veiled, and is shown, then
        // unveiled, once it holds the note (followPage): a hidden page never
        // paints, so it would never say it has.
        qCWarning(lcApp) << "the note page ended; a fresh page takes over its text";
        drawInPlaceOfPage();
    });
    // Until the page draws the text, the text drawn under it follows every
    // entry, not only what the page has reported (a copy behind the keys
    // would show through as a second, older text). Once it draws the text,
    // a page that leaves a key unshown for long (behind, or hung) has the
    // app draw the text in its place until it has caught up.
    connect(m_composer, &NoteComposerView::entryJournaled, this, [this] {
        if (!isOpen())
            return;
        if (!m_pageDrawsText)
            redraw();
        else if (!m_behindWatch || m_behindWatch.isFinished())
            watchPageBehind(m_composer->entriesJournaled());
    });
    connect(m_composer, &NoteComposerView::entriesApplied, this, [this] {
        // Caught up with every key: the page shows the text again.
        if (isOpen() && !m_pageDrawsText && m_composer->isLoaded() &&
            m_composer->acknowledged().seq == m_composer->entriesJournaled())
            followPage();
    });
    // The page shows its text from here on, on the picture of the note
    // without it, which hides the text drawn under the page: that text need
    // not follow the entries any more. It stays drawn there, so no frame of
    // the window shows the note without text while the page's first
    // unveiled frames are on their way to it.
    connect(m_composer, &NoteComposerView::revealed, this, [this] { m_pageDrawsText = true; });
    if (m_composer->holdsDocument())
        QMetaObject::invokeMethod(
            this,
            [this] {
                handOverActions();
                followPage();
            },
            Qt::QueuedConnection);
}

void NoteEditingOverlay::drawInPlaceOfPage()
{
    m_pageDrawsText = false;
    m_composer->setVeiled(true);
    if (m_pagePlaced)
        pageWidget()->hide();
    if (window() && isVisible())
        setFocus(Qt::OtherFocusReason);
    redraw();
}

void NoteEditingOverlay::watchPageBehind(qint64 seq)
{
    QPointer<NoteEditingOverlay> self(this);
    Sleeping *sleeper = &m_sleeper;
    m_behindWatch = spawn([self, sleeper, seq](CancellationToken token) -> QCoro::Task<> {
        try {
            co_await sleeper->sleep(behindWait, token);
        } catch (const CancellationError &) {
            co_return;
        }
        if (!self || !self->isOpen() || !self->m_pageDrawsText || !self->m_composer)
            co_return;
        const qint64 applied = self->m_composer->acknowledged().seq;
        if (applied < seq)
            self->drawInPlaceOfPage();
        else if (applied < self->m_composer->entriesJournaled())
            self->watchPageBehind(self->m_composer->entriesJournaled()); // keys typed since
    });
}

void NoteEditingOverlay::placePage()
{
    if (!m_composer || m_pagePlaced)
        return;
    m_pagePlaced = true;
    if (m_pageHost) {
        m_pageHost->embedIn(this, [this](QPainter &painter) { paintUnderPage(painter); });
        m_composer->show(); // with its window, when the box shows
    } else {
        m_composer->setParent(this);
    }
    layoutChrome();
    if (isOpen() && !m_composer->isGone()) {
        if (m_pageHost && m_handlers.boardUnder)
            m_boardUnderPage = m_handlers.boardUnder(pageWidget()->geometry());
        pageWidget()->show();
    }
    m_overNote->raise();
}

void NoteEditingOverlay::handOverActions()
{
    if (m_keysHandedOver || !m_composer || !m_composer->holdsDocument())
        return;
    m_keysHandedOver = true;
    // What was stamped in the note's journal before goes to the page from
    // there, ahead of every entry after it.
    if (window() && isVisible() && isOpen()) {
        m_composer->setFocus(Qt::OtherFocusReason);
        // A page in a window of its own takes its keys from this overlay.
        if (m_pageHost)
            setFocus(Qt::OtherFocusReason);
    }
    m_composer->focusPage();
}

void NoteEditingOverlay::followPage()
{
    if (m_composer && showsComposer() && m_composer->holdsDocument()) {
        giveUnderPage();
        if (m_pagePlaced && pageWidget()->isHidden()) {
            // A fresh page, after one that ended: shown still veiled, so the
            // text drawn under it shows through until the page paints its
            // own; the keyboard goes back to it.
            pageWidget()->show();
            if (hasFocus() && !m_pageHost)
                m_composer->setFocus(Qt::OtherFocusReason);
        }
        m_composer->setVeiled(false);
    }
}

void NoteEditingOverlay::giveUnderPage()
{
    if (!m_composer || !m_pagePlaced || isClosing())
        return;
    const UnderPage wanted{note().paper, pageWidget()->size(), m_session.writingScale};
    if (m_underPageGiven == wanted)
        return;
    m_underPageGiven = wanted;
    m_composer->setUnderPage(underPageAtRest());
}

QImage NoteEditingOverlay::underPageAtRest() const
{
    const QWidget *page = pageWidget();
    const qreal ratio = page->devicePixelRatioF();
    QImage picture(page->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.drawImage(0, 0, m_boardUnderPage);
    const QPoint origin = page->pos();
    const Placement rest{QPointF(width() / 2.0, height() / 2.0), 0, m_session.writingScale * writingFactor};
    painter.translate(-origin);
    paintNote(painter, rest, false);
    painter.resetTransform();
    painter.translate(-origin);
    paintOverNote(painter, rest);
    return picture;
}

void NoteEditingOverlay::showComposer()
{
    ensurePage();
    placePage();
    m_life = NoteLife::open;
    m_bar->setPaper(note().paper);
    m_bar->setKept(keptOf(note()));
    layoutChrome();
    if (m_handlers.boardUnder) {
        // The bar's glass frosts the board's items behind it, so none reads
        // through sharp between its dots.
        const QRect under = m_bar->geometry()
                                .adjusted(-FormatBar::materialReach, -FormatBar::materialReach,
                                          FormatBar::materialReach, FormatBar::materialReach)
                                .intersected(rect());
        m_bar->setBehind(m_handlers.boardUnder(under), under.topLeft() - m_bar->pos());
    }
    m_bar->show();
    m_hint->show();
    followPage();
    // Entries still waiting for the page keep the keyboard with the overlay
    // until the page takes them.
    if (m_controller && m_keysHandedOver)
        m_controller->focus();
    redraw();
}

void NoteEditingOverlay::close(bool commit)
{
    closeWith(commit, false);
}

void NoteEditingOverlay::closeWith(bool commit, bool pageCommits)
{
    if (isClosing())
        return;
    m_life = NoteLife::closing;
    m_close->commit = commit;
    // A note opened next lies over this one; the board's clicks are its.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_handlers.onClosing)
        m_handlers.onClosing(commit);
    // The note goes up with every key typed into it, from the key on; the
    // page's answer follows.
    if (commit)
        stageAppTyped();
    if (!commit) {
        resolve(false);
    } else if (!pageCommits && !m_keysHandedOver && m_journal->pending().empty()) {
        // No key went the page's way: it holds nothing the note does not.
        resolve(true);
    } else {
        awaitLastWord(!pageCommits);
    }
    if (m_composer && m_pagePlaced)
        pageWidget()->hide(); // it goes with the overlay, once it has answered
    m_bar->hide();
    m_hint->hide();
    retarget(true);
    // The closing flight's end travels with the task, so it reaches the host
    // even when the overlay has been removed in the meantime.
    Sleeping *sleeper = &m_sleeper;
    m_steps.push_back(spawn([sleeper, closing = m_close](CancellationToken) -> QCoro::Task<> {
        try {
            co_await sleeper->sleep(finishDelay);
        } catch (const CancellationError &) {
        }
        closing->land();
    }));
}

void NoteEditingOverlay::awaitLastWord(bool sendCommitKey)
{
    if (m_life != NoteLife::closing)
        return;
    m_life = NoteLife::awaitingLastWord;
    if (!NoteComposerView::isLoadable()) {
        keepAppTyped("there is no note page to hand over the text");
        return;
    }
    if (m_composer && m_composer->isGone()) {
        keepAppTyped("the note page ended before it handed over its text");
        return;
    }
    if (m_composer && m_composer->isRestarting())
        awaitRestartedPage();
    // Behind every entry before it, whether a page holds the note yet or not.
    if (sendCommitKey)
        journal(NoteJournal::commit());
    if (!m_keysHandedOver) {
        // A page that never takes the note cannot hold up the commit.
        m_pageLoadWait = afterWait(pageLoadWaitMs, [this] {
            if (!m_keysHandedOver)
                keepAppTyped(
                    "the note page did not load in time; the keys typed meanwhile go at the note's end");
        });
    }
    m_lastWordWait = afterWait(lastWordWaitMs, [this] {
        if (!m_composer || !m_keysHandedOver) {
            keepAppTyped("the note page did not hand over its text; keeping what it reported last with "
                            "every key typed since typed in by the app");
            return;
        }
        // A page that does not answer hangs: a fresh one applies what it
        // did not, from what it said it holds.
        qCWarning(lcApp) << "the note page does not answer; a fresh page takes over its text";
        m_composer->restartPage();
        awaitRestartedPage();
    });
}

void NoteEditingOverlay::awaitRestartedPage()
{
    if (m_restartWait)
        return;
    // A fresh page that cannot be made in time leaves the app typing in
    // what it knows itself.
    m_restartWait = afterWait(restartWaitMs, [this] {
        keepAppTyped("no fresh note page could be made in time; the entries the page did not apply "
                        "are typed in by the app");
    });
}

TaskHandle<> NoteEditingOverlay::afterWait(int ms, std::function<void()> then)
{
    QPointer<NoteEditingOverlay> self(this);
    Sleeping *sleeper = &m_sleeper;
    return spawn([self, sleeper, ms, then = std::move(then)](CancellationToken token) -> QCoro::Task<> {
        try {
            co_await sleeper->sleep(ms / 1000.0, token);
        } catch (const CancellationError &) {
            co_return;
        }
        if (self && self->m_life == NoteLife::awaitingLastWord)
            then();
    });
}

void NoteEditingOverlay::resolve(bool commit)
{
    m_life = NoteLife::resolved;
    for (const TaskHandle<> &wait : {m_pageLoadWait, m_lastWordWait, m_restartWait})
        wait.cancel();
    m_close->resolve(commit);
}

void NoteEditingOverlay::afterNextPaint(std::function<void()> then)
{
    // Unseen (not shown, or in a window that is not on the screen), the
    // overlay paints no frame to wait for.
    const QWindow *shown = window()->windowHandle();
    if (!isVisible() || !shown || !shown->isExposed()) {
        QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
        return;
    }
    m_afterPaint.push_back(std::move(then));
    update(paintedNoteBounds());
}

void NoteEditingOverlay::keepPagesAnswer(const std::optional<PMNode> &document)
{
    if (m_life == NoteLife::resolved)
        return;
    // The page's own word wins over the keys the app typed in for it.
    if (const std::optional<PMNode> kept = document ? document : m_composer->pushedDocument())
        stage(*kept);
    resolve(true);
}

void NoteEditingOverlay::keepAppTyped(const char *why)
{
    if (m_life == NoteLife::resolved)
        return;
    qCWarning(lcApp) << why;
    stageAppTyped();
    resolve(true);
}

PMNode NoteEditingOverlay::appTypedDocument() const
{
    return appTyped().document;
}

AppTyping::Typed NoteEditingOverlay::appTyped() const
{
    // What the page said it holds, with the entries of the note's journal
    // it has not applied, in the order they were made.
    AppTyping::Start start{m_baseDocument, std::nullopt, std::nullopt, std::nullopt};
    if (m_composer) {
        const NoteComposerView::Acknowledged &acked = m_composer->acknowledged();
        if (acked.document)
            start = {*acked.document, acked.anchor, acked.head, acked.storedMarks};
    }
    return AppTyping::typedWithCaret(start, m_journal->pendingActions());
}

void NoteEditingOverlay::stageAppTyped()
{
    stage(appTypedDocument());
}

void NoteEditingOverlay::stage(const PMNode &document)
{
    if (m_staged && *m_staged == document)
        return;
    m_staged = document;
    if (m_handlers.onDocChanged)
        m_handlers.onDocChanged(document);
    redraw();
}

void NoteEditingOverlay::layoutChrome()
{
    const double w = m_session.writingScale * writingFactor;
    if (m_composer && m_pagePlaced) {
        const double side = noteSide * w;
        const QRect square = QRectF(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side).toRect();
        pageWidget()->setGeometry(square);
        QPainterPath corners;
        corners.addRoundedRect(QRectF(0, 0, square.width(), square.height()), 3 * w, 3 * w);
        // A window of its own is cut to the note's corners itself.
        (m_pageHost ? static_cast<QWidget *>(m_pageHost) : m_composer)
            ->setMask(QRegion(corners.toFillPolygon().toPolygon()));
        // Another paper or another square: the page shows it from its next frame.
        if (showsComposer())
            giveUnderPage();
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

bool NoteEditingOverlay::event(QEvent *event)
{
    // While a note is open every key is the note's: none becomes a window
    // shortcut (Ctrl+Return puts the note up; it does not send).
    if (event->type() == QEvent::ShortcutOverride && isOpen()) {
        event->accept();
        return true;
    }
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && isOpen()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (event->type() == QEvent::KeyPress && key->key() == Qt::Key_Escape) {
            journal(NoteJournal::cancel());
            close(false);
            return true;
        }
        if (m_composer && m_keysHandedOver && !m_composer->isGone()) {
            // The keyboard came back to the overlay (a click on it): the key
            // still belongs in the page (once a fresh page shows, when its
            // page ended).
            if (!m_composer->isRestarting())
                m_composer->setFocus(Qt::OtherFocusReason);
            m_composer->typeKey(*key);
            // The note is put up at once; the page's answer follows.
            if (event->type() == QEvent::KeyPress && NoteJournal::isCommitKey(*key))
                closeWith(true, true);
            return true;
        }
        if (NoteComposerView::isLoadable()) {
            if (event->type() == QEvent::KeyPress)
                if (std::optional<QJsonObject> action = NoteJournal::actionFor(*key))
                    journal(std::move(*action));
            // The commit key puts the note up now; the page takes it, behind
            // the keys before it, once it has loaded.
            if (event->type() == QEvent::KeyPress && NoteJournal::isCommitKey(*key))
                closeWith(true, true);
            return true;
        }
        if (event->type() == QEvent::KeyPress && NoteJournal::isCommitKey(*key)) {
            close(true);
            return true;
        }
    }
    return QWidget::event(event);
}

void NoteEditingOverlay::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    paintNote(painter, paintedPlacement(), true);
    if (event->region().contains(rect()))
        m_drawnDim = m_dim.value(m_driver.now());
    m_drawnNote = paintedNoteBounds();
    // What waited for this frame runs once it is on its way to the screen.
    for (std::function<void()> &then : std::exchange(m_afterPaint, {}))
        QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
}

void NoteEditingOverlay::inputMethodEvent(QInputMethodEvent *event)
{
    if (!isOpen()) {
        event->ignore();
        return;
    }
    // What the input method commits is typed text, in its place among the
    // keys; what it is still composing shows at the caret meanwhile.
    if (!event->commitString().isEmpty())
        journal(NoteJournal::text(event->commitString()));
    setComposing(event->preeditString());
    event->accept();
}

QVariant NoteEditingOverlay::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return isOpen();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle:
        // Candidate windows open at the caret.
        return caretRect();
    case Qt::ImFont:
        return DS::note(DS::NoteFace::size, QFont::Bold);
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        return 0;
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
        return QString();
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void NoteEditingOverlay::setComposing(const QString &text)
{
    if (text == m_composing)
        return;
    m_composing = text;
    if (m_composer)
        m_composer->showComposing(text);
    redraw();
}

QRect NoteEditingOverlay::caretRect() const
{
    const Placement place = paintedPlacement();
    const QRectF face(-noteSide / 2, -noteSide / 2, noteSide, noteSide);
    const QRectF box = face.adjusted(DS::NoteFace::padding, DS::NoteFace::topPadding, -DS::NoteFace::padding,
                                     -DS::NoteFace::padding);
    const AppTyping::Typed typed = appTyped();
    const QString text = typed.document.plainText();
    const std::optional<int> caret =
        typed.caret ? std::optional(*typed.caret + int(m_composing.size())) : std::nullopt;
    QString shown = text;
    if (!m_composing.isEmpty())
        shown.insert(std::clamp(typed.caret.value_or(int(text.size())), 0, int(text.size())), m_composing);
    QTransform onScreen;
    onScreen.translate(place.centre.x(), place.centre.y());
    onScreen.rotate(place.rotation);
    onScreen.scale(place.scale, place.scale);
    return onScreen.mapRect(caretIn(box, shown, caret, DS::note(DS::NoteFace::size, QFont::Bold)))
        .toAlignedRect();
}

void NoteEditingOverlay::journal(QJsonObject action)
{
    // Into the note's journal at once, page or no page: the page, when
    // there is one, takes it from there in its turn.
    if (m_composer)
        m_composer->act(std::move(action));
    else
        m_journal->add(std::move(action), QDateTime::currentMSecsSinceEpoch());
    redraw();
    // An input method's candidates follow the caret.
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

QWidget *NoteEditingOverlay::pageWidget() const
{
    if (m_pageHost && m_pageHost->box())
        return m_pageHost->box();
    return m_composer;
}

void NoteEditingOverlay::redraw()
{
    // The dim lies over the whole window; the note over its own square. A
    // key typed or a note moving asks for the square alone, where the note
    // was and where it goes: the whole overlay would have everything under
    // it painted again, the whole board included, at every key.
    const double dim = m_dim.value(m_driver.now());
    // (A change of the dim under half a step of 8-bit alpha shows nowhere.)
    if (std::abs(dim - m_drawnDim) >= 0.5 / 255) {
        update();
        if (m_overNote)
            m_overNote->update();
    } else {
        const QRegion note = QRegion(paintedNoteBounds()) | m_drawnNote;
        update(note);
        if (m_overNote)
            m_overNote->update(note); // it lies over the whole overlay
    }
    if (m_pageHost)
        m_pageHost->update();
}

void NoteEditingOverlay::paintUnderPage(QPainter &painter)
{
    const QPoint origin = pageWidget()->pos();
    const Placement place = paintedPlacement();
    painter.drawImage(0, 0, m_boardUnderPage);
    painter.translate(-origin);
    paintNote(painter, place, true);
    painter.resetTransform();
    painter.translate(-origin);
    paintOverNote(painter, place);
}

QRect NoteEditingOverlay::paintedNoteBounds() const
{
    const Placement place = paintedPlacement();
    QTransform onScreen;
    onScreen.translate(place.centre.x(), place.centre.y());
    onScreen.rotate(place.rotation);
    onScreen.scale(place.scale, place.scale);
    // The face with its shadow, the tape over its top edge and the ink on
    // it, and a little for the smoothed edges.
    constexpr double reach = 40;
    const QRectF face(-noteSide / 2 - reach, -noteSide / 2 - reach, noteSide + 2 * reach, noteSide + 2 * reach);
    return onScreen.mapRect(face).toAlignedRect().adjusted(-2, -2, 2, 2);
}

void NoteEditingOverlay::paintNote(QPainter &painter, const Placement &place, bool withText) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Date now = m_driver.now();
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, std::clamp(m_dim.value(now), 0.0, 1.0)));

    painter.translate(place.centre);
    painter.rotate(place.rotation);
    painter.scale(place.scale, place.scale);
    const QRectF face(-noteSide / 2, -noteSide / 2, noteSide, noteSide);
    // A resting shadow, the paper with its fold, the text, then the tape.
    // While the page shows, it covers all this with its own text on the
    // picture of it without the text.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.29, 0.18, 0.18, 0.12));
    painter.drawRoundedRect(face.translated(0, 3), 3, 3);
    painter.setBrush(foldGradient(note().paper, face));
    painter.drawRoundedRect(face, 3, 3);
    if (withText) {
        painter.setFont(DS::note(DS::NoteFace::size, QFont::Bold));
        painter.setPen(toQColor(DS::ink));
        const QRectF text = face.adjusted(DS::NoteFace::padding, DS::NoteFace::topPadding,
                                          -DS::NoteFace::padding, -DS::NoteFace::padding);
        // While written, the note's text and its caret as the keys left them
        // (until the page shows; the caret still: it shows only a moment);
        // once put up, what is kept, laid out alike.
        const AppTyping::Typed typed =
            isClosing() ? AppTyping::Typed{m_staged.value_or(note().pm), std::nullopt} : appTyped();
        drawTextWithCaret(painter, text, typed.document, typed.caret, isClosing() ? QString() : m_composing);
    }
}

void NoteEditingOverlay::paintOverNote(QPainter &painter, const Placement &place) const
{
    painter.setRenderHint(QPainter::Antialiasing);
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
