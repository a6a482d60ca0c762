#include "board_editor_view.h"
#include "core/support/logging.h"
#include "core/support/run_after.h"

#include "countdown_popover.h"

#include "app/composers/carousel_picker.h"
#include "app/composers/composer_controller.h"
#include "app/composers/drawing_layer.h"
#include "app/composers/note_composer_view.h"
#include "app/composers/note_editing_overlay.h"
#include "app/composers/note_page_host.h"
#include "app/composers/pen_case.h"
#include "app/composers/pen_hands.h"
#include "app/composers/photo_picker.h"
#include "app/composers/picture_choice.h"
#include "app/media/app_media.h"
#include "app/media/provided_items.h"
#include "app/model/app_model.h"
#include "app/onboarding/together_badge.h"
#include "core/geometry/virtual_canvas.h"
#include "core/support/task_handle.h"
#include "design/fonts.h"
#include "design/glass_surface.h"
#include "design/gui_color.h"
#include "design/paper.h"
#include "design/tokens.h"
#include "design/tray_icon_view.h"
#include "presence_pill.h"
#include "send_seal.h"
#include "trash_well.h"
#include "tray_overlay.h"
#include "tray_swap_effect.h"
#include "wallpaper_switch.h"
#include "widget_tray.h"
#include "widgets/board/board_view.h"
#include "widgets/items/note_ink_picture_faces.h"
#include "widgets/support/ambient_motion_monitor.h"
#include "widgets/support/animation_driver.h"
#include "widgets/support/board_image_store.h"
#include "widgets/support/board_sight.h"
#include "widgets/support/window_sight.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>

namespace quillet {

namespace {
// The tray and the pen case trade places with a firm, unbouncing spring.
constexpr Spring traySwap{0.36, 1.0};
} // namespace

// The corner at the top right: the desktop switch and the badge of the two of
// you, on a glass capsule.
class BoardEditorView::Corner final : public QWidget {
public:
    Corner(AppModel &model, TrayHands &hands, AnimationDriver &driver, QWidget *parent)
        : QWidget(parent), m_model(model), m_hands(hands)
    {
        // The badge of the two of you: the pill's and the page's faces, at 28 points.
        m_badge = new TogetherBadge(model, badgeSize, &model.media().images(), this);
        m_badge->setObjectName(QStringLiteral("togetherBadge"));
        m_badge->setAttribute(Qt::WA_TransparentForMouseEvents); // the corner takes the clicks
        m_badge->resize(m_badge->sizeHint());
        const QPointF faces = badge().topLeft() - QPointF(TogetherBadge::facesOffset(badgeSize),
                                                          TogetherBadge::facesOffset(badgeSize));
        m_badge->move(faces.toPoint());
        setFixedSize(int(std::ceil(badge().right())) + 6, 40);
        setToolTip(QString());
        m_switch = new WallpaperSwitch(
            [this] { return m_model.showsBoardOnDesktop(); },
            [this](bool on) { m_model.setShowsBoardOnDesktop(on); },
            [this](bool hovering) {
                m_hands.setLabel(hovering ? std::optional<QString>(m_model.showsBoardOnDesktop()
                                                                       ? QStringLiteral("on your desktop")
                                                                       : QStringLiteral("off your desktop"))
                                          : std::nullopt);
            },
            this, &driver);
        m_switch->move(12, 8);
        // The setting may change elsewhere too (the menu, the board page).
        connect(&model, &AppModel::showsBoardOnDesktopChanged, m_switch, &WallpaperSwitch::follow);
        setMouseTracking(true);
    }

