/*
 * Turns board gestures, keys, tray drags and writing sessions into staged edits. A handler reads
 * an item from the projected board, changes its copy and stages it with the editor model, whose
 * signals in turn end a session that has lost its note. The rest is view state kept here, such as
 * the tool, the pending picture and the open session, and announced when it changes. Delayed steps
 * compare an id or a label before acting, because the user may have moved on meanwhile. A writing
 * session runs from opening through closing to finished, and its note must be staged before it
 * opens.
 */
#include "board_editor.h"
#include "core/support/run_after.h"

#include "app/media/app_media.h"
#include "app/model/app_model.h"
#include "core/geometry/virtual_canvas.h"
#include "core/logic/board_logic.h"
#include "core/logic/ink_placement.h"
#include "core/model/board_constants.h"
#include "core/model/wire.h"
#include "core/model/wire_enum.h"
#include "core/support/task_handle.h"
#include "design/paper.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QImageReader>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace quillet {

namespace {

// Holds the centre on the canvas, not the whole item, which may hang over the edge: (-20, 300)
// becomes (0, 300).
QPointF clampedToCanvas(QPointF point)
{
    return {std::clamp(point.x(), 0.0, BoardEditor::canvasWidth),
            std::clamp(point.y(), 0.0, BoardEditor::canvasHeight)};
}

Date wholeMilliseconds(Date date)
{
    return Wire::truncatedToMilliseconds(date);
}

// Now plus 30 calendar days at the same local wall-clock time.
Date thirtyDaysOn(Date now)
{
    // QDateTime holds whole milliseconds, so the part below one is set aside and added back at the
    // end. Rounding down rather than towards zero keeps that part positive for dates before 1970
    // too.
    const auto at = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::floor(now.secondsSince1970 * 1000)), QTimeZone::systemTimeZone());
    // Across a clock change this differs by the shifted hour from the fixed 2,592,000 seconds (30
    // × 86,400), which serve only when no valid date comes out.
    const auto later = at.addDays(30);
    if (!later.isValid())
        return now.addingSeconds(2592000);
    const double fraction = now.secondsSince1970 * 1000 - std::floor(now.secondsSince1970 * 1000);
    return Date{(static_cast<double>(later.toMSecsSinceEpoch()) + fraction) / 1000};
}

// Asks the reader what it recognises without decoding the picture, so a damaged file can pass here
// and still fail when it is read in full.
bool isImage(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.canRead() && reader.imageCount() != 0 && !reader.format().isEmpty();
}

} // namespace

BoardEditor::BoardEditor(AppModel &model, std::shared_ptr<Sleeping> sleeper, std::shared_ptr<Haptics> haptics,
                         QObject *parent)
    : QObject(parent), m_model(model), m_sleeper(std::move(sleeper)), m_haptics(std::move(haptics)),
      m_surfaces(model.media().images())
{
    if (!m_haptics)
        m_haptics = std::make_shared<NoHaptics>();
    // Any change of the projected board may remove the note being written.
    connect(&m_model, &AppModel::boardChanged, this, &BoardEditor::dropOrphanedSession);
    connect(&m_model.editor(), &EditorModel::draftOpsChanged, this, &BoardEditor::dropOrphanedSession);
    // The tray's label and ghost are relayed as changes of the editor, which is why code that only
    // sets one of them needs no notify of its own.
    connect(&m_hands, &TrayHands::labelChanged, this, &BoardEditor::changed);
    connect(&m_hands, &TrayHands::ghostChanged, this, &BoardEditor::changed);
}

// Builds the board with the staged drafts laid over it at every call. Edits must start from this
// one: starting from the model's plain board would lose what is staged but not yet sent.
Board BoardEditor::projected() const
{
    return m_model.editor().projected(m_model.board());
}

// Returns a copy, because the found pointer leads into the local board. Changing the result has no
// effect until it is staged.
std::optional<BoardItem> BoardEditor::item(const QUuid &id) const
{
    const Board board = projected();
    if (const BoardItem *found = board.item(id))
        return *found;
    return std::nullopt;
}

PartnerID BoardEditor::author() const
{
    return m_model.mySlot();
}

Date BoardEditor::now() const
{
    return Date::now();
}

QString BoardEditor::coupleId() const
{
    return m_model.token() ? m_model.token()->coupleId() : QStringLiteral("quillet");
}

BoardDecoration BoardEditor::decoration() const
{
    const EditorModel &editor = m_model.editor();
    BoardDecoration decoration;
    decoration.selection = editor.selection();
    decoration.staged = editor.stagedItemIds();
    decoration.arriving = m_model.arriving();
    decoration.sendGeneration = editor.sendGeneration();
    decoration.captionEditing = m_captionEditing;
    // The writing overlay draws this note, so the board leaves it out for as long as the session
    // lasts, its closing included.
    if (m_editing)
        decoration.hidden = {m_editing->id};
    decoration.falling = m_model.falling();
    decoration.landing = m_landing;
    decoration.erasing = m_erasing;
    return decoration;
}

