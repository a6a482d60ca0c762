/*
 * Turns a city's photo, or a plain sky while there is none, into the picture seen through one
 * window pane, with weather on the glass and a caption with a face in the corner. Changed inputs,
 * size or environment go through reconsider(), which asks the store for a photo and starts a
 * composite on a worker thread. The result comes back through m_watcher and is announced with
 * changed(). paint() then lays glass over the newest fitting picture, cross-fades when the photo
 * differs, and adds the caption from its own cached image. Between full paintings an ambient
 * callback lets moveGlass() update the glass in place and report just the touched areas. Cached
 * images are matched by QImage cache key plus the arguments they were made with, so image, key and
 * arguments must change together.
 */
#include "window_pane.h"

#include "composite_canvas.h"
#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/paper.h"
#include "design/tokens.h"
#include "widgets/support/ambient_motion.h"
#include "widgets/support/animation_driver.h"
#include "window_pixels.h"
#include "window_resources.h"
#include "window_shaders.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillet {

namespace {

// Two-minute step of a time, used in identities so they hold still between steps: 250 s gives 2,
// and so does every time up to 360 s.
qint64 bucketOf(Date at)
{
    return qint64(std::trunc(at.secondsSince1970 / 120));
}

// No photo becomes nullopt, so "no photo" compares as a state of its own when photos come and go.
std::optional<quint64> serialOf(const CityPhoto *photo)
{
    return photo ? std::optional<quint64>(photo->serial()) : std::nullopt;
}

QLinearGradient waitingSky(const QRectF &rect)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, toQColor(DS::Window::waitingSkyTop));
    gradient.setColorAt(1, toQColor(DS::Window::waitingSkyBottom));
    return gradient;
}

// Everything is a share of the disc's width, so the face scales with the caption. The picture
// fills 88% of it, which leaves a cream rim of 6% on each side.
void drawFaceDisc(QPainter &p, const QRectF &disc, const QImage &face, const QString &initial)
{
    const double d = disc.width();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor shadow = toQColor(DS::Window::captionShadow);
    shadow.setAlphaF(shadow.alphaF() * 0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    // The shadow is 4% larger than the disc on every side and sits 3% lower, so it reaches 7%
    // below the disc and 1% above it. The margin drawCaptionBlock adds around the block has to
    // hold it.
    p.drawEllipse(disc.translated(0, 0.03 * d).adjusted(-0.04 * d, -0.04 * d, 0.04 * d, 0.04 * d));
    p.setBrush(toQColor(Paper::cream));
    p.drawEllipse(disc);
    const QRectF inner(disc.center() - QPointF(0.44 * d, 0.44 * d), QSizeF(0.88 * d, 0.88 * d));
    QPainterPath circle;
    circle.addEllipse(inner);
    p.setClipPath(circle, Qt::IntersectClip);
    if (!face.isNull()) {
        const QSizeF source = face.size();
        // The larger ratio fills the circle and lets the clip cut the excess. A 200 by 100 face in
        // a 44-point circle takes max(0.22, 0.44), is drawn 88 by 44, and loses 22 points on each
        // side.
        const double fill = std::max(inner.width() / source.width(), inner.height() / source.height());
        const QSizeF drawn = source * fill;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(inner.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), face);
    } else {
        p.setBrush(toQColor(DS::threadSoft));
        p.drawEllipse(inner);
        p.setFont(DS::display(0.52 * d, QFont::Bold));
        p.setPen(toQColor(DS::thread));
        p.drawText(inner, Qt::AlignCenter, initial);
    }
    p.restore();
}

} // namespace

// Faces are compared by cache key, not by pixels: cheap, though an equal picture loaded anew
// counts as a change. A field left out here would be ignored by setInputs when it alone changes.
bool WindowPane::Inputs::operator==(const Inputs &other) const
{
    return here == other.here && key == other.key && now == other.now && caption == other.caption &&
           captionEdge == other.captionEdge && face.cacheKey() == other.face.cacheKey() &&
           initial == other.initial && creditShare == other.creditShare && lens == other.lens &&
           heart == other.heart && heartX == other.heartX;
}

