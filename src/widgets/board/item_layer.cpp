/*
 * Draws one board item, animates it and turns pointer gestures on it into calls to its host. New
 * inputs remake the faces when what they show has changed and give the animated values new
 * targets; step() then writes those values into the transform, the opacity and the child marks.
 * Painting runs through cached pictures, each made from the one before: flattened image, shadows,
 * composite, device copy. A change has to mark as stale the first of these it touches. During a
 * gesture m_held, m_turned and m_resizing stand in for the model's values until the release.
 */
#include "item_layer.h"

#include "board_rotation.h"
#include "core/model/board_constants.h"
#include "design/soft_shadow.h"
#include "design/tape_view.h"
#include "design/tokens.h"
#include "grip_pull.h"
#include "item_chrome.h"
#include "item_menu.h"
#include "item_mount.h"
#include "item_passes.h"
#include "item_text_field.h"
#include "note_life_words.h"
#include "widgets/background/board_shaders.h"
#include "widgets/items/board_seed.h"
#include "widgets/support/animation_driver.h"
#include "widgets/support/banded_paint.h"

#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QLineF>
#include <QMenu>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <cmath>

namespace quillet {

namespace {

// Room around the item's frame in its cached image, for tapes that overhang
// the edges and for the blur of the shadows, in item points.
constexpr double imageMargin = 40;
// The paper tooth's salt: the letters "PAPR" read as a big-endian number.
constexpr std::uint64_t paperSalt = 0x50415052;
constexpr double markDiameter = DS::Delete::diameter;
// How far the delete and grip marks reach past the item's corner, in view points. updateChrome()
// takes it from the mark's radius to place the mark's centre inside the corner.
constexpr double markOverhang = 7.04;
// In view points, so it is divided by the view's scale and the item's scale wherever the hit shape
// is made. With a view scale of 0.5 and an item scale of 1 it becomes 26.4 item points and covers
// the same distance on screen.
constexpr double hitReachPoints = 13.2;

// The kinds whose faces setInputs() makes again when it is told that presence changed. A kind not
// named here keeps its face, and its picture, through such a change.
bool presenceShapesFace(ItemKind kind)
{
    return kind == ItemKind::nowPlayingSlot || kind == ItemKind::timezones || kind == ItemKind::pomodoro ||
           kind == ItemKind::calendar;
}

// The same choice for changed pictures: only these kinds get a new face for them.
bool picturesShapeFace(ItemKind kind)
{
    return kind == ItemKind::photo || kind == ItemKind::sticker || kind == ItemKind::carousel ||
           kind == ItemKind::nowPlayingSlot;
}

// The smallest rectangle holding every pixel that is not fully clear.
QRect opaqueBounds(const QImage &image)
{
    // The edges start out crossed over, so the first row with a visible pixel sets all four. If no
    // row has one, bottom is still -1 at the end and the result is a null rectangle.
    int top = image.height(), bottom = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int first = -1;
        int last = -1;
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 0) {
                first = x;
                break;
            }
        if (first < 0)
            continue;
        // This scan cannot miss, because it runs back as far as `first`, which is known to be
        // visible. A row with visible pixels from 3 to 7 costs only the clear pixels at its two
        // ends.
        for (int x = image.width() - 1; x >= first; --x)
            if (qAlpha(line[x]) != 0) {
                last = x;
                break;
            }
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (bottom < 0)
        return QRect();
    // Both corners are inside the rectangle: left 3 and right 7 make it 5 wide.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

Animation hoverEase()
{
    return DS::Motion::hover;
}

// Clears `area` of the picture `painter` draws on and leaves the painter
// clipped to it, drawing over: a part of a layer is drawn again from clear.
void clearForDrawing(QPainter &painter, const QRect &area)
{
    painter.setClipRect(area);
    // Source mode replaces pixels. Filling with transparent in the usual SourceOver mode would
    // leave the old picture standing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(area, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

} // namespace

// Counts the face calls under way, so a face replaced from inside one of its
// own calls (a press that opens a caption makes the face again) outlives it.
class ItemLayer::FaceCall {
public:
    explicit FaceCall(ItemLayer &layer) : m_layer(layer) { ++m_layer.m_faceCalls; }
    ~FaceCall()
    {
        // Calls can nest, and only the outermost one frees the retired faces. An inner call that
        // freed them could destroy a face whose method is still running further up the stack.
        if (--m_layer.m_faceCalls == 0)
            m_layer.m_retiredFaces.clear();
    }
    // A copy would lower the count twice for a single rise and free the faces too early.
    FaceCall(const FaceCall &) = delete;
    FaceCall &operator=(const FaceCall &) = delete;

private:
    ItemLayer &m_layer;
};

// The strength of the paper tooth for a kind, 0 meaning none. ensureImage() and redrawPart() both
// take it from here, so a part drawn again matches the picture around it.
double ItemLayer::grain(ItemKind kind)
{
    switch (kind) {
    case ItemKind::note:
        return 1;
    case ItemKind::photo:
    case ItemKind::carousel:
        return 0.4;
    case ItemKind::countdown:
    case ItemKind::timezones:
    case ItemKind::calendar:
    case ItemKind::pomodoro:
        return 0.85;
    case ItemKind::nowPlayingSlot:
    case ItemKind::location:
    case ItemKind::sticker:
    case ItemKind::doodle:
        return 0;
    }
    return 0;
}

ItemLayer::ItemLayer(ItemLayerHost &host, Inputs inputs) : m_host(host), m_inputs(std::move(inputs))
{
    const bool editor = isEditable(m_inputs.mode);
    setAcceptHoverEvents(editor);
    setAcceptedMouseButtons(editor ? Qt::LeftButton | Qt::RightButton : Qt::NoButton);

    // The marks are children of the layer, so they move, turn and scale with it. updateChrome()
    // works against that scale for those that keep their own size.
    m_halo = new SelectionHaloItem(this);
    m_wax = new WaxBeadItem(this);
    m_expiry = new ExpiryLineItem(this);
    m_expiry->setVisible(false);
    m_spray = new HeartSprayItem(this);
    m_delete = new GlassMarkItem(GlassMarkItem::Glyph::cross, this);
    m_gripMark = new GlassMarkItem(GlassMarkItem::Glyph::diagonalArrows, this);
    m_delete->setVisible(false);
    m_gripMark->setVisible(false);
    connect(m_delete, &GlassMarkItem::clicked, this, [this] { m_host.callbacks().onDelete(id()); });
    connect(m_gripMark, &GlassMarkItem::dragged, this, [this](QSizeF travel) { pull(travel); });
    connect(m_gripMark, &GlassMarkItem::released, this, [this](QSizeF travel) { endPull(travel); });

    m_faceTimer.setSingleShot(true);
    connect(&m_faceTimer, &QTimer::timeout, this, [this] { faceTicked(); });

    // The size has to be known before the faces are made: remakeFaces() hands it to the ink and to
    // the hit shape. The frame starts at the same size, so paint() does not stretch the picture.
    m_size = m_inputs.item.size(m_inputs.now);
    m_frameWidth.set(m_size.width());
    m_frameHeight.set(m_size.height());
    remakeFaces();
    // With `first` set, the values are put in place without easing and the `old` argument is not
    // read.
    retarget(m_inputs, true);
    step(now());
}

ItemLayer::~ItemLayer()
{
    closeField();
    // The driver's callback holds a bare pointer to this layer, so it must not outlive it.
    if (m_stepHandle)
        m_host.driver().remove(m_stepHandle);
}

Date ItemLayer::now() const
{
    return m_host.driver().now();
}

void ItemLayer::setInputs(Inputs inputs)
{
    // From here on m_inputs is the new state, and helpers such as itemScale() and isHeld() answer
    // for it. The previous state is kept whole for the comparisons below and for retarget().
    const Inputs old = std::exchange(m_inputs, std::move(inputs));
    const BoardItem &item = m_inputs.item;
    const QUuid &itemId = item.id;
    const BoardDecoration &d = m_inputs.decoration;
    const BoardDecoration &o = old.decoration;

    // Where the item stands, how it turns and its layer do not change its face.
    bool faceChanged = !(old.item.payload == item.payload) || old.item.author != item.author ||
                       old.ink != m_inputs.ink || old.mode != m_inputs.mode || old.now != m_inputs.now ||
                       (m_inputs.presenceChanged && presenceShapesFace(item.kind())) ||
                       (m_inputs.picturesChanged && picturesShapeFace(item.kind())) ||
                       (d.captionEditing == itemId) != (o.captionEditing == itemId);
    // Ink reads the arriving and erasing sets.
    if (!faceChanged && (item.kind() == ItemKind::doodle || !m_inputs.ink.empty()) &&
        (d.arriving != o.arriving || d.erasing != o.erasing))
        faceChanged = true;

    const QSizeF size = item.size(m_inputs.now);
    if (size != m_size) {
        // A carousel turning to a photo of another shape eases into it.
        if (item.kind() == ItemKind::carousel && !m_size.isEmpty()) {
            // A frame that is still easing sets off from where it is now, so a second quick turn
            // does not jump. Caught at 250 on its way from 200 to 300, it leaves from 250.
            const Date t = now();
            m_frameWidth.set(m_frameWidth.value(t) > 0 ? m_frameWidth.value(t) : m_size.width());
            m_frameHeight.set(m_frameHeight.value(t) > 0 ? m_frameHeight.value(t) : m_size.height());
            m_frameWidth.animateTo(size.width(), DS::Carousel::turn, t);
            m_frameHeight.animateTo(size.height(), DS::Carousel::turn, t);
        } else {
            m_frameWidth.set(size.width());
            m_frameHeight.set(size.height());
        }
        // boundingRect() is worked out from m_size, and Qt wants to be told before the bounds
        // change, so this call comes ahead of the assignment.
        prepareGeometryChange();
        m_size = size;
        faceChanged = true;
    }
    // Light is multiplied into the cached picture and the scale sets its sharpness. A change of
    // either drops the picture but leaves the faces as they are.
    if (faceChanged)
        remakeFaces();
    else if (old.light != m_inputs.light || old.transform.scale() != m_inputs.transform.scale())
        invalidateImage();
    if (faceChanged || old.transform.scale() != m_inputs.transform.scale()) {
        prepareGeometryChange();
        // The floor of 0.01 keeps the reach finite when the scale comes near zero; it can grow to
        // 1320 item points at most.
        const double grow = hitReachPoints / std::max(0.01, m_inputs.transform.scale() * itemScale());
        m_hit = ItemHitShape::of(item, m_size, grow);
    }
    // retarget() needs the previous inputs to move only what changed. The step after it applies
    // the result at once, without waiting for the driver's next frame.
    retarget(old, false);
    step(now());
}

// Makes the item's face and the faces of the ink laid on it, then renews what depends on them: the
// hit shape, the cached picture and the text field. The field comes last because the new face is
// asked which one it wants.
void ItemLayer::remakeFaces()
{
    const BoardItem &item = m_inputs.item;
    // Only a doodle gets a placement for its own strokes, measured in the doodle's own size. Ink
    // laid on another item, further down, is placed by that item's size instead.
    std::optional<InkPlacement> own;
    if (const DoodlePayload *doodle = item.payload.doodle())
        own = InkPlacement{doodle->size(), true, m_inputs.decoration.arriving.contains(item.id),
                           linesOf(m_inputs.decoration.erasing, item.id)};
    std::unique_ptr<ItemFace> fresh = m_host.makeFace(item, own);
    // While a face call is running, the old face may be the very object whose method led here. It
    // is set aside for FaceCall to free, as the assignment below would otherwise destroy it at
    // once.
    if (m_faceCalls > 0 && m_face)
        m_retiredFaces.push_back(std::move(m_face));
    m_face = std::move(fresh);
    // The new face learns where the pointer is.
    if (m_face && m_facePointer)
        m_face->hover(m_facePointer, m_host.paintContext());
    m_inkFaces.clear();
    for (const BoardItem &ink : m_inputs.ink) {
        if (!ink.payload.doodle())
            continue; // ink that is not a doodle draws nothing
        m_inkFaces.push_back(
            m_host.makeFace(ink, InkPlacement{m_size, false, m_inputs.decoration.arriving.contains(ink.id),
                                              linesOf(m_inputs.decoration.erasing, ink.id)}));
    }
    // The reach depends on the present scale, so setInputs() works out the hit shape again when
    // only the scale has changed.
    const double grow = hitReachPoints / std::max(0.01, m_inputs.transform.scale() * itemScale());
    prepareGeometryChange();
    m_hit = ItemHitShape::of(item, m_size, grow);
    invalidateImage();
    syncField();
}

// The layer's origin is the item's centre, a face's is its top-left corner. On an item of 200 by
// 100 the local point (-100, -50) becomes (0, 0).
QPointF ItemLayer::facePoint(QPointF local) const
{
    return local + QPointF(m_size.width() / 2, m_size.height() / 2);
}

QTransform ItemLayer::faceOrigin() const
{
    // Content is drawn raised by the item's rise; the field rises with it.
    return QTransform::fromTranslate(-m_size.width() / 2, -m_size.height() / 2 - m_rise.value(now()));
}

void ItemLayer::hoverFace(std::optional<QPointF> point)
{
    // Stored even when there is no face, so that remakeFaces() can pass it on to the next one.
    m_facePointer = point;
    if (!m_face)
        return;
    FaceCall call(*this);
    // Pointer moves come often, so the picture is dropped only when the face answers true.
    if (m_face->hover(point, m_host.paintContext()))
        invalidateImage();
}

// Brings the open text field in line with the one the face asks for: closes it, keeps it up to
// date or opens a new one. It runs after whatever may change that wish: new faces, a press the
// face used, typing and a commit.
void ItemLayer::syncField()
{
    std::optional<FaceTextField> wanted;
    if (m_face && isEditable(m_inputs.mode))
        wanted = m_face->textField();
    // The name of a committed field keeps that field from opening again. The block ends once the
    // face asks for no field or for one with another name.
    if (!wanted || wanted->name != m_committedField)
        m_committedField.reset();
    if (!wanted || m_committedField) {
        // A committed field stays closed until the owner answers; its face
        // shows the strip as stored meanwhile.
        closeField();
        if (m_face && m_face->setTextFieldShown(false))
            invalidateImage();
        return;
    }
    // Another name means another field, so the open one is closed and not refitted, and what was
    // typed in it does not carry over.
    if (m_field && m_field->name() != wanted->name)
        closeField();
    if (m_field) {
        // A face made anew learns what was typed so far, and is asked again:
        // its field may have grown with the text.
        if (wanted->edited)
            wanted->edited(m_field->text());
        if (std::optional<FaceTextField> again = m_face->textField())
            wanted = std::move(again);
        m_field->setField(*wanted, faceOrigin());
    } else {
        auto *field = new ItemTextField(*wanted, faceOrigin(), this);
        m_field = field;
        // The handlers compare the field they were made for with m_field, as a field that has been
        // closed or replaced may still send a signal.
        connect(field, &ItemTextField::edited, this, [this, field] {
            if (field != m_field)
                return;
            invalidateImage();
            syncField();
        });
        connect(field, &ItemTextField::committed, this, [this, field](const QString &text) {
            if (field != m_field)
                return;
            // Noted before the commit runs. The commit may bring new inputs, and with them
            // remakeFaces() and syncField(), which would open the same field again if the name
            // were not yet set.
            m_committedField = field->name();
            // The callback is copied out first and the guard keeps the face alive, since the
            // commit may lead to both the field being closed and the face being replaced.
            const auto commit = field->field().commit;
            FaceCall call(*this);
            if (commit)
                commit(text);
            syncField();
        });
    }
    if (m_face->setTextFieldShown(true))
        invalidateImage();
}

void ItemLayer::closeField()
{
    if (!m_field)
        return;
    // m_field is emptied before the field closes, so a signal sent during close() no longer
    // matches it and is ignored.
    ItemTextField *field = std::exchange(m_field, nullptr);
    field->close();
}

// A picture with an expiry is renewed by ensureImage() when its time comes. One without has
// nothing to mark it as old, so it is dropped here.
void ItemLayer::cameIntoSight()
{
    if (!m_image.isNull() && !m_imageExpires)
        invalidateImage();
}

void ItemLayer::invalidateImage()
{
    // Kept to compare with the next image: the shadows made for this one
    // fit any image of the same shape.
    m_shadowed = m_shadowsValid ? std::move(m_image) : QImage();
    // A null picture is how ensureImage() knows it has to draw, so it is cleared here even when it
    // was not moved away above.
    m_image = QImage();
    m_graded = QImage();
    // The develop value runs from 0 to 1, so -1 matches none of them and the next paint that
    // grades makes its copy anew.
    m_gradedDevelop = -1;
    m_shadowsValid = false;
    m_announced = QRectF();
    update();
}

QPointF ItemLayer::modelCentre() const
{
    return m_inputs.item.center;
}

void ItemLayer::retarget(const Inputs &old, bool first)
{
    const BoardItem &item = m_inputs.item;
    const BoardDecoration &d = m_inputs.decoration;
    const Date t = now();
    // A new layer stands where the model puts it, with no easing towards it. Only an arrival or a
    // landing starts it moving.
    if (first) {
        m_x.set(item.center.x());
        m_y.set(item.center.y());
        m_scale.set(item.scale);
        m_rotation.set(item.rotationDegrees);
        m_fall.set(d.falling.contains(item.id) ? 1 : 0);
        m_lift.set(isHeld() ? 1 : 0);
        m_waxMelt.set(isUnsent() ? 1 : 0);
        m_rise.set(elevation().lift);
        m_haloOpacity.set(isSelected() && !isHeld() ? 1 : 0);
        if (d.arriving.contains(item.id) && item.kind() != ItemKind::doodle)
            playArrival();
        if (d.landing.contains(item.id))
            animate(); // settles 0.02 s after coming on screen
        return;
    }
    if (item.center != old.item.center) {
        // The last argument is false while a drag holds the centre: applyGeometry() then shows
        // m_held and not these values. Scale and rotation below follow the same rule with
        // m_resizing and m_turned.
        m_x.moveTo(item.center.x(), DS::Motion::arrival, t, !m_held);
        m_y.moveTo(item.center.y(), DS::Motion::arrival, t, !m_held);
    }
    if (item.scale != old.item.scale)
        m_scale.moveTo(item.scale, DS::Motion::arrival, t, !m_resizing);
    if (item.rotationDegrees != old.item.rotationDegrees)
        m_rotation.moveTo(item.rotationDegrees, DS::Motion::tick, t, !m_turned);
    const bool falling = d.falling.contains(item.id);
    // Compared with the previous inputs, so that inputs repeating the same state do not start the
    // fall over again.
    if (falling != old.decoration.falling.contains(item.id))
        m_fall.animateTo(falling ? 1 : 0, DS::Motion::noteFall, t);
    // A doodle is left out because its face is told of the arrival through its InkPlacement, and
    // the layer itself neither grows nor turns for it.
    const bool arriving = d.arriving.contains(item.id) && item.kind() != ItemKind::doodle;
    const bool wasArriving = old.decoration.arriving.contains(item.id) && old.item.kind() != ItemKind::doodle;
    if (arriving && !wasArriving)
        playArrival();
    if (d.landing.contains(item.id) && !m_settled)
        animate();
}

void ItemLayer::playArrival()
{
    // The arrival plays at most once in the life of the layer.
    if (m_landed)
        return;
    m_landed = true;
    const Date t = now();
    m_arrival.set(0);
    m_arrival.animateTo(1, DS::Motion::arrival, t);
    const ItemKind kind = m_inputs.item.kind();
    // Only these two kinds develop: paint() grades their picture from washed out to full colour
    // over 1.2 seconds.
    if (kind == ItemKind::photo || kind == ItemKind::carousel) {
        m_develop.set(0);
        m_develop.animateTo(1, Ease{EaseCurve::easeOut, 1.2}, t);
    }
    // updateChrome() takes the spray's age from this moment, and isMoving() keeps the steps coming
    // until its lifetime is over.
    m_sprayStart = t;
    animate();
}

// Grows from 0.6 to 1 as m_arrival goes from 0 to 1, so 0.5 gives 0.8. An item that is not in the
// arriving set has a scale of 1 whatever m_arrival holds.
double ItemLayer::arrivalScale() const
{
    const bool active =
        m_inputs.decoration.arriving.contains(id()) && m_inputs.item.kind() != ItemKind::doodle;
    return active ? 0.6 + 0.4 * m_arrival.value(now()) : 1;
}

double ItemLayer::arrivalRotation() const
{
    const bool active =
        m_inputs.decoration.arriving.contains(id()) && m_inputs.item.kind() != ItemKind::doodle;
    return active ? -6 * (1 - m_arrival.value(now())) : 0;
}

bool ItemLayer::isHovering() const
{
    return m_hovering && isEditable(m_inputs.mode);
}

// An item in the landing set counts as held until it settles, so it first appears lifted, as it
// looked while it was dragged, and then comes down.
bool ItemLayer::isHeld() const
{
    return m_held.has_value() || (m_inputs.decoration.landing.contains(id()) && !m_settled);
}

bool ItemLayer::isSelected() const
{
    return m_inputs.decoration.selection == id();
}

// Unsent ink counts as well, so an item already sent shows its wax again once new strokes are laid
// on it. elevation() asks about the item alone.
bool ItemLayer::isUnsent() const
{
    const QSet<QUuid> &staged = m_inputs.decoration.staged;
    if (staged.contains(id()))
        return true;
    for (const BoardItem &ink : m_inputs.ink)
        if (staged.contains(ink.id))
            return true;
    return false;
}

// The scale being pulled, or else the model's. The eased m_scale is not read, so marks and hit
// reach are sized for where the item will end.
double ItemLayer::itemScale() const
{
    return m_resizing.value_or(m_inputs.item.scale);
}

bool ItemLayer::showsDelete() const
{
    return isEditable(m_inputs.mode) && (isHovering() || isSelected()) && !isHeld() &&
           m_inputs.decoration.captionEditing != id();
}

// A resize keeps the grip on show even after the pointer has left the item, as the pull under way
// runs through it. The delete mark makes no such exception.
bool ItemLayer::showsGrip() const
{
    const ItemKind kind = m_inputs.item.kind();
    return isEditable(m_inputs.mode) && kind != ItemKind::location && kind != ItemKind::doodle &&
           (m_resizing.has_value() || ((isHovering() || isSelected()) && !isHeld())) &&
           m_inputs.decoration.captionEditing != id();
}

bool ItemLayer::showsExpiryLine() const
{
    const NotePayload *note = m_inputs.item.payload.note();
    return isHovering() && !isHeld() && note && note->expiresAt.has_value();
}

// The shadows and lift for the present state. ensureShadows() compares it with the one last drawn,
// and updateChrome() eases m_rise towards its lift.
BoardElevation ItemLayer::elevation() const
{
    const ItemKind kind = m_inputs.item.kind();
    if (kind == ItemKind::doodle) {
        if (isHeld())
            return {{}, {DS::Elevation::heldAmbientColor, 16, 0, 9}, 5};
        return {};
    }
    if (kind == ItemKind::nowPlayingSlot) {
        BoardElevation resting = boardElevation(false, false, false);
        // The record draws its own shadow and rises one point instead.
        if (isHovering() || isHeld())
            resting.lift += 1;
        return resting;
    }
    return boardElevation(isHovering(), m_inputs.decoration.staged.contains(id()), isHeld());
}

// Brings everything that moves up to time `t`. The landing is settled first, because isHeld()
// reads m_settled and the lift, the geometry and the marks all ask isHeld(). It can be called at
// any time, not only by the driver.
void ItemLayer::step(Date t)
{
    // The first step only notes the time, and a later one settles the item. With frames 0.016 s
    // apart, the step at 0.016 is still too early and the one at about 0.033 settles it.
    if (m_inputs.decoration.landing.contains(id()) && !m_settled && m_landStart) {
        if (t.secondsSince(*m_landStart) >= 0.02) {
            m_settled = true;
            m_shadowsValid = false;
        }
    } else if (m_inputs.decoration.landing.contains(id()) && !m_settled && !m_landStart) {
        m_landStart = t;
    }
    const double held = isHeld() ? 1 : 0;
    // Compared with the target and not with the present value, so a lift already on its way is not
    // started again at each step.
    if (m_lift.target() != held) {
        m_lift.animateTo(held, DS::Motion::lift, t);
        m_shadowsValid = false;
        update();
    }
    applyGeometry(t);
    updateChrome(t);
    // The field's origin includes m_rise, which updateChrome() has just given its new target, so
    // this follows it.
    if (m_field)
        m_field->setOrigin(faceOrigin());
    // A developing print and an easing frame change the picture every frame.
    if (m_develop.isMoving(t) || m_frameWidth.isMoving(t) || m_frameHeight.isMoving(t))
        update();
    // Callers need not start the driver themselves: a step that finds something still moving asks
    // for more. animate() returns at once when steps are already coming.
    if (isMoving(t))
        animate();
}

void ItemLayer::applyGeometry(Date t)
{
    const double h = m_size.height();
    // A value held by a gesture takes the place of the eased one, for the centre here and for the
    // scale and rotation below.
    const QPointF centre = m_held.value_or(QPointF(m_x.value(t), m_y.value(t)));
    const double s = m_resizing.value_or(m_scale.value(t));
    const double r = m_turned.value_or(m_rotation.value(t));
    const double fall = m_fall.value(t);
    const double heldScale = 1 + (DS::Elevation::heldScale - 1) * m_lift.value(t);
    const double as = arrivalScale();
    const double ar = arrivalRotation();

    const QTransform arrival = QTransform::fromScale(as, as) * QTransform().rotate(ar);
    const QTransform scaled = QTransform::fromScale(s, s) * QTransform().rotate(r);
    // The item swings about the middle of its top edge. With h = 100, a scale of 1 and no turn,
    // the point (0, -50) moves to the origin, is left there by the rotation, and returns to (0,
    // -50) plus the drop.
    const QTransform falling = QTransform::fromTranslate(0, h / 2) *
                               QTransform().rotate(DS::NoteLife::fallTurn * fall) *
                               QTransform::fromTranslate(0, -h / 2 + DS::NoteLife::fallDrop * fall);
    const QTransform lifted = QTransform::fromScale(heldScale, heldScale);
    // Qt applies the leftmost transform first, so the order matters: the fall is added after the
    // item's own scale and turn, and its drop runs straight down the board.
    const QTransform whole = arrival * scaled * falling * lifted;
    if (transform() != whole)
        setTransform(whole);
    if (pos() != centre)
        setPos(centre);
    // Hiding goes through the opacity; setVisible(false) would in Qt also take a mouse grab away
    // from the item.
    const double opacity = m_inputs.decoration.hidden.contains(id()) ? 0 : 1 - fall;
    if (this->opacity() != opacity)
        setOpacity(opacity);
}

void ItemLayer::updateChrome(Date t)
{
    const double w = m_size.width();
    const double h = m_size.height();
    // The item's and the view's scale together. Dividing by it keeps a mark the same size on
    // screen: at a view scale of 2 and an item scale of 1 the mark is drawn at half size.
    const double onScreen = std::max(0.01, itemScale() * m_inputs.transform.scale());

    m_haloOpacity.moveTo(isSelected() && !isHeld() ? 1 : 0, hoverEase(), t, true);
    m_halo->setFrame(m_size);
    m_halo->setOpacity(m_haloOpacity.value(t));
    m_halo->setVisible(m_haloOpacity.value(t) > 0.001);

    m_rise.moveTo(elevation().lift, isHeld() ? Animation(DS::Motion::lift) : hoverEase(), t, true);
    // The rise is not part of the item's transform; paint() adds it to where the picture is laid,
    // so a change of it needs a repaint.
    if (m_rise.isMoving(t))
        update();

    m_waxMelt.moveTo(isUnsent() ? 1 : 0, Ease{EaseCurve::easeOut, DS::Wax::meltDuration}, t, true);
    m_waxLabel.moveTo(isHovering() && !isHeld() ? 1 : 0, hoverEase(), t, true);
    m_wax->setFrame(m_size);
    m_wax->setValues(m_waxMelt.value(t), m_waxLabel.value(t));

    // From the item's corner inwards to the mark's centre, in item points. The delete mark sits at
    // the top left and the grip at the bottom right, so the signs are opposite.
    const double offset = (markDiameter / 2 - markOverhang) / onScreen;
    m_deleteShown.moveTo(showsDelete() ? 1 : 0, hoverEase(), t, true);
    const double del = m_deleteShown.value(t);
    // A mark that has faded out is made invisible and not merely clear, so it does not catch
    // clicks meant for the item.
    m_delete->setVisible(del > 0.001);
    m_delete->setOpacity(del);
    m_delete->setScale((0.6 + 0.4 * del) / onScreen);
    m_delete->setPos(-w / 2 + offset, -h / 2 + offset);

    m_gripShown.moveTo(showsGrip() ? 1 : 0, hoverEase(), t, true);
    const double grip = m_gripShown.value(t);
    m_gripMark->setVisible(grip > 0.001);
    m_gripMark->setOpacity(grip);
    m_gripMark->setScale((0.6 + 0.4 * grip) / onScreen);
    m_gripMark->setPos(w / 2 - offset, h / 2 - offset);

    if (showsExpiryLine()) {
        const double s = std::max(0.01, itemScale());
        m_expiry->setText(NoteLifeWords::comesDown(*m_inputs.item.payload.note()->expiresAt, m_inputs.now));
        // Undoes the item's own scale but not the view's: the line grows with the board, yet is no
        // larger on an item that was made bigger.
        m_expiry->setScale(1 / s);
        m_expiry->setPos(0, h / 2 - m_expiry->boundingRect().height() + 32 / s);
        m_expiry->setVisible(true);
    } else {
        m_expiry->setVisible(false);
    }

    if (m_sprayStart) {
        m_spray->setPos(0, -h / 2 + 0.08 * h);
        m_spray->setAge(t.secondsSince(*m_sprayStart));
    }
}

bool ItemLayer::isMoving(Date t) const
{
    for (const AnimatedValue *value :
         {&m_x, &m_y, &m_scale, &m_rotation, &m_lift, &m_fall, &m_arrival, &m_develop, &m_haloOpacity,
          &m_waxMelt, &m_waxLabel, &m_deleteShown, &m_gripShown})
        if (value->isMoving(t))
            return true;
    // Nothing needs to be easing during a landing, but steps must go on until 0.02 s have passed,
    // or the item would stay lifted.
    if (m_inputs.decoration.landing.contains(id()) && !m_settled)
        return true;
    if (m_sprayStart && t.secondsSince(*m_sprayStart) < HeartSprayItem::lifetime)
        return true;
    return false;
}

void ItemLayer::animate()
{
    AnimationDriver &driver = m_host.driver();
    // Both are tested because a handle that is set may no longer be known to the driver.
    if (m_stepHandle && driver.has(m_stepHandle))
        return;
    m_stepHandle = driver.add(AnimationDriver::Cadence::frame, this, [this](Date t) {
        step(t);
        const bool moving = isMoving(t);
        // The callback returns false here, so the handle is emptied and the next animate()
        // registers a new one.
        if (!moving)
            m_stepHandle = 0;
        return moving;
    });
}

QRectF ItemLayer::boundingRect() const
{
    const double w = m_size.width();
    const double h = m_size.height();
    const QRectF image(-w / 2 - imageMargin, -h / 2 - imageMargin, w + 2 * imageMargin, h + 2 * imageMargin);
    // The hit shape can reach beyond the picture's margin of 40 points: at a combined scale of
    // 0.25 it is grown by 52.8. Both are included, as Qt does not look for an item outside its
    // bounds.
    return image | m_hit.bounds().translated(-w / 2, -h / 2);
}

QPainterPath ItemLayer::shape() const
{
    return m_hit.path().translated(-m_size.width() / 2, -m_size.height() / 2);
}

bool ItemLayer::contains(const QPointF &point) const
{
    return m_hit.contains(point + QPointF(m_size.width() / 2, m_size.height() / 2));
}

// Sees to it that m_image fits `deviceScale` and the present time. It keeps the picture if it can,
// lets redrawPart() mend one that has expired, and draws the whole item only when neither will do.
// Shadows and composite are not made here, only marked for the steps after it.
void ItemLayer::ensureImage(double deviceScale)
{
    const PaintContext context = m_host.paintContext();
    // Small changes of scale reuse the image; a bigger one makes it again sharp.
    const bool keepsScale = !m_image.isNull() && std::abs(deviceScale / m_imageDeviceScale - 1) < 0.15;
    if (!m_image.isNull() && m_imageExpires && context.now >= *m_imageExpires &&
        !(keepsScale && redrawPart(context)))
        invalidateImage();
    // A picture made at a scale of 2 serves from just above 1.7 to just below 2.3.
    if (!m_image.isNull() && keepsScale)
        return;
    const double w = m_size.width();
    const double h = m_size.height();
    // Rounded up so the edge is not cut off, and never below one pixel, since an empty image
    // cannot be painted on. An item of 100 by 50 at a scale of 2 gets 360 by 260 pixels.
    const QSize pixels(std::max(1, int(std::ceil((w + 2 * imageMargin) * deviceScale))),
                       std::max(1, int(std::ceil((h + 2 * imageMargin) * deviceScale))));
    // The picture that the present shadows were made from: the one still here when only the scale
    // changed, or else the one invalidateImage() put aside. It and its scale are read before the
    // lines below overwrite them.
    const QImage shadowed = !m_image.isNull() ? (m_shadowsValid ? m_image : QImage()) : std::move(m_shadowed);
    const double shadowedScale = m_imageDeviceScale;
    m_shadowed = QImage();
    m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_image.fill(Qt::transparent);
    m_imageDeviceScale = deviceScale;
    ++m_flattenCount;

    PaintContext faceContext = context;
    faceContext.deviceScale = deviceScale;
    {
        QPainter painter(&m_image);
        paintContent(painter, faceContext);
    }
    // Taken from the item's id, so the tooth is the same each time the item is drawn. redrawPart()
    // works it out in the same way, and a different seed there would leave a visible patch.
    const double seed = BoardSeed::unit(id(), paperSalt) * 997;
    if (BoardShaders::hasLibrary())
        ItemPasses::paperTooth(m_image, seed, grain(m_inputs.item.kind()), deviceScale);
    ItemPasses::multiply(m_image, m_inputs.light);

    // Kept for changedPart(), which asks the face what differs between this moment and a later
    // one.
    m_imageContext = faceContext;
    m_announced = QRectF();
    scheduleFaceChange(faceContext);
    m_graded = QImage();
    m_gradedDevelop = -1;
    // Shadows follow only the layer's shape: a face that changed what it
    // shows within the same shape (a countdown's seconds) keeps them, and
    // only the composite is laid again.
    m_shadowsValid = shadowedScale == deviceScale && sameShape(shadowed, m_image);
    m_compositeValid = false;
}

// Draws the face, then the tapes, then the ink, onto a picture of the whole item. redrawPart()
// runs it again under a clip, so it must draw the same thing for the same context.
void ItemLayer::paintContent(QPainter &painter, const PaintContext &faceContext)
{
    const double w = m_size.width();
    const double h = m_size.height();
    const double deviceScale = faceContext.deviceScale;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // From here on the painter works in item points with the face's corner at (0, 0). At a scale
    // of 2 that corner falls on pixel (80, 80).
    painter.scale(deviceScale, deviceScale);
    painter.translate(imageMargin, imageMargin);
    if (m_face)
        m_face->paint(painter, m_size, faceContext);
    const std::vector<TapePlacement> tapes = ItemMount::placements(m_inputs.item);
    const QString style = ItemMount::style(id());
    for (std::size_t k = 0; k < tapes.size(); ++k) {
        const TapePlacement &tape = tapes[k];
        TapeView(style, tape.angle, ItemMount::tapeSeed(id(), int(k)), tape.length)
            .paint(painter, QPointF(tape.at.x() * w, tape.at.y() * h));
    }
    // Ink shows only where the face or a tape is.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    for (const auto &ink : m_inkFaces)
        if (ink)
            ink->paint(painter, m_size, faceContext);
}

void ItemLayer::scheduleFaceChange(const PaintContext &faceContext)
{
    // Ends up as the earliest change among the face and its ink, or empty when none of them
    // changes by itself, which also stops the timer.
    m_imageExpires = std::nullopt;
    if (m_face)
        m_imageExpires = m_face->nextChange(faceContext);
    for (const auto &ink : m_inkFaces)
        if (ink)
            if (const std::optional<Date> next = ink->nextChange(faceContext))
                m_imageExpires = m_imageExpires ? std::min(*m_imageExpires, *next) : *next;
    // A face that changes by itself (a minute ticking over) is drawn again
    // at that moment, and not before.
    if (m_imageExpires) {
        const double wait = m_imageExpires->secondsSince(faceContext.now);
        // Rounded up to whole milliseconds so as not to fire early: 0.2504 s becomes 251. A moment
        // already past gives 0. A wait of more than a day is cut to one, and faceTicked() then
        // waits out the rest.
        m_faceTimer.start(int(std::clamp(std::ceil(wait * 1000), 0.0, 86'400'000.0)));
    } else {
        m_faceTimer.stop();
    }
}

// The part of the face that looks different now from when the picture was drawn. No value means
// the whole picture has to be made again; an empty rectangle means nothing differs, and callers
// must keep the two apart.
std::optional<QRectF> ItemLayer::changedPart(const PaintContext &context) const
{
    // A graded copy is separate from m_image, so mending a part of m_image would not show in it.
    if (m_image.isNull() || !m_imageContext || !m_face || !m_graded.isNull())
        return std::nullopt;
    // A carousel easing to a new shape stretches its whole picture.
    const Date t = now();
    if (m_frameWidth.value(t) != m_size.width() || m_frameHeight.value(t) != m_size.height())
        return std::nullopt;
    // Ink that is still being drawn changes where the face cannot tell.
    for (const auto &ink : m_inkFaces)
        if (ink && ink->nextChange(*m_imageContext))
            return std::nullopt;
    PaintContext faceContext = context;
    // The picture's own scale, as in the context it was drawn with, so that the two differ in time
    // and not in size.
    faceContext.deviceScale = m_imageDeviceScale;
    return m_face->changedArea(*m_imageContext, faceContext, m_size);
}

// Draws nothing itself. It asks Qt to repaint the changed part, and the drawing happens when that
// paint reaches ensureImage() and redrawPart().
void ItemLayer::faceTicked()
{
    const PaintContext context = m_host.paintContext();
    // A coarse timer may fire before the moment it was set for (by up to a
    // twentieth of its wait), and the board's clock is not the timer's: the
    // paint asked for then would find nothing due, draw nothing and set no
    // next change, and the face would stand still until something else
    // painted over it. It waits out the rest.
    if (m_imageExpires && context.now < *m_imageExpires) {
        const double rest = m_imageExpires->secondsSince(context.now);
        m_faceTimer.start(int(std::clamp(std::ceil(rest * 1000), 1.0, 86'400'000.0)));
        return;
    }
    const std::optional<QRectF> part = changedPart(context);
    if (!part) {
        invalidateImage();
        return;
    }
    if (part->isEmpty()) {
        // Nothing shows differently yet: wait for the next change.
        PaintContext faceContext = context;
        faceContext.deviceScale = m_imageDeviceScale;
        scheduleFaceChange(faceContext);
        return;
    }
    // Notes what Qt has already been asked to repaint, so redrawPart() need not ask for the same
    // part again.
    m_announced |= *part;
    update(localOf(*part));
}

// From points on the face to pixels of m_image, with a pixel of room on each side. A part of 30 by
// 10 at (10, 20) and a scale of 2 starts at pixel (100, 120) and is 60 by 20, so the result is 62
// by 22 at (99, 119).
QRect ItemLayer::imagePixelsOf(const QRectF &facePart) const
{
    const double ds = m_imageDeviceScale;
    return QRectF((facePart.topLeft() + QPointF(imageMargin, imageMargin)) * ds, facePart.size() * ds)
               .toAlignedRect()
               .adjusted(-1, -1, 1, 1) &
           m_image.rect();
}

QRect ItemLayer::compositePixelsOf(const QRect &imagePixels) const
{
    // Content is laid into the composite raised by its lift.
    return QRectF(imagePixels)
               .translated(0, -m_shadowElevation.lift * m_imageDeviceScale)
               .toAlignedRect()
               .adjusted(-1, -1, 1, 1) &
           m_image.rect();
}

QRectF ItemLayer::localOf(const QRectF &facePart) const
{
    // The composite's pixels as paint() lays them, raised by the rise, and
    // a pixel of room for the smoothing of the blit.
    const double ds = m_imageDeviceScale;
    const QRectF pixels = QRectF(compositePixelsOf(imagePixelsOf(facePart))).adjusted(-1, -1, 1, 1);
    // The same corner as `target` in paint(); if one is changed the other must follow, or repaints
    // would miss the part.
    const QPointF origin(-m_size.width() / 2 - imageMargin,
                         -m_size.height() / 2 - imageMargin - m_rise.value(now()));
    return QRectF(origin + pixels.topLeft() / ds, pixels.size() / ds);
}

// Draws only the changed part of the picture again and carries the change through to the composite
// and the device copy. It returns false, with nothing touched, when the whole has to be drawn. An
// empty part is a success: only the context and the next change move on.
bool ItemLayer::redrawPart(const PaintContext &context)
{
    const std::optional<QRectF> part = changedPart(context);
    if (!part)
        return false;
    PaintContext faceContext = context;
    faceContext.deviceScale = m_imageDeviceScale;
    if (!part->isEmpty()) {
        const double ds = m_imageDeviceScale;
        const QRect pixels = imagePixelsOf(*part);
        // Kept to see whether the part's outline changed, which decides if the shadows can stay.
        const QImage before = m_image.copy(pixels);
        {
            QPainter painter(&m_image);
            clearForDrawing(painter, pixels);
            paintContent(painter, faceContext);
        }
        const double seed = BoardSeed::unit(id(), paperSalt) * 997;
        if (BoardShaders::hasLibrary())
            ItemPasses::paperTooth(m_image, seed, grain(m_inputs.item.kind()), ds, pixels);
        // The same passes in the same order as in ensureImage(), held to these pixels. Elsewhere
        // the picture already carries them, and a second multiply would darken it.
        ItemPasses::multiply(m_image, m_inputs.light, pixels);
        ++m_flattenCount;
        ++m_partCount;
        // A changed outline changes the shadow around it, which reaches beyond the part, so
        // shadows and composite are both made again.
        if (!sameShape(before, m_image.copy(pixels))) {
            m_shadowsValid = false;
            m_compositeValid = false;
        } else if (m_compositeValid && m_shadowsValid) {
            // Only the part is laid again over the shadows; the composite's
            // bounds hold, as its shape does.
            const QRect laid = compositePixelsOf(pixels);
            QPainter composer(&m_composite);
            clearForDrawing(composer, laid);
            layComposite(composer, m_image);
            composer.end();
            // The copy on the device's pixels follows, in the rows that part
            // falls in: whole rows, as Qt smooths a turned picture from where
            // each row's run starts, so a run cut short would differ.
            if (!m_deviceImage.isNull()) {
                // m_devicePlacement maps the layer's points to pixels of the device copy, so the
                // part is turned into local points first.
                const QRect device = m_devicePlacement.mapRect(localOf(*part)).toAlignedRect();
                m_deviceDirty |= QRect(0, device.top() - 1, m_deviceImage.width(), device.height() + 2) &
                                 m_deviceImage.rect();
            }
        }
        // The paint under way shows it only where it was asked for.
        if (!m_announced.contains(*part))
            update(localOf(*part));
    }
    // What was announced is now drawn, and the context moves on with the picture so the next
    // comparison starts from here.
    m_announced = QRectF();
    m_imageContext = faceContext;
    scheduleFaceChange(faceContext);
    return true;
}

// Shared by all layers. When it is off, paint() draws the composite straight through the painter's
// transform.
bool ItemLayer::s_deviceCaching = true;

void ItemLayer::setDeviceCaching(bool cached)
{
    s_deviceCaching = cached;
}

// Compares alpha alone, as the shadows depend on the outline and not on the colours. Null pictures
// and differing sizes or formats count as different, which costs new shadows but never keeps wrong
// ones. The format test also makes it valid to read the rows as QRgb.
bool ItemLayer::sameShape(const QImage &a, const QImage &b)
{
    if (a.isNull() || a.size() != b.size() || a.format() != b.format() ||
        a.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0, width = a.width(); x < width; ++x)
            if (qAlpha(p[x]) != qAlpha(q[x]))
                return false;
    }
    return true;
}

void ItemLayer::ensureShadows()
{
    const BoardElevation wanted = elevation();
    // The flag alone is not enough: the elevation can change with the state while the picture
    // stays the same.
    if (m_shadowsValid && wanted == m_shadowElevation)
        return;
    m_shadowElevation = wanted;
    m_shadowsValid = true;
    ++m_shadowCount;
    // Shadows are soft: they are made from a smaller copy of the layer and
    // drawn back scaled up, which keeps the blur cheap.
    auto make = [this](const Shadow &shadow, int reduce) {
        // A null image stands for no shadow, and layComposite() passes over it.
        if (shadow.color.a <= 0)
            return QImage();
        QImage image =
            m_image.scaled(std::max(1, m_image.width() / reduce), std::max(1, m_image.height() / reduce),
                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        {
            QPainter painter(&image);
            // SourceIn keeps the copy's alpha and replaces its colours, which leaves a silhouette
            // of the item in the shadow's colour.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), toQColor(shadow.color));
        }
        // The blur is given in points and needed in pixels of the smaller copy: a sigma of 8 at a
        // device scale of 2, reduced by 4, becomes 4.
        SoftShadow::blur(image, SoftShadow::sigmaFor(shadow.radius) * m_imageDeviceScale / reduce);
        return image;
    };
    m_ambientShadow = make(wanted.ambient, 4);
    m_contactShadow = make(wanted.contact, 2);
    m_compositeValid = false;
}

// Lays the shadows and then the content over them, all raised by the lift. paint() uses it for the
// whole composite and redrawPart() for a clipped part, so both give matching pixels.
void ItemLayer::layComposite(QPainter &composer, const QImage &content) const
{
    composer.setRenderHint(QPainter::SmoothPixmapTransform);
    const double ds = m_imageDeviceScale;
    const double lift = m_shadowElevation.lift;
    // The shadow pictures are smaller than this rectangle, and drawing them into it scales them
    // back to full size.
    const QRectF whole(QPointF(0, 0), QSizeF(m_image.size()));
    if (!m_ambientShadow.isNull())
        composer.drawImage(
            whole.translated(m_shadowElevation.ambient.x * ds, (m_shadowElevation.ambient.y - lift) * ds),
            m_ambientShadow);
    if (!m_contactShadow.isNull())
        composer.drawImage(
            whole.translated(m_shadowElevation.contact.x * ds, (m_shadowElevation.contact.y - lift) * ds),
            m_contactShadow);
    composer.drawImage(whole.translated(0, -lift * ds), content);
}

void ItemLayer::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *widget)
{
    const QTransform world = painter->worldTransform();
    const double dpr = widget ? widget->devicePixelRatioF() : painter->device()->devicePixelRatioF();
    // The root of the determinant gives the scale whatever the rotation: a layer turned by 30
    // degrees and scaled by 1.5 gives 1.5.
    const double onScreen = std::sqrt(std::abs(world.determinant()));
    const double deviceScale = std::max(0.05, onScreen * dpr);
    ensureImage(deviceScale);
    ensureShadows();

    const Date t = now();
    const QImage *content = &m_image;
    const double develop = m_develop.value(t);
    const bool grading = m_inputs.decoration.arriving.contains(id()) && develop < 1;
    // The graded copy is made once for each develop value, from m_image and not from the last
    // copy, so the grading does not build up.
    if (grading && m_gradedDevelop != develop) {
        m_graded = m_image.copy();
        // Washed out and light at first, full colour once developed.
        ItemPasses::grade(m_graded, 0.12 + 0.88 * develop, 0.62 + 0.38 * develop, 0.22 * (1 - develop));
        m_gradedDevelop = develop;
        m_compositeValid = false;
    }
    if (grading)
        content = &m_graded;
    // Catches the switch from graded to plain content when the print is fully developed, as well
    // as the switch the other way.
    if (m_compositeGraded != grading)
        m_compositeValid = false;

    // Shadows and content are laid into one image once, so a frame draws
    // each layer with a single blit.
    if (!m_compositeValid) {
        m_composite = QImage(m_image.size(), QImage::Format_ARGB32_Premultiplied);
        m_composite.fill(Qt::transparent);
        QPainter composer(&m_composite);
        layComposite(composer, *content);
        composer.end();
        m_compositeBounds = opaqueBounds(m_composite);
        m_compositeValid = true;
        // The device copy was made from the old composite; dropping it makes the size test further
        // down fail, so it is built again.
        m_deviceImage = QImage();
        m_compositeGraded = grading;
    }

    const double w = m_size.width();
    const double h = m_size.height();
    // The rise eases with the state; it lifts shadows and content together.
    const QRectF target(-w / 2 - imageMargin, -h / 2 - imageMargin - m_rise.value(t), w + 2 * imageMargin,
                        h + 2 * imageMargin);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // While a carousel's frame eases to a new shape its picture follows it.
    const double frameW = m_frameWidth.value(t);
    const double frameH = m_frameHeight.value(t);
    if (frameW > 0 && frameH > 0 && (frameW != w || frameH != h))
        painter->scale(frameW / w, frameH / h);
    // Only the part that holds anything: the margins are mostly clear.
    const double ds = m_imageDeviceScale;
    const QRectF source(m_compositeBounds);
    const QRectF drawn(target.topLeft() + source.topLeft() / ds, source.size() / ds);
    const double devicePixels = painter->device()->devicePixelRatioF();
    // The device copy is only used with the raster engine. Other engines get the composite
    // directly and transform it themselves.
    if (!s_deviceCaching || !painter->paintEngine() ||
        painter->paintEngine()->type() != QPaintEngine::Raster || !(devicePixels > 0)) {
        paintInBands(*painter, drawn, [&] { painter->drawImage(drawn, m_composite, source); });
        return;
    }
    // The layer as it falls on the device's pixels, turned and smoothed
    // once: a frame that paints it again (the cloth moving beneath) blends
    // an untransformed copy.
    const QTransform toDevice = painter->deviceTransform();
    const QRect pixels = toDevice.mapRect(drawn).toAlignedRect();
    // The device transform moved so that the layer's pixels start at (0, 0) of the copy. A move by
    // whole pixels can leave it unchanged, and the copy is then used again at its new place.
    const QTransform placed = toDevice * QTransform::fromTranslate(-pixels.left(), -pixels.top());
    if (m_deviceImage.size() != pixels.size() || m_devicePlacement != placed) {
        m_deviceImage = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        // A new image starts with undefined pixels, so all of it is marked to be cleared and
        // drawn. redrawPart() marks only some rows.
        m_deviceDirty = m_deviceImage.rect();
        m_devicePlacement = placed;
    }
    if (!m_deviceDirty.isEmpty()) {
        QPainter onDevice(&m_deviceImage);
        clearForDrawing(onDevice, m_deviceDirty);
        // Drawn as the frame's painter would draw it straight through, in
        // bands of whole rows short enough that the raster engine keeps the
        // smoothing on this thread: waking its helpers for a ticking
        // number's few rows costs more than the work.
        onDevice.setRenderHints(painter->renderHints());
        constexpr int bandRows = 4;
        for (int top = m_deviceDirty.top(); top <= m_deviceDirty.bottom(); top += bandRows) {
            // The clip is given in pixels of the copy, so the transform is taken off before it is
            // set and put back after.
            onDevice.resetTransform();
            // The last band is cut to the rows that are left: rows 10 to 18 are drawn from 10, 14
            // and 18, the last band being one row high.
            onDevice.setClipRect(QRect(m_deviceDirty.left(), top, m_deviceDirty.width(),
                                       std::min(bandRows, m_deviceDirty.bottom() + 1 - top)));
            onDevice.setTransform(placed);
            onDevice.drawImage(drawn, m_composite, source);
        }
        m_deviceDirty = QRect();
    }
    // Drawn in the device's own pixels: the world undone, leaving what lies
    // beneath it (the pixel ratio, the offset of a widget drawn into its
    // window's picture).
    const QTransform beneath = painter->worldTransform().inverted() * toDevice;
    painter->save();
    // Together with what lies beneath, this comes to no transform at all, so the copy is laid at
    // plain device pixels.
    painter->setWorldTransform(beneath.inverted());
    // Pixel for pixel: nothing to smooth, and a smoothed blit is never the
    // engine's plain copy.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRectF placedAt(pixels);
    paintInBands(
        *painter, placedAt,
        [&] { painter->drawImage(placedAt, m_deviceImage, QRectF(m_deviceImage.rect())); }, 0);
    painter->restore();
}

// --- gestures

void ItemLayer::hoverEnterEvent(QGraphicsSceneHoverEvent *event)
{
    if (!isEditable(m_inputs.mode))
        return;
    m_hovering = true;
    // Hovering changes the elevation, so the shadows are made again for the state that begins
    // here.
    m_shadowsValid = false;
    hoverFace(facePoint(event->pos()));
    step(now());
    update();
}

void ItemLayer::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    if (!isEditable(m_inputs.mode))
        return;
    hoverFace(facePoint(event->pos()));
}

void ItemLayer::hoverLeaveEvent(QGraphicsSceneHoverEvent *)
{
    if (!isEditable(m_inputs.mode))
        return;
    m_hovering = false;
    m_shadowsValid = false;
    hoverFace(std::nullopt);
    step(now());
    update();
}

void ItemLayer::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (!isEditable(m_inputs.mode) || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Marks a press as under way: moves and releases do nothing without it. It is kept in screen
    // points because the item itself moves during a drag.
    m_pressAt = event->screenPos();
    const PaintContext context = m_host.paintContext();
    {
        FaceCall call(*this);
        // A press the face used is the face's alone; mouseMoveEvent() then starts no drag and the
        // release selects nothing.
        m_pressUsedByFace = m_face && m_face->press(facePoint(event->pos()), context);
    }
    if (m_pressUsedByFace) {
        // A button on the face may have changed what it shows (a chosen
        // length) or the field it wants.
        invalidateImage();
        syncField();
    }
    event->accept();
}

void ItemLayer::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    if (!isEditable(m_inputs.mode) || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Qt sends the second press of a double click here and not to mousePressEvent(). The first
    // release has already selected the item, and the release after this one reads the count and
    // activates it.
    m_clickCount = 2;
    m_pressAt = event->screenPos();
    {
        FaceCall call(*this);
        m_pressUsedByFace = m_face && m_face->doublePress(facePoint(event->pos()), m_host.paintContext());
    }
    if (m_pressUsedByFace) {
        invalidateImage();
        syncField();
    }
    event->accept();
}

void ItemLayer::beginDrag(bool turns)
{
    m_grip = Grip{m_inputs.item.center, m_inputs.item.rotationDegrees, turns};
    // A turn has no opening call to the host; it only reports its end.
    if (!turns)
        m_host.callbacks().onDragBegan(id());
}

QPointF ItemLayer::dragCentre(QSizeF travel) const
{
    // Pointer travel is in screen points and the centre in board points: 50 on screen at a view
    // scale of 2 is 25 on the board. A scale of zero gives no movement instead of a division by
    // zero.
    const double s = m_inputs.transform.scale();
    const QPointF moved = s > 0 ? QPointF(travel.width() / s, travel.height() / s) : QPointF();
    return m_grip->centre + moved;
}

void ItemLayer::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (!m_pressAt || m_pressUsedByFace)
        return;
    const QPointF delta = event->screenPos() - *m_pressAt;
    // A hand that shakes by less than 2 points still clicks. Once the drag has begun the test no
    // longer applies, so coming back to the start does not turn it into a click.
    if (!m_grip && QLineF(QPointF(), delta).length() < 2)
        return;
    // The Alt key is read only at this moment, so pressing or letting go of it later does not
    // change a drag into a turn.
    if (!m_grip)
        beginDrag(event->modifiers().testFlag(Qt::AltModifier));
    const QSizeF travel(delta.x(), delta.y());
    if (m_grip->turns) {
        // A quarter of a degree for each point sideways, always counted from the rotation at the
        // start: 40 points to the right add 10 degrees before settling.
        m_turned = BoardRotation::settle(m_grip->rotation + 0.25 * travel.width());
    } else {
        m_held = dragCentre(travel);
        m_host.callbacks().onDragChanged(id(), *m_held, event->screenPos());
    }
    step(now());
}

