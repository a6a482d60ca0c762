#include "board_editor_view.h"

#include "countdown_popover.h"
#include "drawing_surface.h"

#include "app/model/app_model.h"
#include "core/support/task_handle.h"
#include "design/fonts.h"
#include "design/glass_surface.h"
#include "design/gui_color.h"
#include "design/paper.h"
#include "design/tokens.h"
#include "design/tray_icon_view.h"
#include "note_writer.h"
#include "presence_pill.h"
#include "send_seal.h"
#include "trash_well.h"
#include "wallpaper_switch.h"
#include "widget_tray.h"
#include "widgets/board/board_view.h"
#include "widgets/items/note_ink_picture_faces.h"
#include "widgets/support/board_image_store.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace quillet {

namespace {

// The first picture a clipboard or a drop carries, as bytes.
std::optional<QByteArray> pictureBytes(const QMimeData *mime)
{
    if (!mime)
        return std::nullopt;
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        QFile file(url.toLocalFile());
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
        return std::nullopt;
    }
    if (mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (image.save(&buffer, "PNG"))
            return bytes;
    }
    return std::nullopt;
}

WidgetIcon iconFor(TrayPayload::Kind kind)
{
    using Kind = TrayPayload::Kind;
    switch (kind) {
    case Kind::record:
        return WidgetIcon::music;
    case Kind::note:
        return WidgetIcon::note;
    case Kind::photo:
        return WidgetIcon::photo;
    case Kind::carousel:
        return WidgetIcon::carousel;
    case Kind::countdown:
        return WidgetIcon::countdown;
    case Kind::timezones:
        return WidgetIcon::timezones;
    case Kind::calendar:
        return WidgetIcon::calendar;
    case Kind::pomodoro:
        return WidgetIcon::pomodoro;
    }
    return WidgetIcon::note;
}

} // namespace

// The caption under the tray and the ghost of a carried item, drawn over the
// whole window; clicks pass through.
class BoardEditorView::Overlay final : public QWidget {
public:
    Overlay(BoardEditor &editor, QWidget *parent) : QWidget(parent), m_editor(editor)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

    double captionTop = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (const auto &label = m_editor.hands().label(); label && !label->isEmpty()) {
            const QFont font = DS::display(13, QFont::Bold);
            painter.setFont(font);
            const double w = QFontMetricsF(font).horizontalAdvance(*label) + 28;
            const QRectF capsule((width() - w) / 2, captionTop, w, 26);
            GlassSurface::paint(painter, GlassSurface::capsule(capsule), GlassRole::regular());
            painter.setPen(toQColor(DS::Glass::ink));
            painter.drawText(capsule, Qt::AlignCenter, *label);
        }
        if (const auto &ghost = m_editor.hands().ghost()) {
            // Grows to board size over the board, a little smaller and fainter
            // off it, and back to icon size on the way home.
            const double fit =
                m_editor.boardFrame().isEmpty()
                    ? 0.5
                    : std::min(m_editor.boardFrame().width() / 1600, m_editor.boardFrame().height() / 1000);
            const QSizeF board = BoardEditor::spotSize(ghost->payload.kind) * fit;
            QSizeF size = ghost->goingHome ? ghost->home.size() : ghost->overBoard ? board : board * 0.85;
            painter.setOpacity(ghost->goingHome || ghost->overBoard ? 1.0 : 0.85);
            QRectF card(ghost->location - QPointF(size.width() / 2, size.height() / 2), size);
            painter.save();
            painter.translate(card.center());
            painter.rotate(ghost->goingHome ? 0 : -3);
            painter.translate(-card.center());
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 40));
            painter.drawRoundedRect(card.translated(0, 8), 8, 8);
            painter.setBrush(QColor(0xfb, 0xf7, 0xef));
            painter.drawRoundedRect(card, 8, 8);
            const double iconSide = std::min({size.width(), size.height(), DS::TrayIcon::box * 1.5});
            TrayIconView(iconFor(ghost->payload.kind))
                .paint(painter, QRectF(card.center() - QPointF(iconSide / 2, iconSide / 2),
                                       QSizeF(iconSide, iconSide)));
            painter.restore();
        }
    }

private:
    BoardEditor &m_editor;
};