    WallpaperSwitch *wallpaperSwitch() const { return m_switch; }
    // Where the two faces lie: 28 points high, the second overlapping the first by 28 %.
    QRectF badge() const { return QRectF(12 + 36 + 10, 6, badgeSize * (2 - 0.28), badgeSize); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        GlassSurface::paint(painter, GlassSurface::capsule(QRectF(rect()).adjusted(1, 1, -1, -1)),
                            GlassRole::regular());
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const bool over = badge().contains(event->position());
        if (over != m_overBadge) {
            m_overBadge = over;
            m_hands.setLabel(over ? std::optional<QString>(QStringLiteral("the two of you")) : std::nullopt);
            setToolTip(over ? TogetherBadge::tooltip : QString());
        }
    }
    void leaveEvent(QEvent *) override
    {
        if (m_overBadge) {
            m_overBadge = false;
            m_hands.setLabel(std::nullopt);
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (badge().contains(event->position()))
            m_model.setPresentingBoardPage(true);
    }

private:
    static constexpr double badgeSize = 28;

    AppModel &m_model;
    TrayHands &m_hands;
    WallpaperSwitch *m_switch = nullptr;
    TogetherBadge *m_badge = nullptr;
    bool m_overBadge = false;
};

BoardEditorView::BoardEditorView(AppModel &model, std::shared_ptr<Sleeping> sleeper,
                                 std::shared_ptr<Haptics> haptics, QWidget *parent)
    : QWidget(parent), m_model(model),
      m_sleeper(sleeper ? std::move(sleeper)
                        : std::shared_ptr<Sleeping>(&SystemSleeper::shared(), [](Sleeping *) {})),
      m_driver(std::make_unique<AnimationDriver>(model.environment().clock ? *model.environment().clock
                                                                           : SystemClock::shared())),
      m_motion(*this, *m_driver, false)
{
    setMinimumSize(minimumWidth, minimumHeight);
    resize(defaultWidth, defaultHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xf6, 0xef, 0xe4));
    setPalette(palette);

    m_editor = std::make_unique<BoardEditor>(model, m_sleeper, std::move(haptics));

    m_board = new BoardView(BoardMode::editor, m_driver.get(), this);
    m_board->setFocusPolicy(Qt::StrongFocus);
    m_board->setAcceptDrops(true);
    m_board->viewport()->setAcceptDrops(true);
    m_board->installEventFilter(this);
    m_board->viewport()->installEventFilter(this);
    m_board->setCallbacks(m_editor->callbacks());
    m_board->setFaceProvider(NoteInkPictureFaces::provider());

    m_tray = new WidgetTray(*m_editor, this, m_driver.get());
    m_well = new TrashWell(this, m_driver.get());
    QPointer<AppModel> weakModel(&model);
    m_pill = new PresencePill(
        model,
        [weakModel] {
            if (weakModel)
                weakModel->setPresentingBoardPage(true);
        },
        [this](double s, std::function<void()> then) { after(s, std::move(then)); }, this, m_driver.get());
    m_seal = new SendSeal(
        [weakModel] {
            if (!weakModel)
                return;
            auto task = spawn([weakModel](CancellationToken) -> QCoro::Task<> {
                if (weakModel)
                    co_await weakModel->sendDraft();
            });
            Q_UNUSED(task);
        },
        [this](double s, std::function<void()> then) { after(s, std::move(then)); }, this, m_driver.get());
    m_corner = new Corner(model, m_editor->hands(), *m_driver, this);
    wirePen();
    m_composer = new ComposerController(this);
    m_editor->setWritingOverlay(true);
    m_popover = new CountdownPopover(*m_editor, this);
    // Pictures go up through the model's media unless a caller placed its own.
    QPointer<AppModel> media(&model);
    m_editor->addPhoto = [media](QByteArray data, QPointF at) -> QCoro::Task<std::optional<QUuid>> {
        if (!media)
            co_return std::nullopt;
        co_return co_await media->media().addPhoto(std::move(data), at);
    };
    m_editor->addSticker = [media](const StickerCutter::Sticker &sticker,
                                   QPointF at) -> std::optional<QUuid> {
        if (!media)
            return std::nullopt;
        return media->media().addSticker(sticker, at);
    };
    m_overlay = new TrayOverlay(
        m_editor->hands(),
        [this] {
            return VirtualCanvas::aspectFit(QRectF(QPointF(0, 0), m_editor->boardFrame().size())).scale();
        },
        [this] { return m_model.presence(); }, NoteInkPictureFaces::provider(), *m_driver, this);
    m_motion.onFrame([this] { applyChromeLook(); });
    // The board pauses its ambient motion while its window cannot be seen.
    m_sight = new BoardSight(new WindowSight(this), AmbientMotionMonitor::shared(), this);
    connect(m_sight, &BoardSight::changed, this, &BoardEditorView::applyEnvironment);
    applyEnvironment();

    connect(m_editor.get(), &BoardEditor::changed, this, &BoardEditorView::refresh);
    connect(&model, &AppModel::boardChanged, this, &BoardEditorView::refresh);
    connect(&model, &AppModel::presenceChanged, this, &BoardEditorView::refresh);
    connect(&model, &AppModel::arrivingChanged, this, &BoardEditorView::refresh);
    connect(&model, &AppModel::fallingChanged, this, &BoardEditorView::refresh);
    connect(&model, &AppModel::lastSendQueuedChanged, this, &BoardEditorView::refresh);
    connect(&model, &AppModel::sendWaitsForKeepingChanged, this, &BoardEditorView::refresh);
    EditorModel &editorModel = model.editor();
    for (auto signal : {&EditorModel::draftOpsChanged, &EditorModel::selectionChanged,
                        &EditorModel::sendGenerationChanged, &EditorModel::keepingChanged})
        connect(&editorModel, signal, this, &BoardEditorView::refresh);