void ItemLayer::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (!m_pressAt)
        return;
    const QPointF delta = event->screenPos() - *m_pressAt;
    m_pressAt.reset();
    const int clicks = std::exchange(m_clickCount, 0);
    if (m_grip) {
        const QSizeF travel(delta.x(), delta.y());
        const Grip grip = *m_grip;
        const QUuid itemId = id();
        if (grip.turns) {
            const double settled = BoardRotation::settle(grip.rotation + 0.25 * travel.width());
            // The eased value takes over what the gesture last showed before m_turned is cleared,
            // so the item does not jump at the release. The drag below does the same with the
            // centre.
            m_rotation.set(settled);
            m_host.callbacks().onRotateEnded(itemId, settled);
        } else {
            const QPointF centre = dragCentre(travel);
            m_x.set(centre.x());
            m_y.set(centre.y());
            m_host.callbacks().onDragEnded(itemId, centre, event->screenPos());
        }
        m_held.reset();
        m_turned.reset();
        m_grip.reset();
        // The model keeps its old values until the editor answers: spring back
        // to them unless a new board arrives first.
        const Date t = now();
        // m_inputs is read after the callback: if the host answered within it, these are already
        // the new values and the item stays where it was dropped.
        m_x.animateTo(m_inputs.item.center.x(), DS::Motion::arrival, t);
        m_y.animateTo(m_inputs.item.center.y(), DS::Motion::arrival, t);
        m_rotation.animateTo(m_inputs.item.rotationDegrees, DS::Motion::tick, t);
        step(t);
        return;
    }
    if (m_pressUsedByFace)
        return;
    const QUuid itemId = id();
    if (clicks < 2) {
        m_host.callbacks().onSelect(itemId);
    } else if (event->modifiers().testFlag(Qt::ShiftModifier) && m_inputs.item.kind() == ItemKind::photo) {
        m_host.callbacks().onReplaceMedia(itemId);
    } else {
        m_host.callbacks().onActivate(itemId);
    }
}

void ItemLayer::contextMenuEvent(QGraphicsSceneContextMenuEvent *event)
{
    if (!isEditable(m_inputs.mode)) {
        event->ignore();
        return;
    }
    QMenu *menu =
        ItemMenu::build(m_inputs.item, !m_inputs.ink.empty(), m_host.callbacks(), m_host.menuParent());
    // popup() returns while the menu is still open, so the menu has to delete itself once it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->screenPos());
    event->accept();
}

void ItemLayer::pull(QSizeF travel)
{
    // Set at the first movement and kept, since each travel is applied to the scale at the start
    // and not to the one already pulled.
    if (!m_pullBase)
        m_pullBase = m_inputs.item.scale;
    m_resizing =
        GripPull::pulled(travel, *m_pullBase, m_size, m_turned.value_or(m_inputs.item.rotationDegrees),
                         m_inputs.transform.scale());
    step(now());
}

void ItemLayer::endPull(QSizeF travel)
{
    // Falls back to the model's scale when the release comes without any pull before it.
    const double base = m_pullBase.value_or(m_inputs.item.scale);
    const double scale = GripPull::pulled(
        travel, base, m_size, m_turned.value_or(m_inputs.item.rotationDegrees), m_inputs.transform.scale());
    m_host.callbacks().onScaleEnded(id(), scale);
    // Starts from the scale on show, then eases to the model's, which is the new one if the host
    // has already answered.
    m_scale.set(m_resizing.value_or(scale));
    m_resizing.reset();
    m_pullBase.reset();
    m_scale.animateTo(m_inputs.item.scale, DS::Motion::arrival, now());
    step(now());
}

void ItemLayer::rotateGesture(double degrees, bool ended)
{
    if (!isEditable(m_inputs.mode))
        return;
    // A turn begins only from one degree on, and the end of a gesture that never began is ignored.
    // After that smaller angles count as well.
    if (!m_grip && (ended || std::abs(degrees) < 1))
        return;
    const double base = m_grip ? m_grip->rotation : m_inputs.item.rotationDegrees;
    // Uses the same grip as a turn with the mouse, so that the base rotation stays fixed while
    // `degrees` adds to it.
    if (!m_grip)
        m_grip = Grip{m_inputs.item.center, base, true};
    const double settled = BoardRotation::settle(base + degrees);
    if (!ended) {
        m_turned = settled;
    } else {
        m_host.callbacks().onRotateEnded(id(), settled);
        m_rotation.set(settled);
        m_turned.reset();
        m_grip.reset();
        m_rotation.animateTo(m_inputs.item.rotationDegrees, DS::Motion::tick, now());
    }
    step(now());
}

void ItemLayer::magnifyGesture(double magnification, bool ended)
{
    if (!isEditable(m_inputs.mode) || !BoardSpec::canResize(m_inputs.item.kind()))
        return;
    // The same guard for the scale: a change below one hundredth starts nothing, and an end
    // without a start is dropped.
    if (!m_resizing && (ended || std::abs(magnification - 1) < 0.01))
        return;
    // The factor applies to the model's scale, which stays as it was during the gesture: 1.2
    // magnified by 1.5 asks for 1.8, before settling.
    const double settled = BoardSpec::settleScale(m_inputs.item.scale * magnification);
    if (!ended) {
        m_resizing = settled;
    } else {
        m_host.callbacks().onScaleEnded(id(), settled);
        m_scale.set(settled);
        m_resizing.reset();
        m_scale.animateTo(m_inputs.item.scale, DS::Motion::arrival, now());
    }
    step(now());
}

} // namespace quillet