WindowPane::WindowPane(CityViewStore &store, AnimationDriver &driver, const Clock &realClock, QObject *parent)
    : QObject(parent), m_store(store), m_driver(driver), m_realClock(realClock)
{
    WindowResources::install();
    // New photos can change which picture is due, so they go through reconsider(). A change in
    // what is being captured touches only the caption's waiting line, and a repaint is enough.
    connect(&m_store, &CityViewStore::photosChanged, this, [this] {
        reconsider();
        emit changed();
    });
    connect(&m_store, &CityViewStore::capturingChanged, this, &WindowPane::changed);
    connect(&m_watcher, &QFutureWatcher<QImage>::finished, this, [this] {
        // A render that a newer identity overtook is dropped.
        if (!m_task || m_watcher.future().isCanceled())
            return;
        // startComposite raises m_generation whenever m_task changes, so equal generations mean
        // m_task->first is still the identity this image was rendered for.
        const quint64 generation = m_watcher.property("generation").toULongLong();
        if (generation != m_generation)
            return;
        m_composite = Composite{m_task->first, m_watcher.result()};
        emit changed();
    });
}

// The driver callbacks capture this and are removed first. The wait is there because the worker
// uses a raw shaders pointer obtained from the store.
WindowPane::~WindowPane()
{
    if (m_glassHandle)
        m_driver.remove(m_glassHandle);
    if (m_fadeHandle)
        m_driver.remove(m_fadeHandle);
    m_watcher.waitForFinished();
}

void WindowPane::setInputs(const Inputs &inputs)
{
    if (inputs == m_inputs)
        return;
    m_inputs = inputs;
    // While the ambient callback runs, the driver sets the glass time; without it the glass
    // follows the pane's own time.
    if (!m_glassHandle)
        m_glassTime = m_inputs.now;
    reconsider();
    updateGlass();
    emit changed();
}

void WindowPane::setSize(QSizeF size)
{
    if (size == m_size)
        return;
    m_size = size;
    reconsider();
    emit changed();
}

void WindowPane::setEnvironment(const BoardEnvironment &environment)
{
    if (environment == m_environment)
        return;
    m_environment = environment;
    reconsider();
    updateGlass();
    emit changed();
}

void WindowPane::setDeviceScale(qreal scale)
{
    m_deviceScale = scale;
}

// Expiry is judged by the real clock, not by the pane's time in m_inputs.now, which may differ.
// Expiry sends no signal of its own here: it shows the next time something asks for the photo. A
// key without a photo gives null.
CityPhotoRef WindowPane::photo() const
{
    const CityPhotoRef photo = m_store.photos().value(m_inputs.key);
    if (photo && m_realClock.now() < photo->expiresAt())
        return photo;
    return nullptr;
}

// What the composite depends on, made coarse so small changes do not render again: a width of
// 640.2 or 640.9 is 640, and time counts in two-minute steps. Anything new that alters the pixels
// belongs in here too, or a stale composite would be kept.
WindowPane::CompositeID WindowPane::compositeID(QSizeF size, const CityPhoto *photo) const
{
    return CompositeID{serialOf(photo),
                       int(std::trunc(size.width())),
                       int(std::trunc(size.height())),
                       bucketOf(m_inputs.now),
                       WindowWeather::from(m_inputs.here.weather),
                       m_inputs.lens};
}

// Works out two identities, one for the store and one for the composite, and acts only on the one
// that changed. That makes it cheap to call after every setter.
void WindowPane::reconsider()
{
    const CityPhotoRef chosen = photo();
    // The store is asked again for a new key, when a photo comes or goes, and
    // every 2 minutes of the pane's time; it decides itself when to capture.
    const LoadID load{m_inputs.key, chosen != nullptr, bucketOf(m_inputs.now)};
    if (m_loadId != load) {
        m_loadId = load;
        // Queued, so the load runs after this call has returned and nothing it signals can
        // re-enter reconsider() halfway. With this as context, the call is dropped if the pane is
        // destroyed first. The key is copied because m_inputs may have moved on by then.
        QMetaObject::invokeMethod(
            this, [this, key = load.key] { m_store.load(key); }, Qt::QueuedConnection);
    }
    // Being seen is part of the task though not of the picture: when the board is seen again,
    // startComposite runs even for an unchanged identity and catches up on what it had put off.
    const std::pair<CompositeID, bool> task{compositeID(m_size, chosen.get()), m_environment.isSeen};
    if (m_task != task) {
        m_task = task;
        startComposite(task.first, chosen);
    }
}