    // Requests count up; each increment is one request, and none fires for the
    // value found when the window opens.
    connect(&model, &AppModel::quickNoteRequestChanged, m_editor.get(), &BoardEditor::openQuickNote);
    connect(&model, &AppModel::markerRequestChanged, m_editor.get(), [this] {
        if (m_editor->tool())
            m_editor->putDownMarker();
        else
            m_editor->pickUpMarker();
    });
    connect(&model, &AppModel::tokenChanged, m_editor.get(), [this] {
        if (m_model.token())
            m_model.editor().setAuthor(m_model.token()->partner());
    });

    layoutChrome();
    refresh();
    m_board->setFocus();
}

BoardEditorView::~BoardEditorView()
{
    // The pieces lean on the editor and the animation driver, which go with
    // this object's members: the pieces go first.
    // Closing the window on the way out reports it unseen: nobody listens now.
    // Nothing here is drawn again, and nothing changes the model: notes
    // being kept were settled before (the app does so at aboutToQuit, before
    // the model shuts down; any other owner before it lets the view go).
    m_leaving = true;
    for (const QPointer<NoteEditingOverlay> &overlay : std::as_const(m_overlays))
        if (overlay && overlay->isClosing() && !overlay->isResolved())
            qCCritical(lcApp).noquote() << QStringLiteral(
                "a note being kept was not settled before its board window went; it goes unkept");
    delete m_sight;
    m_sight = nullptr;
    // The spare page waits in a window of its own, outside this one: it goes
    // now, with its window, not once an event loop that may have ended turns
    // again (a page left behind holds the web engine up as the app ends).
    if (NoteComposerView *spare = std::exchange(m_spareComposer, nullptr)) {
        if (NotePageHost *host = NotePageHost::of(spare))
            delete host;
        else
            delete spare;
    }
    std::vector<QPointer<QWidget>> pieces;
    for (QWidget *piece : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        pieces.emplace_back(piece);
    for (const QPointer<QWidget> &piece : pieces)
        delete piece.data(); // one piece may take another with it
}

void BoardEditorView::after(double seconds, std::function<void()> then)
{
    runAfter(this, m_sleeper, seconds, std::move(then));
}

void BoardEditorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChrome();
}

void BoardEditorView::layoutChrome()
{
    const int w = width(), h = height();
    // The board fills the window under the tray and above the footer.
    const int top = 10 + static_cast<int>(DS::Shell::trayHeight) + 8 + 26 + 4;
    const int footer = 14 + 64;
    m_board->setGeometry(14, top, w - 28, h - top - footer);
    m_editor->setBoardFrame(QRectF(m_board->geometry()));
    placeDrawing();
    const QSize penCase = m_penCase->sizeHint();
    m_penCase->setGeometry((w - penCase.width()) / 2,
                           10 + (int(DS::Shell::trayHeight) - penCase.height()) / 2, penCase.width(),
                           penCase.height());
    const QSize tray = m_tray->sizeHint();
    m_tray->setGeometry((w - std::min(tray.width(), w - 184)) / 2, 10, std::min(tray.width(), w - 184),
                        tray.height());
    m_overlay->setCaptionTop(10 + DS::Shell::trayHeight + 8);
    m_well->move(14, h - 14 - m_well->height());
    m_editor->setWellFrame(QRectF(m_well->x() + 4, m_well->y() + (m_well->height() - DS::Well::diameter) / 2,
                                  DS::Well::diameter, DS::Well::diameter));
    m_pill->setGeometry(w / 2 - 240, h - 14 - m_pill->height(), 480, m_pill->height());
    m_seal->move(w - 14 - m_seal->width(), h - 14 - m_seal->height());
    m_corner->move(w - 14 - m_corner->width(),
                   10 + (static_cast<int>(DS::Shell::trayHeight) - m_corner->height()) / 2);
    if (m_noteOverlay)
        m_noteOverlay->setGeometry(m_board->geometry());
    if (m_pictureChoice) {
        m_pictureChoice->setGeometry(rect());
        m_pictureChoice->setBehind(boardPicture());
    }
    if (m_photoPicker)
        placeSheet(m_photoPicker);
    if (m_carouselPicker)
        placeSheet(m_carouselPicker);
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

void BoardEditorView::refresh()
{
    if (m_leaving)
        return;
    const Board board = m_editor->projected();
    m_board->setBoard(board);
    m_board->setPresence(m_model.presence());
    m_board->setDecoration(m_editor->decoration());
    m_board->setCoupleId(m_editor->coupleId());
    m_well->setPresent(m_editor->isDraggingItem());
    m_well->setNear(m_editor->isTrashHot());
    // A note on its way back from writing counts as staged, and a send
    // asked for meanwhile shows as waiting.
    const EditorModel &draft = m_model.editor();
    m_seal->setCount(
        static_cast<int>(std::max<qsizetype>(qsizetype(draft.draftOps().size()), draft.keepingCount())));
    m_seal->setQueued(m_model.lastSendQueued() || m_model.sendWaitsForKeeping());
    // While a note is written the rest of the editor steps back.
    const bool writing = m_editor->isWriting();
    followWriting(writing);
    followNoteOverlay(board);
    m_popover->follow(QRectF(m_board->geometry()));
    followPictureChoice();
    followCarouselPick();
    if (m_editor->isPhotoPickerPresented() && !m_photoPicker)
        openPhotoPicker();
    followPen();
    const bool drawing = m_editor->tool().has_value();
    placeDrawing();
    m_drawing->setBoard(board);
    m_drawing->setVisible(drawing);
    // The pen case stands in the tray's place while a tool is in hand; the
    // two swap places, each blurring and shrinking as it goes.
    m_motion.animate(m_swap, drawing ? 1 : 0, traySwap);
    applyChromeLook();
    // A note being written lies over everything on the board, ink in hand
    // included; the tray's overlay over all.
    stackOnTop({drawing ? m_drawing : nullptr,
                m_noteOverlay && !m_noteOverlay->isClosing() ? m_noteOverlay : nullptr, m_overlay});
    // The board takes the keyboard back from the editor's own parts, never
    // from a card laid over the editor (a name being typed on it).
    const QWidget *current = window()->focusWidget();
    const bool typingElsewhere = current && current != m_board && !isAncestorOf(current);
    if (!writing && !typingElsewhere && !m_board->hasFocus() && isVisible() &&
        (!m_noteOverlay || m_noteOverlay->isClosing()))
        m_board->setFocus();
    m_pill->update();
}

void BoardEditorView::stackOnTop(std::initializer_list<QWidget *> pieces)
{
    std::vector<QWidget *> wanted;
    for (QWidget *piece : pieces)
        if (piece)
            wanted.push_back(piece);
    // Raising a widget paints again everything under the whole of it, and
    // the overlays are the size of the window: a board changing a few times
    // a second (a flood of the other person's moves) would have the whole
    // window painted at each change. They are raised only when out of place.
    QList<QWidget *> stacked = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    stacked.removeIf([](const QWidget *piece) { return piece->isHidden(); });
    if (stacked.size() >= qsizetype(wanted.size()) &&
        std::equal(wanted.rbegin(), wanted.rend(), stacked.rbegin()))
        return;
    for (QWidget *piece : wanted)
        piece->raise();
}

void BoardEditorView::setReduceMotion(bool reduce)
{
    if (m_reduceMotion == reduce)
        return;
    m_reduceMotion = reduce;
    // The chrome's springs and fades land at once; one under way lands now.
    m_driver->setReducesMotion(reduce);
    applyEnvironment();
}

void BoardEditorView::applyEnvironment()
{
    BoardEnvironment environment = m_board->environment();
    environment.images = &m_model.media().images();
    environment.isSeen = m_sight->isSeen();
    environment.ambientEnabled = m_sight->ambientEnabled();
    environment.reduceMotion = m_reduceMotion;
    m_board->setEnvironment(environment);
}

void BoardEditorView::followWriting(bool writing)
{
    // The chrome takes no clicks while a note is written.
    for (QWidget *piece : {static_cast<QWidget *>(m_tray), static_cast<QWidget *>(m_pill),
                           static_cast<QWidget *>(m_seal), static_cast<QWidget *>(m_corner)})
        piece->setEnabled(!writing);
    m_motion.animate(m_saturation, writing ? BoardEditor::unsaturatedWhileWriting : 1.0, DS::Motion::zoom);
    m_motion.animate(m_dim, writing ? 0.55 : 1.0, DS::Motion::zoom);
}

void BoardEditorView::setOpacity(QWidget *piece, double opacity)
{
    if (opacity > 0.998) {
        if (piece->graphicsEffect())
            piece->setGraphicsEffect(nullptr); // deletes it
        return;
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(piece->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect;
        piece->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

void BoardEditorView::applyChromeLook()
{
    // Effects cost an offscreen picture per paint: they are there only while
    // the look differs from plain. The board greys itself, only where it
    // paints.
    const double saturation = boardSaturation();
    const bool plain = std::abs(saturation - 1) < 0.002 && m_saturation.target() == 1;
    m_board->setSaturation(plain ? 1 : saturation);
    const double dim =
        m_dim.target() == 1 && chromeOpacity() > 0.998 ? 1 : std::clamp(chromeOpacity(), 0.0, 1.0);
    for (QWidget *piece : {static_cast<QWidget *>(m_pill), static_cast<QWidget *>(m_seal),
                           static_cast<QWidget *>(m_corner), static_cast<QWidget *>(m_well)})
        setOpacity(piece, dim);
    // The outgoing one of tray and pen case blurs, shrinks and fades while the
    // incoming one comes in the same way backwards; only the one the pen asks
    // for takes input.
    const double swap = std::clamp(penCaseShown(), 0.0, 1.0);
    const bool penCase = m_swap.target() == 1;
    const bool settled = std::abs(swap - m_swap.target()) < 0.002;
    m_tray->setVisible(!penCase || !settled);
    m_penCase->setVisible(penCase || !settled);
    m_tray->setAttribute(Qt::WA_TransparentForMouseEvents, penCase);
    m_penCase->setAttribute(Qt::WA_TransparentForMouseEvents, !penCase);
    setSwapLook(m_tray, settled ? (penCase ? 1 : 0) : swap, dim);
    setSwapLook(m_penCase, settled ? (penCase ? 0 : 1) : 1 - swap, 1);
}

void BoardEditorView::setSwapLook(QWidget *piece, double gone, double opacity)
{
    // In place and undimmed, the piece draws straight to the window.
    if (gone < 0.0005 && opacity > 0.998) {
        if (piece->graphicsEffect())
            piece->setGraphicsEffect(nullptr); // deletes it
        return;
    }
    auto *effect = qobject_cast<TraySwapEffect *>(piece->graphicsEffect());
    if (!effect) {
        effect = new TraySwapEffect;
        piece->setGraphicsEffect(effect);
    }
    effect->setLook(gone, opacity);
}

void BoardEditorView::wirePen()
{
    m_pen = new PenHands(this);
    m_drawing = new DrawingLayer(m_pen, SystemClock::shared(), this);
    m_drawing->hide();
    m_drawing->setOnLine([this](const std::vector<QPointF> &line) { m_editor->draw(line); });
    // A copy: the set handed over is the pen's own, which rubbing clears.
    m_drawing->setOnRub([this](QSet<InkRef> refs) { m_editor->rub(refs); });
    m_penCase = new PenCase(
        m_pen, [this] { m_editor->putDownMarker(); },
        [this](std::optional<QString> label) { m_editor->hands().setLabel(std::move(label)); }, this);
    m_penCase->hide();
    // The editor keeps the pen's state (its rules and its tests read it
    // there); the pen case and the drawing layer change it through the pen.
    connect(m_pen, &PenHands::toolChanged, this, [this] {
        if (m_following)
            return;
        if (!m_pen->tool())
            m_editor->putDownMarker();
        else
            m_editor->setTool(*m_pen->tool() == PenTool::marker ? BoardEditor::Tool::marker
                                                                : BoardEditor::Tool::eraser);
    });
    connect(m_pen, &PenHands::inkChanged, this, [this] {
        if (!m_following)
            m_editor->setInk(m_pen->ink());
    });
    connect(m_pen, &PenHands::nibChanged, this, [this] {
        if (!m_following)
            m_editor->setNib(m_pen->nib());
    });
    connect(m_pen, &PenHands::erasingChanged, this, [this] {
        if (!m_following)
            m_editor->setErasing(m_pen->erasing());
    });
    followPen();
}

void BoardEditorView::placeDrawing()
{
    // Over the board's viewport, whose points the board's transform maps.
    const QWidget *viewport = m_board->viewport();
    m_drawing->setGeometry(QRect(viewport->mapTo(this, QPoint(0, 0)), viewport->size()));
    m_drawing->setTransform(m_board->canvasTransform());
}

void BoardEditorView::followPen()
{
    m_following = true;
    const auto tool = m_editor->tool();
    m_pen->setTool(
        tool ? std::optional<PenTool>(*tool == BoardEditor::Tool::marker ? PenTool::marker : PenTool::eraser)
             : std::nullopt);
    m_pen->setInk(m_editor->ink());
    m_pen->setNib(m_editor->nib());
    m_pen->setErasing(m_editor->erasing());
    m_following = false;
}

void BoardEditorView::followNoteOverlay(const Board &board)
{
    const auto &session = m_editor->editing();
    if (m_noteOverlay && (!session || m_editor->openings() != m_noteOpening)) {
        // Another note opened (Ctrl+Alt+N), the session ended (its flight
        // landed, or its note went away): this one is put up from its page's
        // last word, and goes once that is in.
        NoteEditingOverlay *leaving = std::exchange(m_noteOverlay, nullptr);
        leaving->close(true);
        letGo(leaving);
    }
    if (!session)
        return;
    const BoardItem *note = board.item(session->id);
    if (m_noteOverlay) {
        m_noteOverlay->setGeometry(m_board->geometry());
        if (note)
            m_noteOverlay->setItem(*note);
        m_noteOverlay->setCloseSignal(m_editor->closeSignal(), m_editor->closeSignalCommits());
        return;
    }
    if (!note)
        return;
    std::vector<BoardItem> ink;
    for (const BoardItem &each : board.items)
        if (const DoodlePayload *doodle = each.payload.doodle(); doodle && doodle->on == session->id)
            ink.push_back(each);
    const NoteEditSession opened = *session;
    m_noteOpening = m_editor->openings();
    QPointer<BoardEditorView> self(this);
    NoteEditingOverlay::Handlers handlers;
    // Everything the page says is about the note it was opened for, however
    // late it comes and whatever note is open by then.
    handlers.onDocChanged = [self, id = opened.id](const PMNode &document) {
        if (self)
            self->m_editor->changeDocument(id, document);
    };
    handlers.onCyclePaper = [this, id = opened.id] { m_editor->cyclePaper(id); };
    handlers.onKeep = [this, id = opened.id](bool kept) { m_model.keep(id, kept); };
    handlers.onClosing = [self, opened](bool commit) {
        if (!self)
            return;
        self->m_editor->beginClosing(opened);
        if (commit)
            self->m_model.editor().setKeeping(opened.id, true);
    };
    handlers.onResolve = [self, opened](bool commit) {
        if (!self)
            return;
        self->m_editor->resolveEdit(opened, commit);
        self->m_model.editor().setKeeping(opened.id, false);
    };
    // The note is back on the board, with what is known of it; its page's
    // last word may still come.
    const quint64 serial = ++m_overlaySerial;
    handlers.onLanded = [self, id = opened.id, serial] {
        if (!self)
            return;
        if (const QPointer<NoteEditingOverlay> landed = self->m_overlays.value(serial))
            landed->hide(); // the board draws the note from here
        if (self->m_editor->editing() && self->m_editor->editing()->id == id)
            self->m_editor->finishEdit();
        // The next note's page loads once this one is done with.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->prepareComposer();
        });
    };
    // Reaches the window even when the overlay is gone.
    handlers.onFinished = [self, serial] {
        if (self)
            self->forgetOverlay(serial);
    };
    handlers.takeComposer = [self]() -> NoteComposerView * {
        if (!self)
            return nullptr;
        self->dropDeadSpare(); // the note makes its own then
        return std::exchange(self->m_spareComposer, nullptr).data();
    };
    // The overlay lies exactly over the board: its coordinates are the board's.
    handlers.boardUnder = [self](QRect area) {
        return self ? self->m_board->grab(area).toImage() : QImage();
    };
    // The note flies on the window's clock, as everything else in it does.
    m_noteOverlay = new NoteEditingOverlay(opened, *note, std::move(ink), m_composer, std::move(handlers),
                                           *m_sleeper, m_editor->closeSignal(), this, m_driver.get());
    m_overlays.insert(serial, m_noteOverlay);
    m_noteOverlay->setGeometry(m_board->geometry());
    m_noteOverlay->show();
    m_noteOverlay->raise();
    m_noteOverlay->setFocus();
    // A page for the note after this one, warm by the time it is asked for.
    after(NoteEditingOverlay::launchDelay + NoteEditingOverlay::composerDelay + 0.3, [self] {
        if (self)
            self->prepareComposer();
    });
}

void BoardEditorView::letGo(NoteEditingOverlay *overlay)
{
    // Below the note open now, taking no clicks, until its flight lands.
    overlay->stackUnder(m_noteOverlay ? static_cast<QWidget *>(m_noteOverlay) : m_overlay);
}

void BoardEditorView::settleNotes()
{
    // A copy: settling one may forget it.
    const QList<QPointer<NoteEditingOverlay>> overlays = m_overlays.values();
    for (const QPointer<NoteEditingOverlay> &overlay : overlays)
        if (overlay)
            overlay->settle();
}

void BoardEditorView::forgetOverlay(quint64 serial)
{
    if (m_leaving)
        return; // the overlays go with this view
    QPointer<NoteEditingOverlay> overlay = m_overlays.take(serial);
    if (!overlay)
        return;
    if (overlay == m_noteOverlay)
        m_noteOverlay = nullptr;
    overlay->hide();
#ifdef __GLIBC__
    // A page's going frees tens of megabytes the allocator would otherwise
    // keep for the app's whole life; it goes back to the system once the
    // page is gone: after the overlay's destruction (its page and all it
    // holds go with it) has run to its end.
    connect(overlay, &QObject::destroyed, qApp,
            [] { QMetaObject::invokeMethod(qApp, [] { malloc_trim(0); }, Qt::QueuedConnection); });
#endif
    overlay->deleteLater();
}

void BoardEditorView::prepareComposer()
{
    dropDeadSpare();
    if (m_spareComposer || !isVisible())
        return;
    // A note opening now makes its page once its flight has launched: one
    // made here would hold the window up before the flight's first step.
    if (m_editor->editing() && (!m_noteOverlay || !m_noteOverlay->composer()))
        return;
    // Outside the board window where pages have windows of their own: a
    // page among its widgets, even hidden, would have it compose through
    // OpenGL.
    m_spareComposer = NotePageHost::newPage(this);
    m_spareComposer->hide();
}

NoteComposerView *BoardEditorView::pageAhead() const
{
    return m_spareComposer;
}

void BoardEditorView::dropDeadSpare()
{
    if (!m_spareComposer || !m_spareComposer->isGone())
        return;
    // Its process ended with another page's (pages share processes).
    if (NotePageHost *host = NotePageHost::of(m_spareComposer))
        host->deleteLater();
    else
        m_spareComposer->deleteLater();
    m_spareComposer = nullptr;
}

void BoardEditorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // After the window has drawn, not in its way.
    QTimer::singleShot(0, this, &BoardEditorView::prepareComposer);
}

void BoardEditorView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Closing the window keeps the note being written, as it stands on the
    // page; a window put away (minimised) leaves it open.
    if (event->spontaneous())
        return;
    if (m_editor->editing())
        m_editor->requestCloseEditor(true);
    // The page kept for the next note is only worth its memory while the
    // window is open; the next showing loads another.
    // Not in the middle of this event: the page may be loading.
    if (NoteComposerView *spare = std::exchange(m_spareComposer, nullptr))
        spare->deleteLater();
}

void BoardEditorView::followCarouselPick()
{
    const auto &pick = m_editor->carouselPick();
    if (!pick || m_carouselPicker)
        return;
    const CarouselPick asked = *pick;
    QPointer<BoardEditorView> self(this);
    m_carouselPicker = new CarouselPicker(
        m_model.media().carouselAssetIds(asked),
        [self, asked](std::vector<PickedPhoto> picked, int pickerLeftOut) {
            if (!self)
                return;
            // The picker hands back from its own call: it goes once that returns.
            self->m_carouselPicker->hide();
            self->m_carouselPicker->deleteLater();
            self->m_carouselPicker = nullptr;
            self->m_editor->setCarouselPick(std::nullopt);
            QPointer<AppModel> model(&self->m_model);
            auto task = spawn([self, model, asked, pickerLeftOut,
                               picked = std::move(picked)](CancellationToken) mutable -> QCoro::Task<> {
                if (!model)
                    co_return;
                const AppMedia::CarouselChoice choice =
                    co_await model->media().chooseCarouselPhotos(std::move(picked), asked);
                if (!self)
                    co_return;
                if (choice.item)
                    self->m_editor->settle(*choice.item);
                if (const int leftOut = pickerLeftOut + choice.leftOut; leftOut > 0)
                    self->m_editor->sayCarouselFull(leftOut);
            });
            Q_UNUSED(task);
        },
        this);
    placeSheet(m_carouselPicker);
    m_carouselPicker->show();
    m_carouselPicker->raise();
}

void BoardEditorView::followPictureChoice()
{
    const auto &picture = m_editor->pendingPicture();
    if (m_pictureChoice && (!picture || picture->id != m_pictureFor)) {
        // Its own handler may be what ended the choice: let it return first.
        m_pictureChoice->hide();
        m_pictureChoice->deleteLater();
        m_pictureChoice = nullptr;
    }
    if (!picture || m_pictureChoice)
        return;
    m_pictureFor = picture->id;
    m_pictureChoice =
        new PictureChoice(*picture,
                          PictureChoice::Handlers{[this] { m_editor->choosePrint(); },
                                                  [this](const StickerCutter::Sticker &sticker) {
                                                      m_editor->chooseSticker(sticker);
                                                  },
                                                  [this] { m_editor->cancelPicture(); }},
                          &m_model.media().images(), this, PictureChoice::defaultCutter(),
                          PictureChoice::jpegPreview, m_sleeper);
    m_pictureChoice->setGeometry(rect());
    m_pictureChoice->setBehind(boardPicture());
    m_pictureChoice->show();
    m_pictureChoice->raise();
    m_pictureChoice->setFocus();
}

QImage BoardEditorView::boardPicture() const
{
    const qreal scale = devicePixelRatioF();
    QImage picture((QSizeF(size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.drawPixmap(m_board->geometry().topLeft(), m_board->grab());
    return picture;
}

void BoardEditorView::openPhotoPicker()
{
    // A sheet over the window, 720 × 480 where it fits; it answers once and
    // goes when it has answered.
    QPointer<BoardEditorView> self(this);
    m_photoPicker = new PhotoPicker(
        [self](std::optional<QByteArray> data) {
            if (!self || !self->m_photoPicker)
                return;
            self->m_photoPicker->hide();
            self->m_photoPicker->deleteLater();
            self->m_photoPicker = nullptr;
            self->m_editor->photoPicked(data);
        },
        this);
    placeSheet(m_photoPicker);
    m_photoPicker->show();
    m_photoPicker->raise();
}

void BoardEditorView::placeSheet(QWidget *sheet) const
{
    const QSize size(std::min(720, width() - 40), std::min(480, height() - 40));
    sheet->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

bool BoardEditorView::keyPress(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste)) {
        if (const QMimeData *mime = QApplication::clipboard()->mimeData())
            ProvidedItems::image(*mime, this, [this](std::optional<QByteArray> bytes) {
                if (bytes)
                    m_editor->paste(*bytes);
            });
        return true;
    }
    return m_editor->handle(EditorKey{event->key(), event->text(), event->modifiers()});
}

bool BoardEditorView::eventFilter(QObject *watched, QEvent *event)
{
    // A field typed into on the board gets its keys first; only Escape, which
    // closes it, still reaches the board.
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        m_board->hasTextFocus() && static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape)
        return QWidget::eventFilter(watched, event);
    // While a note is open every key is the note's: one that reaches the
    // board (the keyboard moving back to it a moment) goes on to the note,
    // never to the board's own keys or the window's shortcuts.
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress ||
         event->type() == QEvent::KeyRelease) &&
        (watched == m_board || watched == m_board->viewport()) && m_noteOverlay &&
        !m_noteOverlay->isClosing())
        return QCoreApplication::sendEvent(m_noteOverlay, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // The board takes the keys it handles before any menu shortcut does
        // (undo stays with the board while it has focus).
        auto *key = static_cast<QKeyEvent *>(event);
        const bool command = key->modifiers().testFlag(Qt::ControlModifier);
        if ((command && key->key() == Qt::Key_Z) || key->key() == Qt::Key_Escape ||
            key->matches(QKeySequence::Paste)) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress:
        if (watched == m_board && keyPress(static_cast<QKeyEvent *>(event)))
            return true;
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        const bool refused = m_editor->isWriting() || m_editor->pendingPicture();
        if (!refused && (drag->mimeData()->hasImage() || drag->mimeData()->hasUrls()))
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (m_editor->isWriting() || m_editor->pendingPicture() || !drop->mimeData()) {
            drop->ignore();
            return true;
        }
        // The bytes arrive after the event has returned (a file is read off
        // the GUI thread); the drop's place is kept for them.
        const QPointF at = drop->position();
        ProvidedItems::image(*drop->mimeData(), this, [this, at](std::optional<QByteArray> bytes) {
            if (bytes)
                m_editor->drop(*bytes, at);
        });
        drop->acceptProposedAction();
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillet
