/*
 * Turns the board's state into a painted window and keeps that painting cheap. A setter whose
 * value alters the picture stores it and calls refresh(), which recomputes layout and light,
 * rebuilds panes, curtains and words, and then asks for a frame picture. That picture is drawn at
 * once when its shape changed, otherwise on a worker thread, and a generation number decides
 * whether a late result still counts. paint() lays panes first, then the frame, then the curtains
 * with their words. Three animations (style fade, curtain breathing, hover lift) run on the shared
 * driver, each with a handle where 0 means not running, and they ask for repaints through
 * changed().
 */
#include "window_backdrop.h"

#include "core/model/wire_enum.h"
#include "core/support/sleeping.h"
#include "core/window/coarse_clock.h"
#include "core/window/window_uniforms.h"
#include "design/gui_color.h"
#include "design/oklab.h"
#include "design/tokens.h"
#include "widgets/city_view/city_view_store.h"
#include "widgets/support/ambient_motion.h"
#include "widgets/support/ambient_motion_monitor.h"
#include "widgets/support/animation_driver.h"
#include "widgets/support/board_image_store.h"
#include "window_pane.h"
#include "window_pixels.h"
#include "window_resources.h"
#include "window_shaders.h"

#include <QDateTime>
#include <QPainter>
#include <QRegion>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace quillet {

namespace {

constexpr double coarseStep = 60;

WindowLayout::Measures measuresOf(const DS::Window::Style &style)
{
    WindowLayout::Measures m;
    m.frameSide = style.frameSide;
    m.frameTop = style.frameTop;
    m.frameBottom = style.frameBottom;
    m.stile = style.stile;
    m.topRail = style.topRail;
    m.bottomRail = style.bottomRail;
    m.meetingStile = style.meetingStile;
    m.bar = style.bar;
    for (double f : style.rows)
        m.rows.push_back(f);
    m.columns = style.columns;
    return m;
}

// Both braces fill by position, so the order here has to follow the order in which WindowFinishing
// and WindowLens take their values.
WindowFinishing finishingOf(const DS::Window::Style &style)
{
    return {style.ovolo, style.finish == DS::Window::Finish::oak,
            WindowLens{style.focus, style.warmth, style.fade, style.halation}};
}

// A partner with no entry in `here` leaves that place unset, which is how the layout learns that
// someone shares no place.
WindowPlaces placesOf(const BoardPresence &presence)
{
    WindowPlaces places;
    if (presence.here.contains(PartnerID::a))
        places.a = presence.here.value(PartnerID::a);
    if (presence.here.contains(PartnerID::b))
        places.b = presence.here.value(PartnerID::b);
    return places;
}

std::optional<Here> myPlace(const BoardPresence &presence)
{
    if (presence.me && presence.here.contains(*presence.me))
        return presence.here.value(*presence.me);
    return std::nullopt;
}

// The hour, 0 to 23, in this machine's own time zone. The floor matters before 1970, where a bare
// cast would round towards zero: -0.0005 s is -0.5 ms, which floors to -1 but would cast to 0.
int localHour(Date at)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(at.secondsSince1970 * 1000))).time().hour();
}

} // namespace

WindowBackdrop::WindowBackdrop(AnimationDriver &driver, CityViewStore *store, const Clock &clock,
                               Sleeping *sleeper, QObject *parent)
    : QObject(parent), m_driver(driver), m_store(store ? store : &CityViewStore::shared()), m_clock(clock)
{
    WindowResources::install();
    m_coarse = std::make_unique<CoarseClock>(coarseStep, clock, sleeper ? *sleeper : SystemSleeper::shared());
    // With a window clock set, now() ignores the coarse clock, so a tick could change nothing and
    // the refresh is skipped.
    connect(m_coarse.get(), &CoarseClock::nowChanged, this, [this] {
        if (!m_environment.windowClock)
            refresh();
    });
    // A low-power switch only re-runs the decision whether the curtains breathe; layout, light and
    // frame need no rebuild for it.
    connect(&AmbientMotionMonitor::shared(), &AmbientMotionMonitor::lowPowerChanged, this,
            &WindowBackdrop::updateCurtainTicking);
    // Accepts a worker's picture only if it belongs to the latest task. If picture 5 is under way
    // and runFrameTask() has moved on to generation 6, the property still says 5 and the result is
    // dropped. The id is read from m_frameTask, which the matching generation proves is the task
    // the picture was made for.
    connect(&m_frameWatcher, &QFutureWatcher<SparsePicture>::finished, this, [this] {
        if (m_frameWatcher.property("generation").toULongLong() != m_frameGeneration || !m_frameTask)
            return;
        m_frameImage = FrameImage{m_frameTask->first, m_frameWatcher.result()};
        changedAt(wholeArea());
    });
    // Gives the cloth a time to be drawn at even if ticking never starts.
    m_curtainTime = m_clock.now();
}

WindowBackdrop::~WindowBackdrop()
{
    // The driver's callbacks capture `this`, so the running ones are taken off before the members
    // go. The driver is held by reference and must outlive this object.
    if (m_curtainHandle)
        m_driver.remove(m_curtainHandle);
    if (m_styleFadeHandle)
        m_driver.remove(m_styleFadeHandle);
    if (m_hoverHandle)
        m_driver.remove(m_hoverHandle);
    // The worker draws through a raw shader pointer got from the store, so the watched picture is
    // finished before teardown goes on.
    m_frameWatcher.waitForFinished();
}

void WindowBackdrop::setBackground(BackgroundID background)
{
    // The first background a board names is where it starts, not a change.
    const bool first = !m_backgroundNamed;
    m_backgroundNamed = true;
    if (background == m_background)
        return;
    m_background = background;
    // Taking over the new id here makes refresh() see no change of style, so no cross-fade starts.
    // Without it, a frame already drawn for the default background would fade into the board's
    // first one.
    if (first)
        m_styleId = style().id;
    refresh();
}

void WindowBackdrop::setPresence(const BoardPresence &presence)
{
    if (presence == m_presence)
        return;
    m_presence = presence;
    refresh();
}

void WindowBackdrop::setEditable(bool editable)
{
    if (editable == m_editable)
        return;
    m_editable = editable;
    refresh();
}

// An empty function is replaced by one that does nothing, so press() can call either without a
// check; calling an empty std::function throws. Nothing drawn depends on the actions, so there is
// no refresh.
void WindowBackdrop::setActions(std::function<void()> onConnect, std::function<void()> onOpenPrivacy)
{
    m_onConnect = onConnect ? std::move(onConnect) : [] {};
    m_onOpenPrivacy = onOpenPrivacy ? std::move(onOpenPrivacy) : [] {};
}

void WindowBackdrop::setEnvironment(const BoardEnvironment &environment)
{
    if (environment == m_environment)
        return;
    m_environment = environment;
    refresh();
}

void WindowBackdrop::setSize(QSizeF size)
{
    if (size == m_size)
        return;
    m_size = size;
    refresh();
}

void WindowBackdrop::setDeviceScale(qreal scale)
{
    if (scale == m_deviceScale)
        return;
    m_deviceScale = scale;
    refresh();
}

// The reference may reach through m_environment, so do not keep it past a call to
// setEnvironment().
const DS::Window::Style &WindowBackdrop::style() const
{
    if (m_environment.windowStyle)
        return *m_environment.windowStyle;
    return DS::Window::Style::forBackground(toString(m_background));
}

Date WindowBackdrop::now() const
{
    return m_environment.windowClock.value_or(m_coarse->now());
}

// Null for an unknown id and also for a curtained pane, since refresh() keeps WindowPane objects
// for views only. The pointer is good until a refresh drops that id.
WindowPane *WindowBackdrop::pane(const QString &id) const
{
    const auto it = m_panes.find(id);
    return it == m_panes.end() ? nullptr : it->second.get();
}

// Built afresh from the presence and not read from m_words, so it answers even while the words are
// hidden. Empty when the slot shows a view or has no pane.
std::optional<WindowCurtainWords> WindowBackdrop::curtainWords(PartnerID slot) const
{
    for (const WindowLayout::Pane &pane : m_layout.panes)
        if (const auto *curtain = std::get_if<WindowLayout::Curtain>(&pane.content))
            if (curtain->slot == slot)
                return WindowCurtainWords::forSlot(m_presence, slot, m_editable, m_layout.unit);
    return std::nullopt;
}

QString WindowBackdrop::caption(const BoardPresence &presence, PartnerID slot, const Here &here,
                                bool together)
{
    if (together)
        return QStringLiteral("together · ") + here.city.value_or(here.label);
    const bool isMine = presence.me && *presence.me == slot;
    return WindowCaption::place(presence.name(slot), WindowCaption::Showing{here}, isMine);
}

// Rebuilds everything derived from the inputs. The order counts: the light reads the layout, the
// curtains and the frame's uniforms read both, and runFrameTask() and updateCurtainTicking() work
// from the members set before them.
void WindowBackdrop::refresh()
{
    const Date at = now();
    const DS::Window::Style &windowStyle = style();
    if (windowStyle.id != m_styleId) {
        // A fade needs an earlier style and a stored picture to fade from; on the first refresh
        // there is neither, and the new style simply appears.
        const bool shown = !m_styleId.isEmpty() && m_frameImage && !m_frameImage->picture.isNull();
        m_styleId = windowStyle.id;
        if (shown && !m_environment.reduceMotion) {
            // Copied out now, because runFrameTask() further down may replace m_frameImage with
            // the new style's picture.
            m_fadingFrame = m_frameImage->picture.whole();
            m_styleFade.set(0);
            m_styleFade.animateTo(1, DS::Motion::backgroundCrossfade, m_driver.now());
            if (!m_styleFadeHandle)
                m_styleFadeHandle = m_driver.add(AnimationDriver::Cadence::frame, this, [this](Date t) {
                    // Asked for before the check for an end, so the last step also gets a repaint,
                    // one that shows the new frame at full strength without the old one beneath
                    // it.
                    changedAt(wholeArea());
                    if (m_styleFade.isMoving(t))
                        return true;
                    m_styleFadeHandle = 0;
                    m_fadingFrame = QImage();
                    return false;
                });
        }
    }
    m_layout = WindowLayout(m_size, placesOf(m_presence), measuresOf(windowStyle));
    m_light = WindowLight(m_layout, myPlace(m_presence), at, localHour(at));
    const WindowFinishing finishing = finishingOf(windowStyle);

    // The panes that show a view, kept by id so their composites live on.
    std::map<QString, std::unique_ptr<WindowPane>> panes;
    std::vector<LinenCurtain> curtains;
    std::vector<QRectF> curtainPanes;
    std::vector<WindowCurtainWords> words;
    for (std::size_t side = 0; side < m_layout.panes.size(); ++side) {
        const WindowLayout::Pane &pane = m_layout.panes[side];
        if (const auto *view = std::get_if<WindowLayout::View>(&pane.content)) {
            std::unique_ptr<WindowPane> shown;
            // Moving the pane out of the old map keeps its composites. Whatever is left behind in
            // m_panes belongs to ids that no longer show a view.
            if (auto it = m_panes.find(pane.id); it != m_panes.end())
                shown = std::move(it->second);
            else {
                shown = std::make_unique<WindowPane>(*m_store, m_driver, m_clock);
                // Captures the id and not the rectangle: the pane outlives many layouts, so its
                // place is looked up when the signal arrives. An id that has left the layout asks
                // for nothing.
                connect(shown.get(), &WindowPane::changed, this, [this, id = pane.id] {
                    for (const WindowLayout::Pane &p : m_layout.panes)
                        if (p.id == id)
                            changedAt(p.rect);
                });
                // The finer form of the signal above: only the given part of the pane is
                // repainted, moved from pane points to backdrop points.
                connect(shown.get(), &WindowPane::areasChanged, this,
                        [this, id = pane.id](const QRegion &area) {
                            for (const WindowLayout::Pane &p : m_layout.panes)
                                if (p.id == id)
                                    emit changed(paneArea(area, p.rect));
                        });
            }
            WindowPane::Inputs inputs;
            inputs.here = view->here;
            inputs.key = view->key;
            inputs.now = at;
            inputs.caption = caption(m_presence, view->slot, view->here, pane.isWhole);
            inputs.captionEdge = pane.captionEdge;
            inputs.lens = finishing.lens;
            inputs.heart = true;
            if (pane.isWhole) {
                // A shared pane belongs to both people, so a heart stands where a single person's
                // face or initial would, and no face is set.
                inputs.initial = QStringLiteral("♥");
                inputs.creditShare = 0.42;
                inputs.heartX = 0.62;
            } else {
                inputs.face = m_environment.imageStore().imageForFace(view->slot).value_or(QImage());
                inputs.initial = WindowCaption::initial(m_presence.name(view->slot));
                inputs.creditShare = 0.6;
                // The two values mirror each other (0.82 is 1 - 0.18), so the choice follows the
                // edge that holds the caption.
                inputs.heartX = pane.captionEdge == WindowLayout::Edge::leading ? 0.82 : 0.18;
            }
            shown->setDeviceScale(m_deviceScale);
            shown->setEnvironment(m_environment);
            shown->setSize(pane.rect.size());
            shown->setInputs(inputs);
            panes.emplace(pane.id, std::move(shown));
        } else {
            const auto &curtain = std::get<WindowLayout::Curtain>(pane.content);
            const QRectF reach = WindowUniforms::curtainReach(m_size, int(side), m_layout.unit);
            // The uniforms are made relative to the left end of the curtain's reach, because the
            // cloth is a picture of that reach and not of the whole window.
            LinenCurtain cloth(
                m_size, reach,
                WindowUniforms::curtain(m_layout, int(side), m_light, finishing, reach.left()));
            // Keep the painted cloth when nothing about it changed.
            for (LinenCurtain &old : m_curtains)
                if (old.sameCloth(cloth))
                    cloth = old;
            curtains.push_back(std::move(cloth));
            curtainPanes.push_back(pane.rect);
            // Hidden words still add an empty entry. m_words, m_curtains and m_curtainPanes share
            // one index, and skipping an entry would pair later words with the wrong pane.
            if (!m_environment.windowCurtainWordsHidden)
                words.push_back(
                    WindowCurtainWords::forSlot(m_presence, curtain.slot, m_editable, m_layout.unit));
            else
                words.push_back({});
        }
    }
    // Replacing the map destroys the panes that were not carried over above, and their connections
    // go with them.
    m_panes = std::move(panes);
    m_curtains = std::move(curtains);
    m_curtainPanes = std::move(curtainPanes);
    m_words = std::move(words);
    // The words take a small part of their pane: a breathing step that
    // paints rows of cloth elsewhere need not lay them out and draw them.
    m_wordsAreas.clear();
    for (std::size_t i = 0; i < m_words.size(); ++i) {
        const WindowCurtainWords::Layout at = m_words[i].layout(m_curtainPanes[i]);
        const double margin = 32 * m_layout.unit; // the button's glass, its shadow and its lift
        // A curtain without a button or note has null rectangles there, which united() ignores, so
        // they do not stretch the area. At a unit of 0.5 the margin on each side is 16 points.
        m_wordsAreas.push_back(
            at.words.united(at.button).united(at.note).adjusted(-margin, -margin, margin, margin));
    }

    // Equal ids mean the stored picture can be used again. Sizes are cut to whole points (800.4
    // and 800.9 both give 800), and the uniforms are quantised so that a tiny drift of the light
    // does not ask for a new picture.
    m_frameId = FrameID{int(std::trunc(m_size.width())), int(std::trunc(m_size.height())), m_deviceScale,
                        WindowUniforms::quantised(WindowUniforms::frame(m_layout, m_light, finishing)),
                        windowStyle.finish};
    runFrameTask();
    updateCurtainTicking();
    changedAt(wholeArea());
}

void WindowBackdrop::runFrameTask()
{
    // Being seen is part of the task, so a board that comes back into view passes the check below
    // even with an unchanged id, and a picture put off while unseen is then drawn.
    const std::pair<FrameID, bool> task{m_frameId, m_environment.isSeen};
    if (m_frameTask == task)
        return;
    m_frameTask = task;
    // Raised before the early returns, so a picture still under way for an older task is dropped
    // even when this task needs no drawing.
    ++m_frameGeneration;
    const FrameID &id = task.first;
    if (m_environment.windowRendering == WindowRendering::inline_ || m_size.width() <= 1 ||
        m_size.height() <= 1)
        return;
    const WindowShaders *shaders = m_store->shaders();
    if (!shaders)
        return;
    // Happens when the light goes from A to B and back to A before B is drawn: A's picture is
    // still stored, and B's result no longer matches the generation.
    if (m_frameImage && m_frameImage->id == id)
        return;
    // Unseen, a change of light alone waits until the board is seen again.
    if (!m_environment.isSeen && m_frameImage && m_frameImage->id.width == id.width &&
        m_frameImage->id.height == id.height && m_frameImage->id.scale == id.scale &&
        m_frameImage->id.finish == id.finish)
        return;
    ++m_frameRenders;
    // Never drawn below one pixel per point: a scale of 0.5 is raised to 1, while 1.5 stays as it
    // is.
    const qreal scale = std::max<qreal>(1, id.scale);
    const auto palette = DS::Window::palette(id.finish);
    const bool sameShape = m_frameImage && m_frameImage->id.width == id.width &&
                           m_frameImage->id.height == id.height && m_frameImage->id.scale == id.scale;
    // Kept in pieces where it is drawn pixel for pixel, at a whole scale.
    const auto make = [shaders, size = m_size, scale, uniforms = id.uniforms, palette] {
        return SparsePicture(shaders->frame(size, scale, uniforms, palette), scale == std::round(scale));
    };
    if (!sameShape) {
        // Nothing fitting to show: an old frame of another size would stand
        // askew over the panes, so this one is drawn now.
        m_frameImage = FrameImage{id, make()};
        return;
    }
    // A change of light or finish: the old frame stands until the new one lands.
    m_frameWatcher.setProperty("generation", QVariant::fromValue(m_frameGeneration));
    m_frameWatcher.setFuture(QtConcurrent::run(make));
}

void WindowBackdrop::waitForPictures()
{
    m_frameWatcher.waitForFinished();
    // Delivering a result may rebuild the panes: hold them weakly.
    std::vector<QPointer<WindowPane>> panes;
    for (auto &[id, pane] : m_panes)
        panes.emplace_back(pane.get());
    for (const QPointer<WindowPane> &pane : panes)
        if (pane)
            pane->waitForRender();
    // Waiting ends the work but does not run the finished handler, which comes through the event
    // queue. Sending the queued events puts the picture in m_frameImage before this returns.
    QCoreApplication::sendPostedEvents(&m_frameWatcher);
    QCoreApplication::processEvents();
}

// Rounds outwards and then adds a point: a span from 10.2 to 20.7 becomes 10 to 21, then 9 to 22.
void WindowBackdrop::changedAt(const QRectF &area)
{
    emit changed(QRegion(area.toAlignedRect().adjusted(-1, -1, 1, 1)));
}

QRegion WindowBackdrop::paneArea(const QRegion &area, const QRectF &pane)
{
    const QRect whole = pane.toAlignedRect();
    // A pane on whole points moves its region as it is.
    if (pane.topLeft() == QPointF(whole.topLeft()))
        return area.translated(whole.topLeft()) & whole;
    // A region holds whole numbers only, so a pane at a fraction of a point has to move its
    // rectangles as floating-point ones. With the pane's left edge at 100.5, a span from 10 to 20
    // lands on 110.5 to 120.5, and covering() turns the pieces back into whole points.
    std::vector<QRectF> areas;
    areas.reserve(std::size_t(area.rectCount()));
    for (const QRect &r : area)
        areas.push_back(QRectF(r).translated(pane.topLeft()).intersected(pane));
    return WindowPixels::covering(areas, 1);
}

// Brings the ticking in line with the present state and may be called at any time: it adds the
// callback once, removes it once, and otherwise does nothing. Without curtains, shaders, a viewer
// or leave to move, the driver is not kept awake.
void WindowBackdrop::updateCurtainTicking()
{
    const bool moving = !m_curtains.empty() && m_store->hasShaders() && m_environment.isSeen &&
                        isAmbientAllowed(m_environment.ambientEnabled, m_environment.reduceMotion);
    if (moving && !m_curtainHandle) {
        m_curtainHandle = m_driver.add(
            AnimationDriver::Cadence::ambient, this,
            [this](Date at) {
                // Time is cut to the cloth's own steps, so several ticks within one step cause a
                // single round of work.
                const Date stepped = LinenCurtain::step(at);
                if (stepped == m_curtainTime)
                    return true;
                m_curtainTime = stepped;
                // Only the rows of cloth the step visibly moved are painted again.
                const Date curtainAt = m_environment.windowClock.value_or(m_curtainTime);
                // One region for the step's many small areas: the window system
                // then gathers them once.
                std::vector<QRectF> areas;
                for (LinenCurtain &curtain : m_curtains)
                    for (const QRectF &area : curtain.breathe(m_store->shaders(), curtainAt, true,
                                                              std::max<qreal>(1, m_deviceScale)))
                        areas.push_back(area);
                if (!areas.empty())
                    emit changed(WindowPixels::covering(areas, 1));
                return true;
            },
            // The cloth has nothing new to show before its next step begins.
            &LinenCurtain::nextStep);
        // Starts from the present step, since m_curtainTime may be long out of date after a pause.
        m_curtainTime = LinenCurtain::step(m_driver.now());
    } else if (!moving && m_curtainHandle) {
        // m_curtainTime is left alone, so the cloth stands still where its last step put it.
        m_driver.remove(m_curtainHandle);
        m_curtainHandle = 0;
    }
}

void WindowBackdrop::paintFrame(QPainter &painter)
{
    const WindowShaders *shaders = m_store->shaders();
    if (!shaders || m_size.isEmpty())
        return;
    const double fade = m_styleFadeHandle ? m_styleFade.value(m_driver.now()) : 1;
    painter.save();
    // The old frame lies beneath and the new one over it: at a fade of 0.25 they are drawn at
    // opacities of 0.75 and 0.25. Once the fade ends, only the new frame is drawn.
    if (fade < 1 && !m_fadingFrame.isNull()) {
        painter.setOpacity(1 - fade);
        painter.drawImage(wholeArea(), m_fadingFrame);
        painter.setOpacity(fade);
    }
    paintCurrentFrame(painter, shaders);
    painter.restore();
}

// A stored picture is drawn even when its id is behind m_frameId, which is what keeps the old
// frame standing while a worker draws the next.
void WindowBackdrop::paintCurrentFrame(QPainter &painter, const WindowShaders *shaders)
{
    const bool cached = m_environment.windowRendering == WindowRendering::cached;
    if (cached && m_frameImage && !m_frameImage->picture.isNull()) {
        m_frameImage->picture.draw(painter, wholeArea());
        return;
    }
    // Drawn live: inline rendering, or no bitmap could be stored.
    painter.drawImage(wholeArea(), shaders->frame(m_size, std::max<qreal>(1, m_deviceScale),
                                                  m_frameId.uniforms, DS::Window::palette(style().finish)));
}

void WindowBackdrop::paint(QPainter &painter)
{
    if (m_size.isEmpty())
        return;
    // A painter without a clip means everything is wanted. Cutting to the backdrop keeps later
    // region work within its bounds.
    const QRegion asked =
        (painter.hasClipping() ? painter.clipRegion() : QRegion(wholeArea().toAlignedRect())) &
        wholeArea().toAlignedRect();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Beneath opaque cloth nothing shows: the panes and the frame skip it
    // (a breathing curtain repaints its cloth at every step). What is left
    // there are tall thin strips by the gathered edges, drawn in short
    // pieces: the raster engine hands a blend of a hundred rows or more to
    // the thread pool, and waking it for a strip costs more than the blend.
    QRegion visible = asked;
    int pieceRows = 0;
    if (m_store->shaders() && !m_curtains.empty()) {
        // toAlignedRect() rounds outwards, so a point is taken off each side to stay within the
        // truly opaque part. Cloth from 10.3 to 50.6 becomes 10 to 51, then 11 to 50; the
        // half-covered edges still get a pane and frame beneath them.
        for (const LinenCurtain &curtain : m_curtains)
            visible -= curtain.opaqueArea().toAlignedRect().adjusted(1, 1, -1, -1);
        pieceRows = 64;
    }
    // 1. The panes: a view, or the waiting sky behind a curtain.
    for (const WindowLayout::Pane &pane : m_layout.panes) {
        const QRegion area = visible & pane.rect.toAlignedRect();
        if (area.isEmpty())
            continue;
        if (WindowPane *view = this->pane(pane.id);
            view && std::holds_alternative<WindowLayout::View>(pane.content)) {
            view->paint(painter, pane.rect, area);
            continue;
        }
        const double lamp = m_light.lamp;
        QLinearGradient sky(pane.rect.topLeft(), pane.rect.bottomLeft());
        sky.setColorAt(0,
                       toQColor(mixPerceptual(DS::Window::waitingSkyTop, DS::Window::skyPalette[0], lamp)));
        sky.setColorAt(
            1, toQColor(mixPerceptual(DS::Window::waitingSkyBottom, DS::Window::skyPalette[1], lamp)));
        WindowPixels::eachRectangle(
            painter, area,
            [&](const QRectF &) {
                // The gradient spans the whole pane and only the clip changes from piece to piece,
                // so neighbouring pieces meet without a seam. IntersectClip narrows the clip
                // already set; replacing it would paint outside the piece.
                painter.setClipRect(pane.rect, Qt::IntersectClip);
                painter.fillRect(pane.rect, sky);
            },
            pieceRows);
    }
    // 2. The frame, but for where its picture is clear glass.
    WindowPixels::eachRectangle(
        painter, visible - frameClearArea(), [&](const QRectF &) { paintFrame(painter); }, pieceRows);
    painter.restore();
    if (m_curtains.empty())
        return;
    // The curtains go over the whole of what was asked for at once: a
    // breathing step asks for many small areas, and setting each as the clip
    // would meet the window system's clip once for every one of them.
    painter.save();
    paintCurtains(painter, asked);
    painter.restore();
}

// An empty region means nothing can be skipped and the frame is painted everywhere. During a fade
// the old frame's bars may cross the new one's clear glass, so that glass cannot be left out. The
// size is compared because the frame id drops fractions of a point.
const QRegion &WindowBackdrop::frameClearArea()
{
    static const QRegion none;
    // Only the stored frame, drawn pixel for pixel and not fading, is known.
    if (m_environment.windowRendering != WindowRendering::cached || !m_frameImage ||
        m_frameImage->picture.isNull() || m_styleFadeHandle || m_frameImage->picture.size() != m_size)
        return none;
    return m_frameImage->picture.clear();
}