void WindowPane::startComposite(const CompositeID &id, CityPhotoRef photo)
{
    // Raised before the early returns below, so a render still running for an older task is
    // dropped even when no new one starts. Otherwise, going from A to B and back to A would let
    // B's late result replace the fitting A.
    ++m_generation;
    // Drawn inline, pictureUnderGlass renders within the painting itself, so a background
    // composite would go unused.
    if (m_environment.windowRendering == WindowRendering::inline_)
        return;
    if (m_composite && m_composite->id == id)
        return;
    // Unseen, a new time bucket or weather waits until the board is seen again.
    if (!m_environment.isSeen && m_composite && m_composite->id.photo == id.photo &&
        m_composite->id.width == id.width && m_composite->id.height == id.height &&
        m_composite->id.lens == id.lens)
        return;
    const WindowShaders *shaders = m_store.shaders();
    if (!shaders || m_size.width() <= 1 || m_size.height() <= 1) {
        // The null image records that this identity has been dealt with; pictureUnderGlass passes
        // over it and shows the waiting sky.
        m_composite = Composite{id, QImage()};
        return;
    }
    ++m_renders;
    // The sky's numbers are made here (the star catalogue is read on this
    // thread); the pixels are made off it.
    const CityShot &shot = CityShot::forKey(m_inputs.key);
    // No more pixels than the shot can fill, but at least one per point. A 600 by 600 shot in a
    // 400 by 300 pane has ratios 1.5 and 2, so a device scale of 3 is cut to 2.
    const qreal scale =
        std::max(1.0, std::min<double>(m_deviceScale,
                                       std::max(shot.width / m_size.width(), shot.height / m_size.height())));
    std::vector<float> uniforms =
        WindowUniforms::pane(m_inputs.here, m_inputs.key, m_inputs.now, m_size, photo != nullptr);
    // Set before the future, so the finished handler finds the generation that belongs to the
    // render it reports.
    m_watcher.setProperty("generation", QVariant::fromValue(m_generation));
    // The worker gets copies and reads no member of the pane, which may change meanwhile. The
    // captured photo reference keeps the photo alive until the render is done.
    m_watcher.setFuture(QtConcurrent::run(
        [shaders, photo, uniforms = std::move(uniforms), lens = m_inputs.lens, size = m_size, scale] {
            return CompositeCanvas::render(shaders, photo.get(), uniforms, lens, size, scale);
        }));
}

// Blocks until the current render has ended and its result has been handed to the finished
// handler, so m_composite is up to date when its generation still counts.
void WindowPane::waitForRender()
{
    if (!m_watcher.isRunning() && m_watcher.isFinished()) {
        QCoreApplication::sendPostedEvents(&m_watcher);
        return;
    }
    m_watcher.waitForFinished();
    // Lets the watcher deliver its result.
    QCoreApplication::sendPostedEvents(&m_watcher);
    // Runs other pending events as well, including a load queued by reconsider(), so the pane's
    // state may change during this call.
    QCoreApplication::processEvents();
}

// The same picture as the background composite, made at once on the calling thread from the
// arguments alone. The scale rule repeats the one in startComposite and has to stay equal to it,
// or inline and background pictures would differ in sharpness. Callers must expect a null image
// without shaders or when a side is 1 point or less.
QImage WindowPane::render(const WindowShaders *shaders, const Inputs &inputs, QSizeF size,
                          const CityPhoto *photo, Date at, qreal deviceScale)
{
    if (!shaders || size.width() <= 1 || size.height() <= 1)
        return {};
    const CityShot &shot = CityShot::forKey(inputs.key);
    const qreal scale = std::max(
        1.0, std::min<double>(deviceScale, std::max(shot.width / size.width(), shot.height / size.height())));
    return CompositeCanvas::render(shaders, photo,
                                   WindowUniforms::pane(inputs.here, inputs.key, at, size, photo != nullptr),
                                   inputs.lens, size, scale);
}

// Starts or stops the ambient callback to match the current state; calling it again without a
// change does nothing. Rain or snow must exceed 0.01, so a value of exactly 0.01 leaves the glass
// still.
void WindowPane::updateGlass()
{
    const WindowWeather weather = WindowWeather::from(m_inputs.here.weather);
    const bool wet = weather.rain > 0.01 || weather.snow > 0.01;
    const bool run = wet && m_environment.isSeen && m_store.hasShaders() &&
                     isAmbientAllowed(m_environment.ambientEnabled, m_environment.reduceMotion);
    if (run && !m_glassHandle) {
        m_glassHandle = m_driver.add(AnimationDriver::Cadence::ambient, this, [this](Date now) {
            m_glassTime = now;
            moveGlass();
            return true;
        });
        // Takes the driver's time right away, so a painting before the first tick does not use the
        // pane's time and then jump.
        m_glassTime = m_driver.now();
    } else if (!run && m_glassHandle) {
        m_driver.remove(m_glassHandle);
        m_glassHandle = 0;
    }
}

void WindowPane::moveGlass()
{
    // The glass drawn last, over the picture still shown, moves on in place:
    // only where drops ran and flakes fell is painted again.
    const WindowShaders *shaders = m_store.shaders();
    // Moving in place is only right if m_glassed shows this very photo over this very picture. In
    // other cases changed() asks for a full painting, where paint() rebuilds the glass and starts
    // any cross-fade.
    const CityPhotoRef chosen = photo();
    // Drawn live, the picture is made anew by every painting anyway.
    if (!shaders || m_glassed.isNull() || serialOf(chosen.get()) != m_shownPhoto ||
        m_environment.windowRendering == WindowRendering::inline_) {
        emit changed();
        return;
    }
    const QImage picture = pictureUnderGlass(chosen.get());
    if (picture.cacheKey() != m_glassedFrom) {
        emit changed();
        return;
    }
    const std::vector<float> arguments = glassArguments(glassTime());
    if (arguments == m_glassedWith)
        return; // a held window clock: nothing moves
    // reglaze is given both the old and the new arguments, so m_glassedWith must describe what
    // m_glassed holds at this moment and is replaced only afterwards.
    const QRegion moved = shaders->reglaze(m_glassed, picture, m_glassedWith, arguments);
    m_glassedWith = arguments;
    if (moved.isEmpty())
        return;
    // Points per picture pixel. A 400-point pane with an 800-pixel picture gives 0.5, so pixels 10
    // to 13 become points 5 to 6.5, which covering() then turns into a region. The max keeps an
    // empty image from dividing by zero.
    const double across = m_size.width() / std::max(1, m_glassed.width());
    const double down = m_size.height() / std::max(1, m_glassed.height());
    // A picture of the pane's own points is its region as it is; at another
    // scale the points that cover each moved pixel.
    if (across == 1 && down == 1) {
        emit areasChanged(moved);
        return;
    }
    std::vector<QRectF> areas;
    areas.reserve(std::size_t(moved.rectCount()));
    for (const QRect &r : moved)
        areas.emplace_back(r.x() * across, r.y() * down, r.width() * across, r.height() * down);
    emit areasChanged(WindowPixels::covering(areas));
}

// A window clock set in the environment wins over the running time and holds drops and flakes
// where they are.
Date WindowPane::glassTime() const
{
    return m_environment.windowClock.value_or(m_glassTime);
}

// Both paint() and moveGlass() build their arguments here, so equal times give equal vectors and
// the comparison with m_glassedWith can skip work.
std::vector<float> WindowPane::glassArguments(Date at) const
{
    return WindowUniforms::glass(m_size, m_inputs.here, m_inputs.key, at, m_inputs.heart, m_inputs.heartX);
}

// Picks the picture in order: rendered now when inline, else a composite of the same photo, else
// the waiting sky. A composite of another photo is passed over, so the caption's credits match
// what is shown.
QImage WindowPane::pictureUnderGlass(const CityPhoto *photo)
{
    const QSize pixels(std::max(1, int(std::ceil(m_size.width() * m_deviceScale))),
                       std::max(1, int(std::ceil(m_size.height() * m_deviceScale))));
    if (m_environment.windowRendering == WindowRendering::inline_) {
        QImage live = render(m_store.shaders(), m_inputs, m_size, photo, m_inputs.now, m_deviceScale);
        if (!live.isNull())
            return live;
        // Without pictures the canvas shows its own fallback.
        return CompositeCanvas::render(nullptr, photo, {}, m_inputs.lens, m_size, m_deviceScale);
    }
    // A composite of the same photo stands, whatever size or time it was made for.
    if (m_composite && !m_composite->image.isNull() && m_composite->id.photo == serialOf(photo))
        return m_composite->image;
    // Kept between calls so its cache key stays the same while the size does; a fresh gradient
    // each time would make paint() redo the glass at every painting.
    static thread_local QImage gradient;
    if (gradient.size() != pixels) {
        gradient = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&gradient);
        p.fillRect(QRectF(QPointF(0, 0), QSizeF(pixels)), waitingSky(QRectF(QPointF(0, 0), QSizeF(pixels))));
    }
    return gradient;
}

// An empty area means the whole pane. The order matters: the fade must be set up before the glass
// is replaced, and the caption comes last because its shade depends on the finished glass.
void WindowPane::paint(QPainter &painter, const QRectF &rect, const QRegion &area)
{
    const CityPhotoRef chosen = photo();
    const CityPhoto *shown = chosen.get();
    // A new photo cross-fades in over the last picture.
    const std::optional<quint64> serial = serialOf(shown);
    if (serial != m_shownPhoto) {
        // The very first picture has nothing to fade from and appears at once. A waiting sky
        // already painted counts as a last picture, so the first photo fades in over it.
        if (m_shownPhoto.has_value() || !m_glassed.isNull()) {
            // Taken now, while m_glassed still holds the old picture; the glazing below overwrites
            // it. A photo arriving mid-fade restarts the fade from here and keeps the callback
            // already running.
            m_fadingFrom = m_glassed;
            m_fade.set(0);
            m_fade.animateTo(1, DS::Motion::artworkCrossfade, m_driver.now());
            if (!m_fadeHandle && !m_fadingFrom.isNull())
                m_fadeHandle = m_driver.add(AnimationDriver::Cadence::frame, this, [this](Date now) {
                    emit changed();
                    if (m_fade.isMoving(now))
                        return true;
                    // Returning false ends the callback, so the handle is cleared with it; paint()
                    // then reads the fade as 1 and the old picture is released.
                    m_fadeHandle = 0;
                    m_fadingFrom = QImage();
                    return false;
                });
        }
        m_shownPhoto = serial;
    }

    const QImage picture = pictureUnderGlass(shown);
    const WindowShaders *shaders = m_store.shaders();
    QImage glassed = picture;
    if (shaders) {
        const std::vector<float> arguments = glassArguments(glassTime());
        // A painting for another reason, such as a new caption, finds all three unchanged and
        // reuses the glass.
        if (m_glassedFrom != picture.cacheKey() || m_glassedWith != arguments || m_glassed.isNull()) {
            m_glassed = shaders->glass(picture, arguments);
            m_glassedFrom = picture.cacheKey();
            m_glassedWith = arguments;
            m_glassedOpaque = WindowPixels::isOpaque(m_glassed);
        }
        glassed = m_glassed;
    } else {
        m_glassed = picture;
        m_glassedOpaque = false;
    }

    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto draw = [&](const QImage &image, bool opaque) {
        // A picture made for the pane's own pixels is laid on whole pixels as
        // it is: smoothing it over a fraction of a pixel's offset costs a pass
        // over every pixel and shows nothing. An opaque one is copied as
        // such, without weighing each pixel's opacity.
        const qreal dpr = image.devicePixelRatio();
        const QSizeF size = QSizeF(image.size()) / dpr;
        if (painter.transform().isIdentity() && dpr == 1 && std::abs(size.width() - rect.width()) <= 1 &&
            std::abs(size.height() - rect.height()) <= 1) {
            const QPointF at(std::round(rect.left()), std::round(rect.top()));
            // The RGB32 image borrows the same pixels without copying them, and must not outlive
            // image. The two formats share one layout; RGB32 merely ignores the alpha byte, which
            // is right only for an opaque picture.
            if (opaque && image.format() == QImage::Format_ARGB32_Premultiplied)
                painter.drawImage(at, QImage(image.constBits(), image.width(), image.height(),
                                             image.bytesPerLine(), QImage::Format_RGB32));
            else
                painter.drawImage(at, image);
        } else {
            painter.drawImage(rect, image);
        }
    };
    const double fade = m_fadeHandle ? m_fade.value(m_driver.now()) : 1;
    const qreal opacity = painter.opacity();
    const auto drawBoth = [&] {
        // The old picture lies beneath at full strength and the new one is laid over it, so the
        // pane does not turn see-through midway. At a fade of 0.25, opaque pictures mix to 75% old
        // and 25% new.
        if (fade < 1 && !m_fadingFrom.isNull()) {
            draw(m_fadingFrom, false);
            painter.setOpacity(opacity * fade);
        }
        draw(glassed, m_glassedOpaque && glassed.cacheKey() == m_glassed.cacheKey());
        painter.setOpacity(opacity);
    };
    const bool oneToOne = painter.transform().isIdentity() && glassed.devicePixelRatio() == 1 &&
                          std::abs(glassed.width() - rect.width()) <= 1 &&
                          std::abs(glassed.height() - rect.height()) <= 1;
    if (area.isEmpty()) {
        drawBoth();
    } else if (fade >= 1 && oneToOne && m_glassedOpaque && glassed.cacheKey() == m_glassed.cacheKey() &&
               glassed.format() == QImage::Format_ARGB32_Premultiplied) {
        // The glass moving on asks for many small areas: each is copied from
        // the picture as it lies, with no clip set for it (setting one meets
        // the window system's clip, hundreds of areas, each time).
        const QPoint at(int(std::round(rect.left())), int(std::round(rect.top())));
        // The picture may be up to a pixel larger than the pane; this keeps the copies inside
        // both.
        const QRect within = QRect(at, glassed.size()) & rect.toAlignedRect();
        if (const WindowPixels::Screen screen = WindowPixels::screenOf(painter, 1); screen.bits) {
            // Straight into the pixels the window shows, row by row: an
            // opaque picture laid pixel for pixel is only a copy, and asking
            // the painter for it hundreds of times costs more than copying.
            const QRegion onScreen = (area & within).translated(screen.origin) & screen.writable;
            for (const QRect &r : onScreen) {
                // Back from the screen to the picture's own pixels. With origin (10, 0) and the
                // picture at (100, 50), screen pixel (115, 60) comes from picture pixel (5, 10).
                const QPoint from = r.topLeft() - screen.origin - at;
                for (int y = 0; y < r.height(); ++y)
                    std::memcpy(screen.bits + qsizetype(r.top() + y) * screen.bytesPerLine + 4 * r.left(),
                                glassed.constScanLine(from.y() + y) + 4 * from.x(),
                                std::size_t(4 * r.width()));
            }
        } else {
            const QImage opaque(glassed.constBits(), glassed.width(), glassed.height(),
                                glassed.bytesPerLine(), QImage::Format_RGB32);
            for (const QRect &r : area) {
                const QRect piece = r & within;
                if (!piece.isEmpty())
                    painter.drawImage(piece.topLeft(), opaque, piece.translated(-at));
            }
        }
        // Set only now, for the caption: it is drawn as one image and must stay within the area
        // being repainted.
        painter.setClipRegion(area, Qt::IntersectClip);
    } else {
        WindowPixels::eachRectangle(painter, area, [&](const QRectF &) {
            // Intersects with the pane's rectangle, so a picture laid on rounded pixels does not
            // spill over its edge.
            painter.setClipRect(rect, Qt::IntersectClip);
            drawBoth();
        });
        painter.setClipRegion(area, Qt::IntersectClip);
    }
    paintCaption(painter, rect, shown, glassed);
    painter.restore();
}

double WindowPane::captionShade(double luminance)
{
    // The shade's own colour is the captions' shadow ink, near black.
    const double dark = 0.1;
    if (luminance <= readableLuminance)
        return 0;
    return std::clamp((luminance - readableLuminance) / (luminance - dark), 0.0, 0.8);
}

// Both rectangles must be in the same coordinates; the image is taken to span the whole pane at
// whatever resolution it has. An area outside the image yields 0, which asks for no shade.
double WindowPane::meanLuminance(const QImage &image, const QRectF &pane, const QRectF &area)
{
    if (image.isNull() || pane.isEmpty())
        return 0;
    const double sx = image.width() / pane.width(), sy = image.height() / pane.height();
    const QRect pixels = QRectF((area.left() - pane.left()) * sx, (area.top() - pane.top()) * sy,
                                area.width() * sx, area.height() * sy)
                             .toAlignedRect()
                             .intersected(image.rect());
    double sum = 0;
    int n = 0;
    // Every third pixel of every third row is enough for a mean: 90 by 30 pixels need 300 samples
    // instead of 2700. The rows are read as QRgb, so the image must have 32 bits per pixel.
    for (int y = pixels.top(); y <= pixels.bottom(); y += 3) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = pixels.left(); x <= pixels.right(); x += 3, ++n) {
            // Premultiplied: a clear pixel counts as dark, as the frame behind it is.
            const QRgb c = line[x];
            sum += (0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c)) / 255;
        }
    }
    return n ? sum / n : 0;
}

void WindowPane::paintCaption(QPainter &p, const QRectF &rect, const CityPhoto *photo,
                              const QImage &under) const
{
    // The block is drawn once into a picture of its own and laid down from
    // there: the glass repaints bits of the pane 12 times a second, and
    // shaping its text each time would cost more than all the rest.
    const bool onItsWay = !photo && m_store.capturing().contains(m_inputs.key);
    const qreal dpr = p.device() ? p.device()->devicePixelRatio() : 1.0;
    // The pane's offset from whole device pixels keeps the text on the same grid.
    const QPointF offset(rect.left() * dpr - std::floor(rect.left() * dpr),
                         rect.top() * dpr - std::floor(rect.top() * dpr));
    const QRectF local(offset / dpr, rect.size());
    // Holds whatever the block's drawing depends on. Something new read by drawCaptionBlock must
    // be added here, or the old image would stay up.
    CaptionKey key{local,
                   dpr,
                   serialOf(photo),
                   photo ? photo->credits() : QStringList(),
                   onItsWay,
                   m_inputs.caption,
                   m_inputs.captionEdge,
                   m_inputs.face.cacheKey(),
                   m_inputs.initial,
                   m_inputs.creditShare};
    // White words over snow, frost or a pale sky get a soft shade behind
    // them, so they read as they do over any other weather.
    CaptionKey unshaded = key;
    // Borrows the last shade so the comparison tells whether anything else changed. The shade is
    // not known yet: it needs the block's place, which is measured first.
    unshaded.shade = m_captionKey.shade;
    if (!(unshaded == m_captionKey) || m_captionImage.isNull())
        m_captionCovered = drawCaptionBlock(nullptr, local, photo, onItsWay);
    if (under.cacheKey() != m_shadeFrom || !(unshaded == m_captionKey)) {
        m_shadeFrom = under.cacheKey();
        const double luminance = meanLuminance(under, QRectF(QPointF(0, 0), rect.size()),
                                               m_captionCovered.translated(-local.topLeft()));
        // In twentieths, so falling flakes do not redraw the words.
        m_shade = std::round(captionShade(luminance) * 20) / 20;
    }
    key.shade = m_shade;
    if (!(key == m_captionKey) || m_captionImage.isNull()) {
        // Measured again because a shade makes the block cover more than the area found above.
        const QRectF covered = drawCaptionBlock(nullptr, local, photo, onItsWay, key.shade);
        const QRect pixels = QRectF(covered.topLeft() * dpr, covered.size() * dpr).toAlignedRect();
        m_captionImage = QImage(pixels.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        m_captionImage.fill(Qt::transparent);
        m_captionImage.setDevicePixelRatio(dpr);
        QPainter block(&m_captionImage);
        block.setRenderHint(QPainter::Antialiasing);
        block.translate(-QPointF(pixels.topLeft()) / dpr);
        drawCaptionBlock(&block, local, photo, onItsWay, key.shade);
        block.end();
        // Kept relative to the pane, with the fraction in local taken out again. Added to the
        // pane's corner below, it lands on a whole device pixel, so the text is not blurred by
        // resampling.
        m_captionAt = QPointF(pixels.topLeft()) / dpr - local.topLeft();
        m_captionKey = std::move(key);
    }
    p.drawImage(rect.topLeft() + m_captionAt, m_captionImage);
}

// Lays the block out and returns what it covers; with a null painter it stops there. Measuring and
// drawing share this one layout, so the cached image fits what is drawn into it.
QRectF WindowPane::drawCaptionBlock(QPainter *p, const QRectF &rect, const CityPhoto *photo, bool onItsWay,
                                    double shade) const
{
    // Sizes are given for a pane 900 high. At 540 and below the unit stays at 0.6, so the words do
    // not shrink further.
    const double u = std::max(0.6, rect.height() / 900);
    const bool leading = m_inputs.captionEdge == WindowLayout::Edge::leading;
    const double d = DS::Window::faceDiameter * u;
    const double maxWidth = std::max(0.0, m_inputs.creditShare * rect.width());
    const double textWidth = std::max(1.0, maxWidth - d - 10 * u);

    const QFont captionFont = DS::display(DS::Window::captionSize * u, QFont::Bold);
    const QFont onItsWayFont = DS::body(11.7 * u, QFont::DemiBold);
    const QFont creditFont = DS::body(DS::Window::attributionSize * u, QFont::DemiBold);
    const Qt::Alignment align = leading ? Qt::AlignLeft : Qt::AlignRight;

    struct Line {
        QString text;
        QFont font;
        QRectF box;
        int flags;
    };
    std::vector<Line> lines;
    // Plain text throughout: names and places come from the other person.
    const QFontMetricsF captionMetrics(captionFont);
    const QString caption = captionMetrics.elidedText(m_inputs.caption, Qt::ElideRight, textWidth);
    lines.push_back({caption, captionFont,
                     QRectF(0, 0, captionMetrics.horizontalAdvance(caption), captionMetrics.height()),
                     int(align | Qt::TextSingleLine)});
    if (onItsWay) {
        const QFontMetricsF metrics(onItsWayFont);
        const QString text = QStringLiteral("the view is on its way…");
        lines.push_back({text, onItsWayFont, QRectF(0, 0, metrics.horizontalAdvance(text), metrics.height()),
                         int(align | Qt::TextSingleLine)});
    }
    if (photo) {
        const QString credits =
            (QStringList{QStringLiteral("Google Maps")} + photo->credits()).join(QStringLiteral(" · "));
        const QFontMetricsF metrics(creditFont);
        QRectF box =
            metrics.boundingRect(QRectF(0, 0, textWidth, 1e6), int(align | Qt::TextWordWrap), credits);
        // The height given above is only a bound too large to matter. Credits longer than three
        // lines are cut off by the clip set when the lines are drawn.
        box.setHeight(std::min(box.height(), 3 * metrics.lineSpacing()));
        lines.push_back({credits, creditFont, box, int(align | Qt::TextWordWrap)});
    }
    double columnWidth = 0, columnHeight = 0;
    for (const Line &line : lines) {
        columnWidth = std::max(columnWidth, std::min(textWidth, line.box.width()));
        columnHeight += line.box.height();
    }
    // Gaps lie only between lines, so three lines add 4u. The caption line is always present,
    // hence the size is at least 1 and the subtraction cannot wrap around.
    columnHeight += 2 * u * double(lines.size() - 1);
    const double blockHeight = std::max(d, columnHeight);
    const double blockWidth = d + 10 * u + columnWidth;
    const double bottom = rect.bottom() - 20 * u;
    // The trailing side mirrors the leading one, with the disc at the outer edge. In a pane ending
    // at 1000 with u at 1, a block 300 wide starts at 678 and ends 22 short of the edge.
    const double left = leading ? rect.left() + 22 * u : rect.right() - 22 * u - blockWidth;
    const double top = bottom - blockHeight;
    const QRectF disc(leading ? left : left + blockWidth - d, top + (blockHeight - d) / 2, d, d);
    const double columnLeft = leading ? disc.right() + 10 * u : left;

    // What the block covers, with the disc's shadow and the text's; a shade
    // reaches further, fading out around it.
    const QRectF block(left, top, blockWidth, blockHeight);
    const QRectF shaded = block.adjusted(-18 * u, -14 * u, 18 * u, 14 * u);
    const QRectF covered = shade > 0 ? shaded : block.adjusted(-4 * u, -4 * u, 4 * u, 4 * u);
    if (!p)
        return covered;
    QPainter &painter = *p;
    if (shade > 0) {
        // A soft oval of the shadow ink, even under the words and gone at its rim.
        painter.save();
        // The painter is scaled so that a unit circle becomes the oval, which lets one round
        // gradient fit a block of any shape.
        painter.translate(shaded.center());
        painter.scale(shaded.width() / 2, shaded.height() / 2);
        QRadialGradient fall(QPointF(0, 0), 1);
        QColor ink = toQColor(DS::Window::captionShadow);
        const auto at = [&](double alpha) {
            ink.setAlphaF(std::clamp(alpha, 0.0, 1.0));
            return ink;
        };
        fall.setColorAt(0, at(shade));
        fall.setColorAt(0.7, at(shade * 0.95));
        fall.setColorAt(0.9, at(shade * 0.45));
        fall.setColorAt(1, at(0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fall);
        painter.drawEllipse(QPointF(0, 0), 1, 1);
        painter.restore();
    }
    drawFaceDisc(painter, disc, m_inputs.face, m_inputs.initial);
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    double y = top + (blockHeight - columnHeight) / 2;
    for (const Line &line : lines) {
        const QRectF box(columnLeft, y, columnWidth, line.box.height());
        painter.setFont(line.font);
        // Replaces the clip of the line before. That is fine because paintCaption draws the block
        // into an image of its own, with no outer clip to lose. The margin leaves room for the
        // text's shadow, one unit lower.
        painter.setClipRect(box.adjusted(-2 * u, -2 * u, 2 * u, 2 * u));
        painter.setPen(toQColor(DS::Window::captionShadow));
        painter.drawText(box.translated(0, u), line.flags, line.text);
        painter.setPen(toQColor(DS::Window::captionInk));
        painter.drawText(box, line.flags, line.text);
        // The same 2u gap as in columnHeight; if they differed, the column would no longer sit
        // centred beside the disc.
        y += line.box.height() + 2 * u;
    }
    painter.restore();
    return covered;
}

} // namespace quillet