BoardCallbacks BoardEditor::callbacks()
{
    // The callbacks may outlive the editor, so they hold it weakly and do nothing once it is gone.
    QPointer<BoardEditor> self(this);
    auto guarded = [self](auto action) {
        return [self, action](auto &&...args) {
            if (self)
                (self->*action)(std::forward<decltype(args)>(args)...);
        };
    };
    BoardCallbacks callbacks;
    callbacks.onSelect = guarded(&BoardEditor::select);
    callbacks.onDragBegan = guarded(&BoardEditor::dragBegan);
    callbacks.onDragChanged = guarded(&BoardEditor::dragChanged);
    callbacks.onDragEnded = guarded(&BoardEditor::dragEnded);
    callbacks.onRotateEnded = [self](QUuid id, double degrees) {
        if (self)
            self->rotate(id, degrees, true);
    };
    callbacks.onScaleEnded = guarded(&BoardEditor::rescale);
    callbacks.onKeep = [self](QUuid id, bool keepUp) {
        if (self)
            self->m_model.keep(id, keepUp);
    };
    callbacks.onActivate = guarded(&BoardEditor::activate);
    callbacks.onReplaceMedia = guarded(&BoardEditor::replaceMedia);
    callbacks.onDelete = guarded(&BoardEditor::remove);
    callbacks.onCaptionBegin = guarded(&BoardEditor::beginCaption);
    callbacks.onCaptionCommit = [self](QUuid id, QString text) {
        if (!self)
            return;
        // Committed first, then closed, and closed only if this caption is still the open one: a
        // late commit from one photo must not shut the caption just begun on another.
        self->commitCaption(id, text);
        if (self->m_captionEditing == id) {
            self->m_captionEditing.reset();
            self->notify();
        }
    };
    // The item faces' own buttons: my window's location, its privacy pane,
    // and linking the calendar (the model reports its own failures).
    callbacks.onLocationConnect = [self] {
        if (self)
            self->m_model.openMyWindow();
    };
    callbacks.onLocationOpenPrivacy = [self] {
        if (self)
            self->m_model.openLocationPrivacySettings();
    };
    callbacks.onCalendarConnect = [self] {
        if (!self)
            return;
        // The job holds the model weakly and not the editor, so it does not depend on the board
        // view staying open.
        auto task = spawn([model = QPointer<AppModel>(&self->m_model)](CancellationToken) -> QCoro::Task<> {
            if (model)
                co_await model->connectCalendar();
        });
        Q_UNUSED(task);
    };
    callbacks.onBlockStart = [self](BoardItem card, int minutes) {
        if (self)
            self->m_model.block(AppModel::BlockAction::start(minutes), card);
    };
    callbacks.onBlockJoin = [self](BoardItem card) {
        if (self)
            self->m_model.block(AppModel::BlockAction::join(), card);
    };
    callbacks.onBlockCoolDown = [self](BoardItem card) {
        if (self)
            self->m_model.block(AppModel::BlockAction::coolDown(), card);
    };
    callbacks.onBlockDone = [self](BoardItem card) {
        if (self)
            self->m_model.block(AppModel::BlockAction::done(), card);
    };
    callbacks.onBlockRang = [self](BoardItem card) {
        if (self)
            self->m_model.blockRang(card);
    };
    callbacks.onWipeInk = guarded(&BoardEditor::wipeInk);
    callbacks.onCarouselChoose = [self](QUuid id) {
        if (self)
            self->setCarouselPick(CarouselPick::edit(id));
    };
    return callbacks;
}

// The callers' functions capture a bare this, so they count on the wait being bound to this
// object, which is passed along for that purpose.
void BoardEditor::after(double seconds, std::function<void()> then)
{
    runAfter(this, m_sleeper, seconds, std::move(then));
}

// ---- view state ----

void BoardEditor::setBoardFrame(const QRectF &frame)
{
    // The plain setters below stay silent when nothing changes, so a view that reports the same
    // value on every layout pass does not set off a redraw each time.
    if (m_boardFrame == frame)
        return;
    m_boardFrame = frame;
    notify();
}

void BoardEditor::setWellFrame(const QRectF &frame)
{
    if (m_wellFrame == frame)
        return;
    m_wellFrame = frame;
    notify();
}

void BoardEditor::setCarouselPick(std::optional<CarouselPick> pick)
{
    if (m_carouselPick == pick)
        return;
    m_carouselPick = pick;
    notify();
}

void BoardEditor::setTool(std::optional<Tool> tool)
{
    if (m_tool == tool)
        return;
    m_tool = tool;
    notify();
}

void BoardEditor::setInk(const QString &ink)
{
    if (m_ink == ink)
        return;
    m_ink = ink;
    notify();
}

void BoardEditor::setNib(double nib)
{
    if (m_nib == nib)
        return;
    m_nib = nib;
    notify();
}

void BoardEditor::setErasing(QSet<InkRef> refs)
{
    if (m_erasing == refs)
        return;
    m_erasing = std::move(refs);
    notify();
}

void BoardEditor::setPendingPicture(std::optional<PendingPicture> picture)
{
    // The bond is taken when a picture first becomes pending, not when one replaces another or is
    // cleared. The check therefore outlives the picture, and choosePrint and chooseSticker can ask
    // it after clearing.
    if (picture && !m_pendingPicture)
        m_pendingPictureHolds = [bond = m_model.bond()] { return bond.holds(); };
    m_pendingPicture = std::move(picture);
    notify();
}

// ---- board gestures ----

void BoardEditor::select(std::optional<QUuid> id)
{
    m_model.editor().setSelection(id);
    // Selecting the captioned photo itself keeps its caption open; any other item, or none, closes
    // it.
    if (m_captionEditing && (!id || *id != *m_captionEditing))
        m_captionEditing.reset();
    // A click elsewhere on the board dismisses the date popover.
    if (m_datePopover && (!id || *id != *m_datePopover))
        m_datePopover.reset();
    notify();
}