void WindowBackdrop::paintCurtains(QPainter &painter, const QRegion &asked)
{
    // 3. The curtains, breathing on their own time while they move.
    const bool moving = m_curtainHandle != 0;
    // The same choice of time as in the breathing callback, so the cloth painted here matches the
    // step whose areas were asked for.
    const Date curtainAt = m_environment.windowClock.value_or(m_curtainTime);
    for (LinenCurtain &curtain : m_curtains)
        if (const QRegion over = asked & curtain.reach().toAlignedRect(); !over.isEmpty())
            curtain.paint(painter, m_store->shaders(), curtainAt, moving, std::max<qreal>(1, m_deviceScale),
                          over);
    // 4. Their words, only where an area asked for reaches them: a
    // breathing step's areas span the whole cloth, and laying out the words
    // costs more than all the cloth it paints.
    if (!m_environment.windowCurtainWordsHidden)
        for (std::size_t i = 0; i < m_words.size(); ++i) {
            const QRectF &paneRect = m_curtainPanes[i];
            if (!asked.intersects(paneRect.toAlignedRect() & m_wordsAreas[i].toAlignedRect()))
                continue;
            const double lift = int(i) == m_hoverShown ? m_hoverLift.value(m_driver.now()) : 0.0;
            m_words[i].paint(painter, paneRect, lift);
        }
}

bool WindowBackdrop::press(QPointF point)
{
    if (m_environment.windowCurtainWordsHidden)
        return false;
    // The first button under the point wins. Each case returns straight after its action, since
    // the action may change the board and have m_words rebuilt under this loop.
    for (std::size_t i = 0; i < m_words.size(); ++i) {
        switch (m_words[i].hit(point, m_curtainPanes[i])) {
        case WindowCurtainWords::Button::connect:
            m_onConnect();
            return true;
        case WindowCurtainWords::Button::openPrivacy:
            m_onOpenPrivacy();
            return true;
        case WindowCurtainWords::Button::none:
            break;
        }
    }
    return false;
}

void WindowBackdrop::hover(std::optional<QPointF> point)
{
    if (point == m_hover)
        return;
    const auto over = [this](const std::optional<QPointF> &at) {
        if (!at || m_environment.windowCurtainWordsHidden)
            return -1;
        for (std::size_t i = 0; i < m_words.size(); ++i)
            if (m_words[i].hit(*at, m_curtainPanes[i]) != WindowCurtainWords::Button::none)
                return int(i);
        return -1;
    };
    m_hover = point;
    // A refresh may have taken curtains away since the last move. If curtain 1 was lifted and only
    // one is left, the index is dropped before it is used on m_curtainPanes below.
    if (m_hoverShown >= int(m_curtainPanes.size()))
        m_hoverShown = -1;
    const int now = over(m_hover);
    if (now == m_hoverWords)
        return;
    // Two indices, because leaving a button must still show it settling: when the pointer leaves
    // curtain 0, m_hoverWords becomes -1 while m_hoverShown stays 0 and its lift eases back.
    m_hoverWords = now;
    // The button grows by 4 % under the pointer and settles back, eased.
    if (now >= 0)
        m_hoverShown = now;
    if (m_hoverShown < 0)
        return;
    // With reduced motion the last argument is false, so the lift is not eased.
    m_hoverLift.moveTo(now >= 0 ? 1 : 0, DS::Motion::hover, m_driver.now(), !m_environment.reduceMotion);
    const QRectF area = m_curtainPanes[std::size_t(m_hoverShown)];
    changedAt(area);
    if (!m_hoverHandle)
        m_hoverHandle = m_driver.add(AnimationDriver::Cadence::frame, this, [this, area](Date t) {
            changedAt(area);
            if (m_hoverLift.isMoving(t))
                return true;
            m_hoverHandle = 0;
            return false;
        });
}

} // namespace quillet
