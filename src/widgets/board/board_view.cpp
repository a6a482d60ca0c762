/*
 * Shows a board as a graphics scene with one layer per shown item, above a backdrop painted in
 * view space. New boards, presence and decorations lead to reconcile(), which compares the board
 * with the living layers, refreshes those whose inputs changed, makes new ones and sends off the
 * rest. The driver's clock times motion, while a coarse date, moved on by a timer, sets the time
 * faces are made from. Below full saturation, painting goes through off-screen pictures that are
 * graded and copied out.
 */
#include "board_view.h"

#include "core/model/board_constants.h"
#include "design/gui_color.h"
#include "design/oklab.h"
#include "design/tokens.h"
#include "item_passes.h"
#include "item_text_field.h"
#include "thread_layer.h"
#include "widgets/items/presence_faces.h"
#include "widgets/items/system_time_events.h"
#include "widgets/support/ambient_motion.h"
#include "widgets/support/ambient_motion_monitor.h"
#include "widgets/support/animation_driver.h"
#include "widgets/support/banded_paint.h"
#include "widgets/support/board_image_store.h"
#include "widgets/window/window_backdrop.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

namespace quillet {

namespace {

// In seconds, counted from the epoch: a time of 1000 lies in the step from 900 to 1200.
constexpr double coarseStep = 300;
constexpr double threadShownFor = 10;
constexpr double poofDuration = 0.25;

} // namespace

BoardView::BoardView(BoardMode mode, AnimationDriver *driver, QWidget *parent)
    : QGraphicsView(parent), m_mode(mode), m_driver(driver)
{
    // A driver passed in is only borrowed; without one the view owns its own. This comes first
    // because the coarse date and the backdrop both read the driver.
    if (!m_driver) {
        m_ownDriver = std::make_unique<AnimationDriver>();
        m_driver = m_ownDriver.get();
    }
    // Lamp and coarse date are set before updateTransform() below, which may already run
    // reconcile() and use both.
    m_lamp = &BoardView::lampByHour;
    m_coarseDate = m_driver->now();

    // No index has to be kept up while layers move; lookups walk through the items instead.
    m_scene.setItemIndexMethod(QGraphicsScene::NoIndex);
    setScene(&m_scene);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Fixed alignment and no anchors leave the mapping to updateTransform(); otherwise Qt would
    // shift the scene by itself on a resize.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setOptimizationFlag(QGraphicsView::DontAdjustForAntialiasing);
    // Qt no longer clears the exposed area before a paint, so the drawing has to cover all of it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setInteractive(isEditable(mode));
    setMouseTracking(isEditable(mode));
    setContextMenuPolicy(isEditable(mode) ? Qt::DefaultContextMenu : Qt::NoContextMenu);

    // Single shot, because checkTime() works out the wait to the next step anew after each firing.
    m_coarseTimer.setSingleShot(true);
    m_coarseTimer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_coarseTimer, &QTimer::timeout, this, &BoardView::checkTime);
    m_threadTimer.setSingleShot(true);
    connect(&m_threadTimer, &QTimer::timeout, this, &BoardView::updateThread);

    updateTransform();
    scheduleCoarseClock();
    // The coarse clock also moves, and every face is drawn again, when the
    // system clock is set, the day turns, the zone changes or the computer wakes.
    connect(&SystemTimeEvents::shared(), &SystemTimeEvents::changed, this, &BoardView::timeChanged);

    m_backdrop = std::make_unique<WindowBackdrop>(*m_driver, nullptr, m_driver->clock());
    m_backdrop->setEditable(isEditable(mode));
    // The lambdas look up m_callbacks when they run, so callbacks set later take effect without
    // wiring the backdrop again.
    m_backdrop->setActions([this] { m_callbacks.onLocationConnect(); },
                           [this] { m_callbacks.onLocationOpenPrivacy(); });
    connect(m_backdrop.get(), &WindowBackdrop::changed, this,
            [this](const QRegion &area) { viewport()->update(area); });
    updateBackdrop();
}

BoardView::~BoardView()
{
    // Layers unsubscribe from the driver as they go.
    m_scene.clear();
    // The scene owned the layers and has just deleted them, so the map holds only dangling
    // pointers by now.
    m_layers.clear();
}

void BoardView::setBoard(const Board &board)
{
    if (board == m_board)
        return;
    m_board = board;
    m_backdrop->setBackground(board.background);
    reconcile();
    updateThread();
}

void BoardView::setPresence(const BoardPresence &presence)
{
    if (presence == m_presence)
        return;
    m_presence = presence;
    m_backdrop->setPresence(presence);
    // sameContext() does not compare the presence, so the flag is what makes the layers take new
    // inputs.
    reconcile(true);
}

void BoardView::setDecoration(const BoardDecoration &decoration)
{
    if (decoration == m_decoration)
        return;
    m_decoration = decoration;
    reconcile();
}

void BoardView::setCallbacks(const BoardCallbacks &callbacks)
{
    m_callbacks = callbacks;
}

void BoardView::setEnvironment(const BoardEnvironment &environment)
{
    if (environment == m_environment)
        return;
    // The changes are worked out before m_environment is overwritten, while the old values can
    // still be compared.
    const bool clockChanged = environment.windowClock != m_environment.windowClock;
    // Faces that move by themselves (a countdown's seconds) wait while the
    // board is unseen: coming into sight, they are set going again.
    const bool cameIntoSight = environment.isSeen && !m_environment.isSeen;
    const bool imagesChanged = environment.images != m_environment.images;
    m_environment = environment;
    if (imagesChanged) {
        // The old store is cut off first, or its signals would go on remaking faces after it was
        // replaced.
        for (const auto &connection : std::as_const(m_imageConnections))
            disconnect(connection);
        m_imageConnections.clear();
        if (BoardImageStore *images = environment.images) {
            // New pictures leave items and context equal, so the second flag is needed to get past
            // the skip in reconcile().
            const auto remake = [this] { reconcile(false, true); };
            m_imageConnections = {connect(images, &BoardImageStore::mediaChanged, this, remake),
                                  connect(images, &BoardImageStore::artworkChanged, this, remake),
                                  connect(images, &BoardImageStore::facesChanged, this, remake)};
        }
    }
    // The driver learns that the board is seen before the layers are set going again below.
    m_driver->setSeen(environment.isSeen);
    updateBackdrop();
    if (cameIntoSight)
        for (ItemLayer *layer : std::as_const(m_layers))
            layer->cameIntoSight();
    // itemsNow() prefers the window clock, so a new one changes the time faces are made from.
    if (clockChanged)
        reconcile(true);
}

void BoardView::setFaceProvider(ItemFaceProvider provider)
{
    m_faceProvider = std::move(provider);
    // Every face is made again by the new provider.
    for (ItemLayer *layer : std::as_const(m_layers))
        m_scene.removeItem(layer), delete layer;
    // With the map empty, reconcile() finds no layer for any item and builds each one afresh.
    m_layers.clear();
    reconcile(true);
}

void BoardView::setThreadFaceProvider(ThreadFaceProvider provider)
{
    m_threadFaceProvider = std::move(provider);
    // Deleting a graphics item also takes it out of its scene. updateThread() makes a new one only
    // if the thread is still due.
    delete m_thread;
    m_thread = nullptr;
    updateThread();
}

void BoardView::setRoomLamp(std::function<double(const BoardPresence &, Date)> lamp)
{
    // An empty function falls back to the built-in lamp, so reconcile() can call m_lamp without a
    // check.
    m_lamp = lamp ? std::move(lamp) : &BoardView::lampByHour;
    reconcile();
}