void BoardEditor::dragBegan(const QUuid &id)
{
    const auto found = item(id);
    if (!found)
        return;
    EditorModel &editor = m_model.editor();
    const BoardItem raised = BoardLogic::bumpingZ(*found, projected());
    // Pushed before the raised copy is staged, so undo leads back to the order and place from
    // before the drag. The move at the end stages without a barrier and belongs to the same step.
    editor.pushUndo();
    editor.stageUpsert(raised, false);
    editor.setSelection(id);
    m_isDraggingItem = true;
    notify();
}

// The item's position is not staged while it is dragged; this only tracks whether the well is in
// reach, and notifies when that flips rather than at every pointer move.
void BoardEditor::dragChanged(const QUuid &, QPointF, QPointF pointer)
{
    const bool hot = isNearWell(pointer);
    if (hot == m_isTrashHot)
        return;
    m_isTrashHot = hot;
    notify();
}

void BoardEditor::dragEnded(const QUuid &id, QPointF proposed, QPointF pointer)
{
    const auto found = item(id);
    // An item that vanished during the drag takes the other branch, where move finds nothing and
    // stages nothing.
    if (isNearWell(pointer) && found) {
        m_model.editor().stageDelete(*found, true);
        m_haptics->perform(Haptics::Pattern::generic, Haptics::Time::now);
    } else {
        move(id, proposed);
        m_haptics->perform(Haptics::Pattern::alignment, Haptics::Time::drawCompleted);
    }
    m_isTrashHot = false;
    m_isDraggingItem = false;
    notify();
}

bool BoardEditor::isNearWell(QPointF pointer) const
{
    // An unset frame has its centre at the origin, so without this check a drop near the top left
    // corner would delete the item.
    if (m_wellFrame == QRectF())
        return false;
    const QPointF centre = m_wellFrame.center();
    return std::hypot(pointer.x() - centre.x(), pointer.y() - centre.y()) <= wellReach;
}

void BoardEditor::move(const QUuid &id, QPointF to)
{
    auto found = item(id);
    if (!found)
        return;
    found->center = clampedToCanvas(to);
    m_model.editor().stageUpsert(*found, false);
}

void BoardEditor::rotate(const QUuid &id, double degrees, bool barrier)
{
    auto found = item(id);
    if (!found)
        return;
    found->rotationDegrees = degrees;
    m_model.editor().stageUpsert(*found, barrier);
}

void BoardEditor::rescale(const QUuid &id, double scale)
{
    auto found = item(id);
    if (!found)
        return;
    const ItemKind kind = found->kind();
    if (kind == ItemKind::location || kind == ItemKind::doodle)
        return;
    // A scale out of range is refused rather than clamped, and an unchanged one is dropped so that
    // it adds no undo step.
    if (!std::isfinite(scale) || scale < BoardSpec::minItemScale || scale > BoardSpec::maxItemScale ||
        scale == found->scale)
        return;
    found->scale = scale;
    found->center = clampedToCanvas(found->center);
    m_model.editor().stageUpsert(*found, true);
}

void BoardEditor::activate(const QUuid &id)
{
    const auto found = item(id);
    if (!found)
        return;
    m_model.editor().setSelection(id);
    switch (found->kind()) {
    case ItemKind::note:
        openEditor(*found, false, std::nullopt);
        break;
    case ItemKind::photo:
        m_captionEditing = id;
        break;
    case ItemKind::countdown:
        m_datePopover = id;
        break;
    case ItemKind::doodle:
        // Picking up the marker clears the selection made above, since ink belongs to the board
        // and not to a selected item.
        pickUpMarker();
        break;
    case ItemKind::carousel:
        m_carouselPick = CarouselPick::edit(id);
        break;
    default:
        break;
    }
    notify();
}

void BoardEditor::replaceMedia(const QUuid &id)
{
    const auto found = item(id);
    if (!found)
        return;
    // Remembers where the item lies and opens the picker. The chosen picture then takes the same
    // way as one from the tray, through photoPicked and choose.
    m_photoDropCentre = found->center;
    m_isPhotoPickerPresented = true;
    notify();
}

void BoardEditor::remove(const QUuid &id)
{
    const auto found = item(id);
    if (!found)
        return;
    m_model.editor().stageDelete(*found, true);
    m_haptics->perform(Haptics::Pattern::generic, Haptics::Time::now);
}

void BoardEditor::beginCaption(const QUuid &id)
{
    m_captionEditing = id;
    notify();
}

void BoardEditor::commitCaption(const QUuid &id, const QString &caption)
{
    auto found = item(id);
    if (!found)
        return;
    PhotoPayload *photo = found->payload.photo();
    // Closing a caption without a change ends here, so it leaves no edit behind.
    if (!photo || photo->caption == caption)
        return;
    photo->caption = caption;
    m_model.editor().stageUpsert(*found, true);
}

void BoardEditor::wipeInk(const QUuid &id)
{
    // Collected before anything is staged, so that an item without ink returns before the undo
    // step is pushed. All its doodles then go in one step and come back together.
    std::vector<BoardItem> doodles;
    for (const BoardItem &each : projected().items)
        if (const DoodlePayload *doodle = each.payload.doodle(); doodle && doodle->on == id)
            doodles.push_back(each);
    if (doodles.empty())
        return;
    EditorModel &editor = m_model.editor();
    editor.pushUndo();
    for (const BoardItem &doodle : doodles)
        editor.stageDelete(doodle, false);
    m_haptics->perform(Haptics::Pattern::generic, Haptics::Time::now);
}

bool BoardEditor::paste(const QByteArray &data)
{
    if (isWriting() || m_pendingPicture)
        return false;
    // The picture's shape is not known yet, so the free spot is sought for a print of the default
    // size.
    const QPointF spot = BoardLogic::openSpot(BoardSpec::printSize(std::nullopt), projected(), now());
    choose(data, spot);
    return true;
}

bool BoardEditor::drop(const QByteArray &data, QPointF inBoardView)
{
    if (isWriting() || m_pendingPicture)
        return false;
    const CanvasTransform fit = VirtualCanvas::aspectFit(QRectF(QPointF(0, 0), m_boardFrame.size()));
    // The point is relative to the board view, not the window. With a scale of 0.5 and an offset
    // of (0, 40), the point (300, 240) lands on (600, 400); a drop on the margin beside the canvas
    // is moved to its nearest edge.
    const QPointF point = fit.scale() > 0 ? (inBoardView - fit.offset()) / fit.scale() : QPointF(0, 0);
    choose(data, clampedToCanvas(point));
    return true;
}

// ---- keys ----

bool BoardEditor::handle(const EditorKey &key)
{
    const bool command = key.modifiers.testFlag(Qt::ControlModifier);
    const bool shift = key.modifiers.testFlag(Qt::ShiftModifier);
    const bool isZ = key.key == Qt::Key_Z || key.text.toLower() == QStringLiteral("z");
    EditorModel &editor = m_model.editor();

    if (m_pendingPicture) {
        if (key.key == Qt::Key_Escape)
            setPendingPicture(std::nullopt);
        // While a picture waits for its choice, every key is swallowed, so nothing beneath it can
        // be deleted or moved.
        return true;
    }
    if (m_tool) {
        if (key.key == Qt::Key_Escape) {
            putDownMarker();
            return true;
        }
        // With the marker in hand undo and redo go on to the code below; other keys are passed
        // over.
        if (!command || !isZ)
            return false;
    }
    if (key.key == Qt::Key_Escape) {
        // Escape takes back one thing at a time, the most passing first: a carried tray item, an
        // open caption, the writing session, and last the selection.
        if (m_hands.ghost())
            goHome();
        else if (m_captionEditing) {
            m_captionEditing.reset();
            notify();
        } else if (isWriting())
            requestCloseEditor(false);
        else
            editor.setSelection(std::nullopt);
        return true;
    }
    if (isWriting())
        return false;
    if (key.key == Qt::Key_Backspace || key.key == Qt::Key_Delete) {
        const auto selected = editor.selection() ? item(*editor.selection()) : std::nullopt;
        if (!selected)
            return false;
        editor.stageDelete(*selected, true);
        return true;
    }
    if (command && isZ) {
        if (shift)
            editor.redo();
        else
            editor.undo();
        return true;
    }
    // Canvas units, so a nudge covers the same distance on the board at any window size; y grows
    // downwards.
    const double d = shift ? 16 : 4;
    QPointF offset;
    switch (key.key) {
    case Qt::Key_Left:
        offset = {-d, 0};
        break;
    case Qt::Key_Right:
        offset = {d, 0};
        break;
    case Qt::Key_Up:
        offset = {0, -d};
        break;
    case Qt::Key_Down:
        offset = {0, d};
        break;
    default:
        return false;
    }
    auto selected = editor.selection() ? item(*editor.selection()) : std::nullopt;
    if (!selected)
        return false;
    selected->center = clampedToCanvas(selected->center + offset);
    editor.stageUpsert(*selected, true);
    return true;
}

// ---- marker ----

void BoardEditor::pickUpMarker()
{
    if (isWriting() || m_pendingPicture)
        return;
    m_model.editor().setSelection(std::nullopt);
    m_captionEditing.reset();
    m_datePopover.reset();
    m_tool = Tool::marker;
    m_haptics->perform(Haptics::Pattern::generic, Haptics::Time::now);
    m_hands.setLabel(markerHint);
    notify();
    after(markerHintSeconds, [this] {
        // Clears the label only if it still shows the hint, since another message may have
        // replaced it meanwhile.
        if (m_hands.label() == markerHint)
            m_hands.setLabel(std::nullopt);
    });
}

void BoardEditor::putDownMarker()
{
    // Returning early without a tool lets choose call this freely, with no tap felt and no label
    // wiped when there was no marker.
    if (!m_tool)
        return;
    m_tool.reset();
    m_erasing.clear();
    m_hands.setLabel(std::nullopt);
    m_haptics->perform(Haptics::Pattern::generic, Haptics::Time::now);
    notify();
}

void BoardEditor::draw(const std::vector<QPointF> &stroke)
{
    const Board board = projected();
    // A sticker takes ink only on its cut-out; one whose picture is not
    // loaded yet takes it anywhere.
    const auto doodles = InkPlacement::place(
        stroke, m_ink, m_nib, board, author(), now(),
        [this](const BoardItem &item, QPointF local) { return m_surfaces.isOn(item, local); });
    if (doodles.empty())
        return;
    qsizetype added = 0;
    // A stroke can extend doodles that are already on the board, and those keep their id and take
    // no new place. With one place left, one new doodle and two extended ones fit; two new ones do
    // not.
    for (const BoardItem &doodle : doodles)
        if (!board.item(doodle.id))
            ++added;
    if (static_cast<qsizetype>(board.items.size()) + added > BoardSpec::maxLiveItems) {
        m_hands.setLabel(boardFull);
        m_haptics->perform(Haptics::Pattern::generic, Haptics::Time::now);
        // Refused as a whole: nothing has been staged yet, so no part of the stroke stays behind.
        return;
    }
    EditorModel &editor = m_model.editor();
    editor.pushUndo();
    for (const BoardItem &doodle : doodles)
        editor.stageUpsert(doodle, false);
}

void BoardEditor::rub(const QSet<InkRef> &refs)
{
    // The preview of what would go is cleared even when the rub touched nothing.
    setErasing({});
    if (refs.isEmpty())
        return;
    const InkEraser::Erased erased = InkEraser::erasing(refs, projected(), now());
    EditorModel &editor = m_model.editor();
    editor.pushUndo();
    // Doodles with strokes left are staged in their reduced form and those left empty are deleted,
    // all after a single undo step, so one undo brings back the whole rub.
    for (const BoardItem &kept : erased.kept)
        editor.stageUpsert(kept, false);
    for (const BoardItem &emptied : erased.emptied)
        editor.stageDelete(emptied, false);
    m_haptics->perform(Haptics::Pattern::generic, Haptics::Time::now);
}

// ---- tray ----

QSizeF BoardEditor::spotSize(TrayPayload::Kind kind)
{
    using Kind = TrayPayload::Kind;
    switch (kind) {
    case Kind::record:
        return {220, 220};
    case Kind::note:
        return {280, 280};
    case Kind::photo:
    case Kind::carousel:
        return BoardSpec::printSize(std::nullopt);
    case Kind::countdown:
        return {300, 88};
    case Kind::timezones:
        return {380, 180};
    case Kind::calendar:
        return {236, 216};
    case Kind::pomodoro:
        return {236, 150};
    }
    return {280, 280};
}

std::optional<PartnerID> BoardEditor::missingRecord() const
{
    const Board board = projected();
    // One's own record comes first, then the partner's; nothing is returned once both are on the
    // board.
    for (PartnerID slot : {m_model.mySlot(), m_model.partner()})
        if (!board.nowPlayingSlot(slot))
            return slot;
    return std::nullopt;
}

std::optional<QPointF> BoardEditor::virtualPoint(QPointF window) const
{
    if (m_boardFrame == QRectF() || !m_boardFrame.contains(window))
        return std::nullopt;
    const CanvasTransform fit = VirtualCanvas::aspectFit(QRectF(QPointF(0, 0), m_boardFrame.size()));
    if (fit.scale() <= 0)
        return std::nullopt;
    // From window to canvas: with the frame at (100, 50), an offset of (0, 40) and a scale of 0.5,
    // the window point (400, 290) becomes (600, 400). The blank margins around the canvas give no
    // point.
    const QPointF v = (window - m_boardFrame.topLeft() - fit.offset()) / fit.scale();
    // Half-open: the right and bottom edges are off the canvas.
    if (v.x() < 0 || v.y() < 0 || v.x() >= canvasWidth || v.y() >= canvasHeight)
        return std::nullopt;
    return v;
}

// The way back from virtualPoint, without its checks: a canvas point always gets a window point,
// also one at the very edge.
QPointF BoardEditor::globalPoint(QPointF canvas) const
{
    const CanvasTransform fit = VirtualCanvas::aspectFit(QRectF(QPointF(0, 0), m_boardFrame.size()));
    return m_boardFrame.topLeft() + fit.offset() + canvas * fit.scale();
}

void BoardEditor::lift(const TrayPayload &payload, const QRectF &icon, QPointF pointer)
{
    // A ghost with a spot was sent by place and has its destination. It is put down there at once,
    // so picking up the next item does not lose it.
    if (const auto &ghost = m_hands.ghost(); ghost && ghost->spot) {
        const auto flying = *ghost;
        // Cleared before put, so the delayed steps of that flight find no ghost with their id and
        // cannot put the item down twice.
        m_hands.setGhost(std::nullopt);
        put(flying.payload, flying.id, *flying.spot);
    }
    m_hands.setLabel(std::nullopt);
    // The id made here becomes the id of the item that put creates.
    m_hands.setGhost(TrayHands::Ghost{payload, QUuid::createUuid(), icon, pointer,
                                      virtualPoint(pointer).has_value(), std::nullopt, false});
}

void BoardEditor::carry(QPointF pointer)
{
    auto ghost = m_hands.ghost();
    // A ghost on its way home no longer follows the pointer and cannot be dropped.
    if (!ghost || ghost->goingHome)
        return;
    ghost->location = pointer;
    ghost->overBoard = virtualPoint(pointer).has_value();
    m_hands.setGhost(ghost);
}

void BoardEditor::dropFromTray(QPointF pointer)
{
    const auto ghost = m_hands.ghost();
    if (!ghost || ghost->goingHome)
        return;
    const auto point = virtualPoint(pointer);
    if (!point) {
        goHome();
        return;
    }
    m_hands.setGhost(std::nullopt);
    put(ghost->payload, ghost->id, *point);
}

void BoardEditor::goHome()
{
    auto ghost = m_hands.ghost();
    if (!ghost || ghost->goingHome)
        return;
    ghost->goingHome = true;
    ghost->location = ghost->home.center();
    m_hands.setGhost(ghost);
    const QUuid id = ghost->id;
    after(0.3, [this, id] {
        // Another item may have been lifted within the 0.3 seconds; its ghost has a different id
        // and stays.
        if (m_hands.ghost() && m_hands.ghost()->id == id)
            m_hands.setGhost(std::nullopt);
    });
}

void BoardEditor::place(const TrayPayload &payload, const QRectF &icon)
{
    // A note on its way back from writing does not hold up the next one.
    if (m_hands.ghost() || isWriting())
        return;
    const QUuid id = QUuid::createUuid();
    const QPointF spot = BoardLogic::openSpot(spotSize(payload.kind), projected(), now());
    // A note skips the flight: it is staged at its spot and its editor grows out of the tray icon.
    if (payload.kind == TrayPayload::Kind::note) {
        const Board board = projected();
        if (static_cast<int>(board.items.size()) >= BoardSpec::maxLiveItems) {
            m_hands.setLabel(boardFull);
            m_haptics->perform(Haptics::Pattern::generic, Haptics::Time::now);
            return;
        }
        BoardItem note;
        note.id = id;
        note.center = spot;
        note.rotationDegrees = BoardLogic::seededTilt(id);
        note.z = BoardLogic::nextZ(board);
        note.author = author();
        note.createdAt = note.updatedAt = wholeMilliseconds(now());
        note.payload = NotePayload{PMNode::emptyDoc(), QStringLiteral("blush"), QStringLiteral("pin1"),
                                   wholeMilliseconds(now().addingSeconds(BoardSpec::noteLifespan))};
        // Staged before the editor opens, because openEditor ends by dropping a session whose note
        // is not on the projected board.
        m_model.editor().stageUpsert(note, true);
        m_model.editor().setSelection(id);
        openEditor(note, true, icon);
        return;
    }
    m_hands.setLabel(std::nullopt);
    // The ghost first appears on the icon and gets its destination after a short delay, so the
    // view has a starting position to animate from.
    m_hands.setGhost(TrayHands::Ghost{payload, id, icon, icon.center(), true, spot, false});
    after(flightStartDelay, [this, id, spot] {
        auto ghost = m_hands.ghost();
        if (!ghost || ghost->id != id)
            return;
        // Worked out when the flight starts, so it follows a board that was moved or resized since
        // the click.
        ghost->location = globalPoint(spot);
        m_hands.setGhost(ghost);
        after(0.4, [this, id, spot, payload = ghost->payload] {
            if (!m_hands.ghost() || m_hands.ghost()->id != id)
                return;
            m_hands.setGhost(std::nullopt);
            put(payload, id, spot);
        });
    });
}

// The last step for tray items other than those place writes directly. Photos and carousels have
// no content yet, so these only remember the spot and ask for pictures; the others become items at
// once.
void BoardEditor::put(const TrayPayload &payload, const QUuid &id, QPointF at)
{
    using Kind = TrayPayload::Kind;
    const Board board = projected();
    const Date now = this->now();
    if (payload.kind == Kind::photo) {
        m_photoDropCentre = at;
        m_isPhotoPickerPresented = true;
        notify();
        return;
    }
    if (payload.kind == Kind::carousel) {
        m_carouselPick = CarouselPick::newAt(at);
        notify();
        return;
    }
    // A note could never be written on a full board: the session would end at
    // once with the note refused. Say so instead.
    if (payload.kind == Kind::note && static_cast<int>(board.items.size()) >= BoardSpec::maxLiveItems) {
        m_hands.setLabel(boardFull);
        m_haptics->perform(Haptics::Pattern::generic, Haptics::Time::now);
        return;
    }
    BoardItem item;
    item.id = id;
    item.center = at;
    item.rotationDegrees = payload.kind == Kind::record ? 0 : BoardLogic::seededTilt(id);
    item.z = BoardLogic::nextZ(board);
    item.author = author();
    item.createdAt = item.updatedAt = wholeMilliseconds(now);
    auto starting = startingPayload(payload, now);
    if (!starting)
        return;
    item.payload = std::move(*starting);
    // Marked as landing before it is staged, so the item already carries the mark when it first
    // appears.
    settle(id);
    m_model.editor().stageUpsert(item, true);
    m_model.editor().setSelection(id);
    if (payload.kind == Kind::note)
        openEditor(item, true, std::nullopt);
}

std::optional<Payload> BoardEditor::startingPayload(const TrayPayload &payload, Date now)
{
    using Kind = TrayPayload::Kind;
    switch (payload.kind) {
    case Kind::note:
        return NotePayload{PMNode::emptyDoc(), QStringLiteral("blush"), QStringLiteral("pin1"),
                           wholeMilliseconds(now.addingSeconds(BoardSpec::noteLifespan))};
    case Kind::countdown:
        return CountdownPayload{thirtyDaysOn(now), QStringLiteral("until we meet again")};
    case Kind::timezones:
        return TimezonesPayload{};
    case Kind::calendar:
        return CalendarPayload{};
    case Kind::pomodoro:
        return PomodoroPayload{};
    case Kind::record:
        return NowPlayingSlotPayload{payload.slot};
    case Kind::photo:
    case Kind::carousel:
        break;
    }
    // Photos and carousels end up here, as they cannot start empty; put has turned to their
    // pickers before it asks.
    return std::nullopt;
}

void BoardEditor::chooseWindow(QStringView background)
{
    // A name that matches no known background is ignored and the current one stays.
    if (const auto id = fromString<BackgroundID>(background))
        m_model.editor().stageBackground(*id);
}

// ---- quick note and pictures ----

void BoardEditor::openQuickNote()
{
    const Board board = projected();
    if (static_cast<int>(board.items.size()) >= BoardSpec::maxLiveItems) {
        m_hands.setLabel(boardFull);
        m_haptics->perform(Haptics::Pattern::generic, Haptics::Time::now);
        return;
    }
    // A value from -90 up to 90, added to both coordinates, so quick notes scatter along a
    // diagonal through (800, 500): 30 gives (830, 530).
    const double r = -90 + 180 * QRandomGenerator::global()->generateDouble();
    const QUuid id = QUuid::createUuid();
    const Date now = this->now();
    BoardItem note;
    note.id = id;
    note.center = {800 + r, 500 + r};
    note.rotationDegrees = BoardLogic::seededTilt(id);
    note.z = BoardLogic::nextZ(board);
    note.author = author();
    note.createdAt = note.updatedAt = wholeMilliseconds(now);
    PMNode document = PMNode::emptyDoc();
    if (const auto &text = m_model.quickNoteText(); text && !text->isEmpty())
        document = PMNode::doc({PMNode::paragraph({PMNode::textNode(*text)})});
    note.payload = NotePayload{document, QStringLiteral("blush"), QStringLiteral("pin1"),
                               wholeMilliseconds(now.addingSeconds(BoardSpec::noteLifespan))};
    m_model.editor().stageUpsert(note, true);
    m_model.editor().setSelection(id);
    openEditor(note, true, std::nullopt);
}

void BoardEditor::choose(const QByteArray &data, QPointF at)
{
    // Data that is no image leaves the marker and any pending picture as they were.
    if (!isImage(data))
        return;
    putDownMarker();
    setPendingPicture(PendingPicture{QUuid::createUuid(), data, at});
}

void BoardEditor::choosePrint()
{
    if (!m_pendingPicture)
        return;
    // Copied and cleared before the work starts, so a second click finds nothing pending and
    // cannot add the picture twice.
    const PendingPicture picture = *m_pendingPicture;
    setPendingPicture(std::nullopt);
    if (!addPhoto || !m_pendingPictureHolds())
        return;
    QPointer<BoardEditor> self(this);
    auto task = spawn([self, picture, add = addPhoto](CancellationToken) -> QCoro::Task<> {
        const std::optional<QUuid> id = co_await add(picture.data, picture.centre);
        // The editor may be gone by the time the photo is added, and without an id nothing went
        // up; in both cases there is no landing to show.
        if (self && id)
            self->settle(*id);
    });
    Q_UNUSED(task);
}

void BoardEditor::chooseSticker(const StickerCutter::Sticker &sticker)
{
    if (!m_pendingPicture)
        return;
    const QPointF centre = m_pendingPicture->centre;
    setPendingPicture(std::nullopt);
    // The picture is given up if the bond from the moment it was chosen no longer holds.
    if (!addSticker || !m_pendingPictureHolds())
        return;
    if (const auto id = addSticker(sticker, centre))
        settle(*id);
}

void BoardEditor::cancelPicture()
{
    setPendingPicture(std::nullopt);
}

void BoardEditor::settle(const QUuid &id)
{
    m_landing.insert(id);
    m_haptics->perform(Haptics::Pattern::alignment, Haptics::Time::drawCompleted);
    notify();
    after(landingSeconds, [this, id] {
        // Notifies only if the mark was still there to remove.
        if (m_landing.remove(id))
            notify();
    });
}

QString BoardEditor::carouselFull(int leftOut)
{
    return QStringLiteral("a carousel holds 30 photos — the first 30 went up, %1 stayed off").arg(leftOut);
}

void BoardEditor::sayCarouselFull(int leftOut)
{
    if (leftOut <= 0)
        return;
    const QString line = carouselFull(leftOut);
    m_hands.setLabel(line);
    notify();
    after(carouselFullSeconds, [this, line] {
        // Compared by text, so a newer message, even the same sentence with another count, keeps
        // its full time.
        if (m_hands.label() == line)
            m_hands.setLabel(std::nullopt);
    });
}

void BoardEditor::photoPicked(const std::optional<QByteArray> &data)
{
    // The picker counts as closed whatever came of it. After a cancel the remembered spot may
    // stay, since opening the picker again overwrites it.
    m_isPhotoPickerPresented = false;
    notify();
    if (!data)
        return;
    if (!m_photoDropCentre)
        return;
    const QPointF centre = *m_photoDropCentre;
    m_photoDropCentre.reset();
    choose(*data, centre);
}

// ---- note and countdown editing ----

void BoardEditor::openEditor(const BoardItem &item, bool isNew, std::optional<QRectF> from)
{
    const NotePayload *note = item.payload.note();
    if (!note)
        return;
    // Two marks with different ends: the second is lifted as soon as the session begins to close,
    // the first when it is finished.
    m_model.editor().setWriting(item.id);
    m_model.editor().setBeingWritten(item.id);
    const CanvasTransform fit = VirtualCanvas::aspectFit(QRectF(QPointF(0, 0), m_boardFrame.size()));
    NoteEditSession session;
    session.id = item.id;
    // Relative to the board view, without the frame's own position in the window, which is why the
    // icon's centre below has the frame's corner taken off.
    session.boardCentre = fit.offset() + item.center * fit.scale();
    session.rotation = item.rotationDegrees;
    // The size at which the note lies on the board, its own scale included; writing leaves that
    // scale out. A note at 1.5 on a board at 0.5 goes from 0.75 to 0.5.
    session.boardScale = fit.scale() * item.scale;
    session.writingScale = fit.scale();
    // Kept for a close without commit, since typing and changing the paper are staged as they
    // happen.
    session.originalDocument = note->pm;
    session.originalPaper = note->paper;
    session.isNew = isNew;
    if (from) {
        session.openFrom = from->center() - m_boardFrame.topLeft();
        // 280 is the width of a note in canvas units, so an icon 56 wide starts the note at 0.2.
        session.openScale = from->width() / 280;
    }
    m_editing = session;
    ++m_openings;
    // Lets a note that was just closing be opened again; otherwise its new session would count as
    // closing from the start.
    m_closing.reset();
    notify();
    // The note might already be gone (refused, or taken down meanwhile).
    dropOrphanedSession();
}

void BoardEditor::requestCloseEditor(bool commit)
{
    m_closeSignalCommits = commit;
    // A counter rather than a flag, so that two requests in a row can be told apart.
    ++m_closeSignal;
    notify();
    // The writing overlay answers a close by resolving at once and finishing
    // when its closing animation is over; without one the editor does both.
    if (!m_editing || m_writingOverlay)
        return;
    const NoteEditSession session = *m_editing;
    resolveEdit(session, commit);
    after(noteCloseSeconds, [this, id = session.id] {
        // Another note may have been opened during the delay, and its session must go on.
        if (m_editing && m_editing->id == id)
            finishEdit();
    });
}

void BoardEditor::beginClosing(const NoteEditSession &session)
{
    // Does its work once per session, and only for the one that is open, so the overlay and the
    // editor may both call it.
    if (!m_editing || m_editing->id != session.id || m_closing == session.id)
        return;
    m_closing = session.id;
    if (m_model.editor().beingWritten() == session.id)
        m_model.editor().setBeingWritten(std::nullopt);
    notify();
}

void BoardEditor::resolveEdit(const NoteEditSession &session, bool commit)
{
    // From here the session is closing: its note may go (a new one thrown
    // away) while the closing animation still draws it.
    beginClosing(session);
    // Nothing is left to do on a commit, because changeDocument has staged the text along the way.
    if (commit)
        return;
    EditorModel &editor = m_model.editor();
    if (session.isNew) {
        // Staging this can call dropOrphanedSession through the draft signal. Because the session
        // is already marked as closing, it is left to finish with its animation.
        if (const auto found = item(session.id))
            editor.stageDelete(*found, true);
        editor.setSelection(std::nullopt);
        return;
    }
    auto found = item(session.id);
    if (!found || !found->payload.note())
        return;
    NotePayload *note = found->payload.note();
    // Puts back the text and paper from when the session opened. The rest of the item, such as its
    // place, keeps its present state.
    note->pm = session.originalDocument.value_or(PMNode::emptyDoc());
    note->paper = session.originalPaper;
    editor.stageUpsert(*found, false);
}

// The single end of a session, reached after the closing delay or when the note has vanished. It
// lifts both marks, so another note can be opened.
void BoardEditor::finishEdit()
{
    m_editing.reset();
    m_closing.reset();
    m_model.editor().setWriting(std::nullopt);
    m_model.editor().setBeingWritten(std::nullopt);
    notify();
}

void BoardEditor::changeDocument(const PMNode &document)
{
    if (m_editing)
        changeDocument(m_editing->id, document);
}

void BoardEditor::changeDocument(const QUuid &note, const PMNode &document)
{
    auto found = item(note);
    // An unchanged document is not staged again, so an editor that reports the same text twice
    // makes no new draft.
    if (!found || !found->payload.note() || found->payload.note()->pm == document)
        return;
    found->payload.note()->pm = document;
    m_model.editor().stageUpsert(*found, false);
}

void BoardEditor::cyclePaper(const QUuid &id)
{
    auto found = item(id);
    if (!found || !found->payload.note())
        return;
    NotePayload *note = found->payload.note();
    note->paper = Paper::next(note->paper);
    // Staged without a barrier like the text, and taken back with it if the session closes without
    // commit.
    m_model.editor().stageUpsert(*found, false);
}

void BoardEditor::commitCountdown(const QUuid &id, const QString &label, Date date)
{
    auto found = item(id);
    if (!found || !found->payload.countdown())
        return;
    CountdownPayload *countdown = found->payload.countdown();
    // Closing the popover with the same label and date stages nothing, so it leaves no empty step
    // to undo.
    if (countdown->label == label && countdown->targetDate == date)
        return;
    countdown->label = label;
    countdown->targetDate = date;
    m_model.editor().stageUpsert(*found, true);
}

void BoardEditor::closeDatePopover()
{
    if (!m_datePopover)
        return;
    m_datePopover.reset();
    notify();
}

void BoardEditor::dropOrphanedSession()
{
    // The overlay draws the note as projected; with the note gone there is
    // nothing to write on, so the session ends rather than staying open with
    // nothing on screen.
    // A session already closing ends with its overlay's animation instead.
    if (!m_editing || m_closing == m_editing->id || item(m_editing->id))
        return;
    finishEdit();
}

} // namespace quillet