// The corner at the top right: the desktop switch and the badge of the two of
// you, on a glass capsule.
class BoardEditorView::Corner final : public QWidget {
public:
    Corner(AppModel &model, TrayHands &hands, QWidget *parent)
        : QWidget(parent), m_model(model), m_hands(hands)
    {
        setFixedSize(12 + 36 + 10 + 28 + 6, 40);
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
            this);
        m_switch->move(12, 8);
        setMouseTracking(true);
    }

    WallpaperSwitch *wallpaperSwitch() const { return m_switch; }
    QRectF badge() const { return QRectF(12 + 36 + 10, 6, 28, 28); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        GlassSurface::paint(painter, GlassSurface::capsule(QRectF(rect()).adjusted(1, 1, -1, -1)),
                            GlassRole::regular());
        // Two overlapping hearts' worth of faces: the badge of the pair.
        const QRectF b = badge();
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(toQColor(DS::threadSoft));
        painter.drawEllipse(QRectF(b.left(), b.top() + 4, 18, 18));
        painter.setBrush(toQColor(DS::thread));
        painter.drawEllipse(QRectF(b.left() + 10, b.top() + 4, 18, 18));
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const bool over = badge().contains(event->position());
        if (over != m_overBadge) {
            m_overBadge = over;
            m_hands.setLabel(over ? std::optional<QString>(QStringLiteral("the two of you")) : std::nullopt);
            setToolTip(over ? QStringLiteral("the two of you — your link, this mac") : QString());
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
    AppModel &m_model;
    TrayHands &m_hands;
    WallpaperSwitch *m_switch = nullptr;
    bool m_overBadge = false;
};

// The print-or-cancel card for a picture waiting to be placed, standing in
// for the composers' picture choice until it lands.
class BoardEditorView::PictureCard final : public QWidget {
public:
    PictureCard(BoardEditor &editor, QWidget *parent) : QWidget(parent), m_editor(editor)
    {
        setFixedSize(300, 300);
        m_print = new QPushButton(QStringLiteral("print"), this);
        m_print->setGeometry(30, 250, 110, 32);
        m_cancel = new QPushButton(QStringLiteral("cancel"), this);
        m_cancel->setGeometry(160, 250, 110, 32);
        QObject::connect(m_print, &QPushButton::clicked, this, [this] { m_editor.choosePrint(); });
        QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { m_editor.cancelPicture(); });
        hide();
    }
    void follow()
    {
        const auto &picture = m_editor.pendingPicture();
        if (!picture) {
            m_id = QUuid();
            hide();
            return;
        }
        if (picture->id != m_id) {
            m_id = picture->id;
            m_preview = QImage::fromData(picture->data);
            show();
            raise();
            update();
        }
    }
    QPushButton &print() const { return *m_print; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF card = QRectF(rect()).adjusted(6, 6, -6, -6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 40));
        painter.drawRoundedRect(card.translated(0, 5), 14, 14);
        painter.setBrush(toQColor(Paper::cream));
        painter.drawRoundedRect(card, 14, 14);
        if (!m_preview.isNull()) {
            const QSizeF fitted = QSizeF(m_preview.size()).scaled(QSizeF(240, 200), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(QPointF((width() - fitted.width()) / 2, 30), fitted), m_preview);
        }
    }

private:
    BoardEditor &m_editor;
    QPushButton *m_print = nullptr;
    QPushButton *m_cancel = nullptr;
    QUuid m_id;
    QImage m_preview;
};

BoardEditorView::BoardEditorView(AppModel &model, std::shared_ptr<Sleeping> sleeper,
                           std::shared_ptr<Haptics> haptics, QWidget *parent)
    : QWidget(parent), m_model(model),
      m_sleeper(sleeper ? std::move(sleeper)
                        : std::shared_ptr<Sleeping>(&SystemSleeper::shared(), [](Sleeping *) {}))
{
    setMinimumSize(minimumWidth, minimumHeight);
    resize(defaultWidth, defaultHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xf6, 0xef, 0xe4));
    setPalette(palette);

    m_editor = std::make_unique<BoardEditor>(model, m_sleeper, std::move(haptics));

    m_board = new BoardView(BoardMode::editor, nullptr, this);
    m_board->setFocusPolicy(Qt::StrongFocus);
    m_board->setAcceptDrops(true);
    m_board->viewport()->setAcceptDrops(true);
    m_board->installEventFilter(this);
    m_board->viewport()->installEventFilter(this);
    m_board->setCallbacks(m_editor->callbacks());
    m_board->setFaceProvider(NoteInkPictureFaces::provider());

    m_tray = new WidgetTray(*m_editor, this);
    m_well = new TrashWell(this);
    QPointer<AppModel> weakModel(&model);
    m_pill = new PresencePill(
        model,
        [weakModel] {
            if (weakModel)
                weakModel->setPresentingBoardPage(true);
        },
        [this](double s, std::function<void()> then) { after(s, std::move(then)); }, this);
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
        [this](double s, std::function<void()> then) { after(s, std::move(then)); }, this);
    m_corner = new Corner(model, m_editor->hands(), this);
    m_drawing = new DrawingSurface(*m_editor, this);
    m_drawing->hide();
    m_writer = new NoteWriter(*m_editor, this);
    m_popover = new CountdownPopover(*m_editor, this);
    m_pictureCard = new PictureCard(*m_editor, this);
    m_overlay = new Overlay(*m_editor, this);

    connect(m_editor.get(), &BoardEditor::changed, this, &BoardEditorView::refresh);
    connect(&model, &AppModel::boardChanged, this, &BoardEditorView::refresh);
    connect(&model, &AppModel::presenceChanged, this, &BoardEditorView::refresh);
    connect(&model, &AppModel::arrivingChanged, this, &BoardEditorView::refresh);
    connect(&model, &AppModel::fallingChanged, this, &BoardEditorView::refresh);
    connect(&model, &AppModel::lastSendQueuedChanged, this, &BoardEditorView::refresh);
    EditorModel &editorModel = model.editor();
    for (auto signal :
         {&EditorModel::draftOpsChanged, &EditorModel::selectionChanged, &EditorModel::sendGenerationChanged})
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

BoardEditorView::~BoardEditorView() = default;

void BoardEditorView::after(double seconds, std::function<void()> then)
{
    QPointer<BoardEditorView> self(this);
    auto sleeper = m_sleeper;
    auto task = spawn([self, sleeper, seconds, then = std::move(then)](CancellationToken) -> QCoro::Task<> {
        try {
            co_await sleeper->sleep(seconds);
        } catch (...) {
        }
        if (self)
            then();
    });
    Q_UNUSED(task);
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
    m_drawing->setGeometry(m_board->geometry());
    const QSize tray = m_tray->sizeHint();
    m_tray->setGeometry((w - std::min(tray.width(), w - 184)) / 2, 10, std::min(tray.width(), w - 184),
                        tray.height());
    m_overlay->captionTop = 10 + DS::Shell::trayHeight + 8;
    m_well->move(14, h - 14 - m_well->height());
    m_editor->setWellFrame(QRectF(m_well->x() + 4, m_well->y() + (m_well->height() - DS::Well::diameter) / 2,
                                  DS::Well::diameter, DS::Well::diameter));
    m_pill->setGeometry(w / 2 - 240, h - 14 - m_pill->height(), 480, m_pill->height());
    m_seal->move(w - 14 - m_seal->width(), h - 14 - m_seal->height());
    m_corner->move(w - 14 - m_corner->width(),
                   10 + (static_cast<int>(DS::Shell::trayHeight) - m_corner->height()) / 2);
    m_writer->move(m_board->geometry().center() - QPoint(m_writer->width() / 2, m_writer->height() / 2));
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

void BoardEditorView::refresh()
{
    const Board board = m_editor->projected();
    m_board->setBoard(board);
    m_board->setPresence(m_model.presence());
    m_board->setDecoration(m_editor->decoration());
    m_board->setCoupleId(m_editor->coupleId());
    m_well->setPresent(m_editor->isDraggingItem());
    m_well->setNear(m_editor->isTrashHot());
    m_seal->setCount(static_cast<int>(m_model.editor().draftOps().size()));
    m_seal->setQueued(m_model.lastSendQueued());
    // While a note is written the rest of the editor steps back.
    const bool writing = m_editor->editing().has_value();
    for (QWidget *piece :
         {static_cast<QWidget *>(m_tray), static_cast<QWidget *>(m_pill), static_cast<QWidget *>(m_seal)})
        piece->setEnabled(!writing);
    m_writer->follow();
    m_popover->follow(QRectF(m_board->geometry()));
    m_pictureCard->follow();
    m_pictureCard->move(m_board->geometry().center() -
                        QPoint(m_pictureCard->width() / 2, m_pictureCard->height() / 2));
    if (m_editor->isPhotoPickerPresented() && !m_picker)
        openPhotoPicker();
    m_drawing->setVisible(m_editor->tool().has_value());
    if (m_drawing->isVisible())
        m_drawing->raise();
    m_overlay->raise();
    if (!writing && !m_board->hasFocus() && isVisible() && !m_writer->isVisible())
        m_board->setFocus();
    m_tray->update();
    m_pill->update();
    m_overlay->update();
}

void BoardEditorView::openPhotoPicker()
{
    // The file dialog stands in for the system photo picker; it reports once.
    m_picker = new QFileDialog(this, QStringLiteral("choose a photo"), QString(),
                               QStringLiteral("Pictures (*.png *.jpg *.jpeg *.gif *.webp *.heic *.bmp)"));
    m_picker->setFileMode(QFileDialog::ExistingFile);
    m_picker->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QFileDialog> picker = m_picker;
    connect(m_picker, &QFileDialog::finished, this, [this, picker](int result) {
        std::optional<QByteArray> data;
        if (result == QDialog::Accepted && picker && !picker->selectedFiles().isEmpty()) {
            QFile file(picker->selectedFiles().first());
            if (file.open(QIODevice::ReadOnly))
                data = file.readAll();
        }
        m_picker = nullptr;
        m_editor->photoPicked(data);
    });
    m_picker->open();
}

bool BoardEditorView::keyPress(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste)) {
        if (const auto bytes = pictureBytes(QApplication::clipboard()->mimeData()))
            m_editor->paste(*bytes);
        return true;
    }
    return m_editor->handle(EditorKey{event->key(), event->text(), event->modifiers()});
}

bool BoardEditorView::eventFilter(QObject *watched, QEvent *event)
{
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
        const bool refused = m_editor->editing() || m_editor->pendingPicture();
        if (!refused && (drag->mimeData()->hasImage() || drag->mimeData()->hasUrls()))
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const auto bytes = pictureBytes(drop->mimeData());
        if (bytes && m_editor->drop(*bytes, drop->position()))
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillet
