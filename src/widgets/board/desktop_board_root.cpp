#include "desktop_board_root.h"

#include "board_view.h"
#include "widgets/support/ambient_motion_monitor.h"
#include "widgets/support/animation_driver.h"
#include "widgets/support/board_sight.h"
#include "widgets/support/window_sight.h"

#include <QPainter>

namespace quillet {

DesktopBoardRoot::DesktopBoardRoot(QWidget *parent, AnimationDriver *driver,
                                   const AmbientMotionMonitor *monitor, WindowSightSource *sight)
    : QWidget(parent), m_driver(driver), m_monitor(monitor ? *monitor : AmbientMotionMonitor::shared()),
      m_windowSight(sight ? sight : new WindowSight(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setContentsMargins(0, 0, 0, 0);
    m_sight = new BoardSight(m_windowSight, m_monitor, this);
    connect(m_sight, &BoardSight::changed, this, &DesktopBoardRoot::applyEnvironment);
    // The system's wish for less motion reaches the board live.
    connect(&m_monitor, &AmbientMotionMonitor::reduceMotionChanged, this,
            &DesktopBoardRoot::applyEnvironment);
}

DesktopBoardRoot::~DesktopBoardRoot() = default;

void DesktopBoardRoot::setFaceProvider(ItemFaceProvider provider)
{
    m_faceProvider = provider;
    if (m_view)
        m_view->setFaceProvider(std::move(provider));
}

void DesktopBoardRoot::setThreadFaceProvider(ThreadFaceProvider provider)
{
    m_threadFaceProvider = provider;
    if (m_view)
        m_view->setThreadFaceProvider(std::move(provider));
}

void DesktopBoardRoot::setInputs(std::optional<DesktopBoardInputs> inputs)
{
    m_inputs = std::move(inputs);
    if (!m_inputs) {
        delete m_view;
        m_view = nullptr;
        update();
        return;
    }
    if (!m_view) {
        m_view = new BoardView(BoardMode::desktop, m_driver, this);
        m_view->setGeometry(rect());
        if (m_faceProvider)
            m_view->setFaceProvider(m_faceProvider);
        if (m_threadFaceProvider)
            m_view->setThreadFaceProvider(m_threadFaceProvider);
        m_view->show();
    }
    // Only the arriving and falling marks reach the desktop; nothing is ever
    // selected, staged, dragged, hidden or erased there.
    BoardDecoration decoration;
    decoration.arriving = m_inputs->arriving;
    decoration.falling = m_inputs->falling;
    m_sight->setAmbientEnabledAbove(m_inputs->showsBoardOnDesktop);
    applyEnvironment();
    m_view->setCoupleId(m_inputs->tokenCoupleId.value_or(fallbackCoupleId));
    m_view->setCallbacks(BoardCallbacks::inert());
    m_view->setPresence(m_inputs->presence);
    m_view->setDecoration(decoration);
    m_view->setBoard(m_inputs->board);
}

void DesktopBoardRoot::applyEnvironment()
{
    if (!m_view || !m_inputs)
        return;
    BoardEnvironment environment = m_view->environment();
    environment.images = m_inputs->images;
    environment.isSeen = m_sight->isSeen();
    environment.ambientEnabled = m_sight->ambientEnabled();
    environment.reduceMotion = m_monitor.reduceMotion();
    // Under the desktop's icons and the board's items the curtain's words
    // would only peek out in pieces between them, and their buttons cannot
    // be pressed through the desktop: the curtains hang there without words.
    environment.windowCurtainWordsHidden = true;
    m_view->setEnvironment(environment);
}

void DesktopBoardRoot::paintEvent(QPaintEvent *)
{
    if (m_view)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void DesktopBoardRoot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_view)
        m_view->setGeometry(rect());
}

} // namespace quillet
