/*
 * Shows the breathing sheet as a widget and crossfades when the background changes. Two driver
 * callbacks request repaints: a slow ambient one that follows the breathing, and a per-frame one
 * that lives only as long as a fade. Visibility, the motion settings and low power all lead to
 * updateTicking, which starts or stops the ambient callback. Painting reads the current shift and
 * fade, and takes its images from one cached sheet per background.
 */
#include "background_view.h"

#include "design/tokens.h"
#include "widgets/support/ambient_motion.h"
#include "widgets/support/ambient_motion_monitor.h"
#include "widgets/support/animation_driver.h"

#include <QPainter>

namespace quillet {

BackgroundView::BackgroundView(BackgroundID background, double seed, AnimationDriver *driver,
                               const AmbientMotionMonitor *monitor, QWidget *parent)
    : QWidget(parent), m_driver(driver), m_monitor(monitor ? *monitor : AmbientMotionMonitor::shared()),
      m_background(background), m_seed(seed)
{
    // Without a driver the view owns one. A driver passed in is not owned and must outlive the
    // view, because the destructor still calls it.
    if (!m_driver) {
        m_ownDriver = std::make_unique<AnimationDriver>();
        m_driver = m_ownDriver.get();
    }
    // Qt then skips clearing the widget, so paintEvent has to cover the whole area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_monitor, &AmbientMotionMonitor::lowPowerChanged, this, &BackgroundView::updateTicking);
    m_shift = BackgroundSheet::frameShift(m_driver->now());
}

BackgroundView::~BackgroundView()
{
    // The callbacks capture this, so they are removed before the members go; a handle of 0 means
    // none is registered.
    if (m_ambientHandle)
        m_driver->remove(m_ambientHandle);
    if (m_fadeHandle)
        m_driver->remove(m_fadeHandle);
}

bool BackgroundView::isPaused() const
{
    return !isAmbientAllowed(m_ambientEnabled, m_reduceMotion, m_monitor);
}

void BackgroundView::setBackground(BackgroundID background)
{
    if (background == m_background)
        return;
    m_previous = m_background;
    // The cached frame moves along with the old background, so the fade can usually start without
    // redrawing it.
    m_previousSheet = m_sheet;
    m_background = background;
    const Date now = m_driver->now();
    // A change during a fade starts over: going from A to B and then to C drops A and fades C in
    // over a full B.
    m_fade.set(0);
    m_fade.animateTo(1, DS::Motion::backgroundCrossfade, now);
    // A fade callback still running also serves the restarted fade, so a second one is not added.
    if (!m_fadeHandle || !m_driver->has(m_fadeHandle))
        m_fadeHandle = m_driver->add(AnimationDriver::Cadence::frame, this, [this](Date at) {
            update();
            if (m_fade.isMoving(at))
                return true;
            m_previous.reset();
            // Returning false ends the callback, so the handle is cleared for the next change to
            // register anew.
            m_fadeHandle = 0;
            return false;
        });
    update();
}

double BackgroundView::fadingOpacity() const
{
    return m_previous ? 1 - m_fade.value(m_driver->now()) : 0;
}

void BackgroundView::setAmbientEnabled(bool enabled)
{
    m_ambientEnabled = enabled;
    updateTicking();
}

void BackgroundView::setReduceMotion(bool reduce)
{
    m_reduceMotion = reduce;
    updateTicking();
}

void BackgroundView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTicking();
}

void BackgroundView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTicking();
}

bool BackgroundView::tick(Date now)
{
    const double shift = BackgroundSheet::frameShift(now);
    // Both sides come from frameShift, so ticks within one step compare equal and cause no
    // repaint.
    if (shift != m_shift) {
        m_shift = shift;
        update();
    }
    return true;
}

void BackgroundView::updateTicking()
{
    // Safe to repeat after any change: the handle checks below make a call with an unchanged
    // outcome do nothing.
    const bool run = !isPaused() && isVisible();
    if (run && !m_ambientHandle) {
        // A sheet that resumes takes up the current phase at once.
        tick(m_driver->now());
        m_ambientHandle =
            m_driver->add(AnimationDriver::Cadence::ambient, this, [this](Date now) { return tick(now); });
    } else if (!run && m_ambientHandle) {
        m_driver->remove(m_ambientHandle);
        m_ambientHandle = 0;
    }
}

void BackgroundView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const double dpr = devicePixelRatioF();
    // Frames are made in device pixels for sharpness: 400 by 300 at a ratio of 1.5 asks for 600 by
    // 450.
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (pixels.isEmpty())
        return;
    const QRectF target(QPointF(0, 0), QSizeF(size()));
    const double fading = fadingOpacity();
    if (m_previous && fading > 0) {
        // The old sheet is drawn at full opacity and the new one over it, at 0.75 when fading is
        // 0.25. Making both translucent would let whatever lies beneath show through mid-fade.
        painter.drawImage(target, m_previousSheet.frame(pixels, *m_previous, m_seed, m_shift));
        painter.setOpacity(1 - fading);
    }
    painter.drawImage(target, m_sheet.frame(pixels, m_background, m_seed, m_shift));
}

} // namespace quillet