// Gives 0 by day and 1 by night, from the local hour alone. Hours 7 to 18 set the altitude to 20,
// so e is -18 / 12 clamped to 0; other hours set -20, so e is 22 / 12 clamped to 1. The smooth
// curve would only show for altitudes between -10 and 2.
double BoardView::lampByHour(const BoardPresence &, Date at)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(at.secondsSince1970 * 1000)));
    const int hour = local.time().hour();
    const double altitude = hour >= 7 && hour <= 18 ? 20 : -20;
    const double e = std::clamp((2 - altitude) / 12, 0.0, 1.0);
    return (3 - 2 * e) * e * e;
}

// This time stays the same between coarse steps, which lets sameContext() recognise unchanged
// layers. The frame's time would differ on nearly every call and refresh them all.
Date BoardView::itemsNow() const
{
    return m_environment.windowClock.value_or(m_coarseDate);
}

PaintContext BoardView::paintContext() const
{
    PaintContext context;
    // Faces run their own little clocks on the frame's time; what they are
    // made from follows the coarse clock (the request's `now`).
    context.now = m_environment.windowClock.value_or(m_driver->now());
    context.deviceScale = devicePixelRatioF();
    context.reduceMotion = m_environment.reduceMotion;
    context.isSeen = m_environment.isSeen;
    context.animationsPaused =
        !m_environment.isSeen || !isAmbientAllowed(m_environment.ambientEnabled, m_environment.reduceMotion);
    return context;
}

// Tries the set provider, then the presence faces, then the placeholder; a provider returns null
// to pass an item on. The board scale is filled in from m_transform, so that must be current
// before faces are made.
std::unique_ptr<ItemFace> BoardView::makeFace(const BoardItem &item, std::optional<InkPlacement> ink) const
{
    BoardEnvironment environment = m_environment;
    environment.boardScale = m_transform.scale();
    const FaceRequest request{item,        m_presence,  m_mode,     m_decoration,
                              m_callbacks, environment, itemsNow(), std::move(ink)};
    if (m_faceProvider)
        if (std::unique_ptr<ItemFace> face = m_faceProvider(request))
            return face;
    // The built-in faces of the kinds that draw from the presence and time.
    if (std::unique_ptr<ItemFace> face = presenceItemFace(request))
        return face;
    return placeholderFace(request);
}

// Works in three steps: the room's light, a walk through the items from the bottom up, and the
// removal of layers the walk did not meet. Either flag turns off the skip for unchanged layers.
void BoardView::reconcile(bool presenceChanged, bool picturesChanged)
{
    const Date now = itemsNow();
    // A lamp function set from outside may return values beyond 0 to 1, so the mixing weight is
    // clamped.
    const double lamp = std::clamp(m_lamp(m_presence, now), 0.0, 1.0);
    m_light = toQColor(mixPerceptual(DS::Room::daylight, DS::Room::lamplight, lamp));

    const std::vector<BoardItem> byZ = m_board.itemsByZ();
    // Ink drawn on another item gets no layer of its own. It is gathered here in z order and
    // handed to the layer of the item it lies on.
    QHash<QUuid, std::vector<BoardItem>> inkOn;
    for (const BoardItem &item : byZ)
        if (const std::optional<QUuid> on = item.drawnOn())
            inkOn[*on].push_back(item);

    QSet<QUuid> shownIds;
    // Counts only items that get a layer: for a location, a note and a photo from the bottom up,
    // the note gets 0 and the photo 1. A qreal holds such small ranks exactly, unlike every 64-bit
    // integer.
    int rank = 0;
    for (const BoardItem &item : byZ) {
        if (item.kind() == ItemKind::location || item.drawnOn())
            continue;
        std::vector<BoardItem> ink = inkOn.value(item.id);
        ItemLayer *layer = m_layers.value(item.id);
        // Only the layers of items that changed take new inputs: a flood of
        // the other person's moves touches one note of a full board, and the
        // rest keep their faces, animations and pictures untouched.
        if (layer && !presenceChanged && !picturesChanged && layer->inputs().item == item &&
            layer->inputs().ink == ink && sameContext(layer->inputs(), now)) {
            // An unchanged item can still change rank when another is added, removed or restacked.
            if (layer->zValue() != rank)
                layer->setZValue(rank);
            ++rank;
            shownIds.insert(item.id);
            continue;
        }
        ItemLayer::Inputs inputs{item, std::move(ink), m_transform,    m_mode, m_decoration, m_light,
                                 now,  presenceChanged, picturesChanged};
        if (layer) {
            layer->setInputs(std::move(inputs));
        } else {
            layer = new ItemLayer(*this, std::move(inputs));
            // The scene takes ownership; m_layers only finds layers by id.
            m_scene.addItem(layer);
            m_layers.insert(item.id, layer);
        }
        // The rank in the board's order, never the 64-bit z itself.
        if (layer->zValue() != rank)
            layer->setZValue(rank);
        ++rank;
        shownIds.insert(item.id);
    }
    for (auto it = m_layers.begin(); it != m_layers.end();) {
        if (shownIds.contains(it.key())) {
            ++it;
            continue;
        }
        ItemLayer *layer = it.value();
        // The layer leaves the map before it is deleted or puffed away, so an item that returns
        // with the same id gets a fresh layer while the old one still fades.
        it = m_layers.erase(it);
        // A falling item has already fallen out of sight.
        if (m_decoration.falling.contains(layer->id())) {
            m_scene.removeItem(layer);
            delete layer;
        } else {
            poof(layer);
        }
    }
}

// Covers the inputs other than item and ink. The decoration is compared whole, so a mark on one
// item refreshes every layer.
bool BoardView::sameContext(const ItemLayer::Inputs &inputs, Date now) const
{
    return inputs.now == now && inputs.transform == m_transform && inputs.mode == m_mode &&
           inputs.light == m_light && inputs.decoration == m_decoration;
}

void BoardView::poof(ItemLayer *layer)
{
    // A quick puff: the layer swells and fades, then goes.
    layer->closeTextField();
    // The layer stays in the scene while it fades, so it must stop taking clicks and hovers.
    layer->setAcceptedMouseButtons(Qt::NoButton);
    layer->setAcceptHoverEvents(false);
    const Date start = m_driver->now();
    // The puff starts from the layer's present look, so it does not jump. From scale 1 and opacity
    // 1 it reaches 1.125 and 0.5 after 0.125 s.
    const qreal baseScale = layer->scale();
    const qreal baseOpacity = layer->opacity();
    // The guard turns null if the layer is deleted elsewhere, as when the scene is cleared, and
    // the callback then ends itself.
    QPointer<ItemLayer> guard(layer);
    m_driver->add(AnimationDriver::Cadence::frame, layer,
                  [this, guard, start, baseScale, baseOpacity](Date now) {
                      if (!guard)
                          return false;
                      const double t = std::clamp(now.secondsSince(start) / poofDuration, 0.0, 1.0);
                      guard->setScale(baseScale * (1 + 0.25 * t));
                      guard->setOpacity(baseOpacity * (1 - t));
                      if (t >= 1) {
                          m_scene.removeItem(guard);
                          delete guard.data();
                          return false;
                      }
                      return true;
                  });
}

bool BoardView::hasTextFocus() const
{
    return dynamic_cast<ItemTextField *>(m_scene.focusItem()) != nullptr;
}

// The map is not kept in stacking order, so ids are sorted by the rank reconcile() gave them,
// lowest first. Layers still puffing away have left the map and do not appear.
std::vector<QUuid> BoardView::stackingOrder() const
{
    std::vector<std::pair<double, QUuid>> ranks;
    for (ItemLayer *layer : m_layers)
        ranks.emplace_back(layer->zValue(), layer->id());
    std::sort(ranks.begin(), ranks.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<QUuid> order;
    for (const auto &[z, id] : ranks)
        order.push_back(id);
    return order;
}

bool BoardView::showsThread() const
{
    return m_thread != nullptr;
}

QGraphicsItem *BoardView::threadItem() const
{
    return m_thread;
}

// Shows the thread until 10 s after its tie time, judged on the driver's clock because the coarse
// date moves in steps far too wide. Tied 4 s ago, it is shown and the timer set to 6000 ms; from
// 10 s on it is deleted.
void BoardView::updateThread()
{
    const Date now = m_driver->now();
    bool show = false;
    double remaining = 0;
    if (m_board.threadTiedAt) {
        const double since = now.secondsSince(*m_board.threadTiedAt);
        show = since < threadShownFor;
        remaining = threadShownFor - since;
    }
    if (!show) {
        m_threadTimer.stop();
        delete m_thread;
        m_thread = nullptr;
        return;
    }
    if (!m_thread) {
        auto face = m_threadFaceProvider ? m_threadFaceProvider(*m_board.threadTiedAt) : nullptr;
        if (!face)
            face = redThreadFace(*m_board.threadTiedAt);
        m_thread = new ThreadLayer(std::move(face), [this] {
            PaintContext context = paintContext();
            // paintContext() prefers the window clock, but the thread's age is measured on the
            // driver's, so that time is put back.
            context.now = m_driver->now();
            return context;
        });
        m_thread->setZValue(threadZ);
        m_scene.addItem(m_thread);
    }
    // A tie time ahead of the clock makes the wait longer than 10 s, and the cap limits it to 20
    // s: tied 60 s ahead, 70 s remain but the timer looks again after 20. Rounding up avoids
    // waking a moment too soon.
    m_threadTimer.start(int(std::ceil(std::min(remaining, threadShownFor * 2) * 1000)));
}

// Takes the new time without comparing steps as checkTime() does, since a change of zone can alter
// faces while the clock stays in the same step.
void BoardView::timeChanged()
{
    m_coarseDate = m_driver->now();
    reconcile(true);
    updateThread();
    scheduleCoarseClock();
}

// Judges by the clock, not by the timer having fired: 899 to 901 goes from step 2 to 3 and
// refreshes, 901 to 1100 stays in 3. A clock that went backwards refreshes too. The timer is set
// again either way.
void BoardView::checkTime()
{
    const Date now = m_driver->now();
    if (std::floor(now.secondsSince1970 / coarseStep) !=
            std::floor(m_coarseDate.secondsSince1970 / coarseStep) ||
        now < m_coarseDate) {
        m_coarseDate = now;
        reconcile(true);
    }
    updateThread();
    scheduleCoarseClock();
}

void BoardView::scheduleCoarseClock()
{
    // Wake at the next whole multiple of 300 s of clock time.
    const double now = m_driver->now().secondsSince1970;
    // At 1000 the next step is 1200, a wait of 200 s; exactly on a step the wait is the full 300
    // s. The lower limit of 0.05 s below keeps the timer from spinning just before a step.
    const double next = (std::floor(now / coarseStep) + 1) * coarseStep;
    m_coarseTimer.start(int(std::max(0.05, next - now) * 1000));
}

void BoardView::updateTransform()
{
    const QRectF viewRect(QPointF(0, 0), QSizeF(viewport()->size()));
    const CanvasTransform transform = boardTransform(m_mode, viewRect);
    // The scale is a divisor below, so one that is not positive is replaced by 1.
    const double s = transform.scale() > 0 ? transform.scale() : 1;
    // The scene's origin lands on the transform's offset.
    setSceneRect(QRectF(-transform.offset() / s, viewRect.size() / s));
    // With s = 0.5 and an offset of 20, the scene rectangle starts at -40, which scales to -20.
    // The view's left edge shows that point, so scene 0 lands on view 20.
    setTransform(QTransform::fromScale(s, s));
    // The transform is among the layers' inputs, so a real change has to reach them, and an equal
    // one costs nothing.
    if (!(transform == m_transform)) {
        m_transform = transform;
        reconcile();
    }
}

void BoardView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    updateTransform();
    updateBackdrop();
}

void BoardView::showEvent(QShowEvent *event)
{
    QGraphicsView::showEvent(event);
    updateTransform();
    updateBackdrop();
}

void BoardView::updateBackdrop()
{
    m_backdrop->setEnvironment(m_environment);
    m_backdrop->setDeviceScale(devicePixelRatioF());
    m_backdrop->setSize(QSizeF(viewport()->size()));
}

void BoardView::drawBackground(QPainter *painter, const QRectF &)
{
    // The backdrop lies in view space, beneath the canvas: undo the scene's
    // transform, keeping whatever maps the view onto the device (a render
    // into an image, say). On screen that leaves a plain blit.
    painter->save();
    // Qt applies the left factor first, so the inverse cancels the view's own mapping and leaves
    // the part that follows it.
    painter->setWorldTransform(viewportTransform().inverted() * painter->worldTransform());
    // m_exposed is in view coordinates and filled only during a viewport paint. A painter that
    // brings its own clip, like the one in paintGreyed(), keeps it.
    if (!m_exposed.isEmpty() && !painter->hasClipping())
        painter->setClipRegion(m_exposed);
    m_backdrop->paint(*painter);
    painter->restore();
}

// A left press goes to the backdrop first if no item lies there, then to the scene. The check for
// a mouse grabber must come after the scene's turn: only then does its absence mean that no item
// took the press.
void BoardView::mousePressEvent(QMouseEvent *event)
{
    // The curtain's buttons lie beneath every item.
    if (event->button() == Qt::LeftButton && !itemAt(event->pos()) && m_backdrop->press(event->position())) {
        event->accept();
        return;
    }
    QGraphicsView::mousePressEvent(event);
    // A click where no item took it is a click on the empty board.
    if (isEditable(m_mode) && event->button() == Qt::LeftButton && !m_scene.mouseGrabberItem())
        m_callbacks.onSelect(std::nullopt);
}

void BoardView::mouseMoveEvent(QMouseEvent *event)
{
    // Over an item the backdrop is told there is no pointer, so nothing covered reacts to it.
    m_backdrop->hover(itemAt(event->pos()) ? std::nullopt : std::optional<QPointF>(event->position()));
    QGraphicsView::mouseMoveEvent(event);
}

void BoardView::leaveEvent(QEvent *event)
{
    m_backdrop->hover(std::nullopt);
    QGraphicsView::leaveEvent(event);
}

namespace {

} // namespace

void BoardView::setSaturation(double saturation)
{
    saturation = std::clamp(saturation, 0.0, 1.0);
    // A fade that ends just short of 1 is rounded up, so painting returns to the plain path.
    if (saturation > 0.998)
        saturation = 1;
    if (saturation == m_saturation)
        return;
    m_saturation = saturation;
    viewport()->update();
}

// Renders each rectangle of the region off screen, grades it to the current saturation and copies
// it to the viewport.
void BoardView::paintGreyed(const QRegion &region)
{
    if (region.isEmpty())
        return;
    // At scale 2 a band is 24 view units, again 48 device pixels. The lower limit of 1 below keeps
    // the band loop moving.
    const qreal scale = viewport()->devicePixelRatioF();
    // In short bands, each drawn whole: a tall blend would go to the raster
    // engine's helper threads, which a busy machine runs late.
    const int band = std::max(1, int(48 / scale));
    // A rectangle of the region at a time, never its bounding rectangle: two
    // small changes far apart cost two small pictures.
    QPainter onScreen(viewport());
    QImage picture;
    for (const QRect &r : region) {
        const QSize pixels = (QSizeF(r.size()) * scale).toSize();
        // One picture is reused and only grows: 100 x 20 followed by 30 x 50 makes it 100 x 50.
        if (pixels.width() > picture.width() || pixels.height() > picture.height()) {
            picture = QImage(pixels.expandedTo(picture.size()), QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(scale);
        }
        // Only this part belongs to the present rectangle; the rest may hold pixels of an earlier
        // one.
        const QRect drawn(QPoint(), pixels);
        {
            // The inner block ends this painter before grade() changes the picture's pixels.
            QPainter painter(&picture);
            // Source mode overwrites what an earlier rectangle left; painting transparent over it
            // in the normal mode would change nothing.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(QRectF(QPointF(), QSizeF(r.size())), Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            for (int top = r.top(); top <= r.bottom(); top += band) {
                // QRect::bottom() is top + height - 1, hence the + 1: a height of 50 in bands of
                // 24 gives 24, 24 and 2.
                const QRect piece(r.left(), top, r.width(), std::min(band, r.bottom() + 1 - top));
                const QRect into = piece.translated(-r.topLeft());
                painter.setClipRect(into);
                render(&painter, QRectF(into), piece, Qt::IgnoreAspectRatio);
            }
        }
        ItemPasses::grade(picture, m_saturation, 1, 0, drawn);
        // A plain copy onto the device's pixels: never handed to the raster
        // engine's helper threads.
        paintInBands(
            onScreen, QRectF(r),
            [&] { onScreen.drawImage(QRectF(r), picture, QRectF(QPointF(), QSizeF(pixels))); }, 0);
    }
}

bool BoardView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        // The backdrop draws only what this paint asks for, a rectangle at a
        // time: falling rain asks for many small tiles.
        m_exposed = static_cast<QPaintEvent *>(event)->region();
        bool handled = true;
        if (m_saturation < 1)
            paintGreyed(m_exposed);
        else
            handled = QGraphicsView::viewportEvent(event);
        // Emptied after the paint, so that a later render() into an image is not clipped to an old
        // region.
        m_exposed = QRegion();
        return handled;
    }
    if (event->type() != QEvent::NativeGesture || !isEditable(m_mode))
        return QGraphicsView::viewportEvent(event);
    auto *gesture = static_cast<QNativeGestureEvent *>(event);
    switch (gesture->gestureType()) {
    case Qt::BeginNativeGesture: {
        m_gestureLayer = nullptr;
        m_gestureRotation = 0;
        m_gestureMagnification = 1;
        // Hits come topmost first, and each one's parents are climbed because a hit may be a child
        // inside a layer. The first layer found keeps the gesture until it ends, wherever the
        // pointer goes.
        for (QGraphicsItem *item : items(gesture->position().toPoint())) {
            for (QGraphicsItem *at = item; at; at = at->parentItem())
                if (auto *layer = dynamic_cast<ItemLayer *>(at)) {
                    m_gestureLayer = layer;
                    break;
                }
            if (m_gestureLayer)
                break;
        }
        break;
    }
    case Qt::RotateNativeGesture:
        // Each event carries only the step since the last, so steps are summed: 3 and then 4
        // degrees give the layer 7. Zoom adds up from 1 in the same way, 0.1 and 0.2 giving 1.3.
        m_gestureRotation += gesture->value();
        if (m_gestureLayer)
            m_gestureLayer->rotateGesture(m_gestureRotation, false);
        break;
    case Qt::ZoomNativeGesture:
        m_gestureMagnification += gesture->value();
        if (m_gestureLayer)
            m_gestureLayer->magnifyGesture(m_gestureMagnification, false);
        break;
    case Qt::EndNativeGesture:
        if (m_gestureLayer) {
            // Both totals are sent as final, even if only one kind of step came; the other is then
            // still its neutral 0 or 1.
            m_gestureLayer->rotateGesture(m_gestureRotation, true);
            m_gestureLayer->magnifyGesture(m_gestureMagnification, true);
        }
        m_gestureLayer = nullptr;
        break;
    default:
        break;
    }
    event->accept();
    return true;
}

} // namespace quillet
