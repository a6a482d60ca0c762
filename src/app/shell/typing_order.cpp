#include "app/shell/typing_order.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include <xcb/xcb.h>

#include <limits>
#include <utility>

namespace quillet {

TypingOrder::TypingOrder(QObject *parent) : QObject(parent)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
    QCoreApplication::instance()->installEventFilter(this);
}

TypingOrder::~TypingOrder()
{
    if (QCoreApplication *application = QCoreApplication::instance()) {
        application->removeNativeEventFilter(this);
        application->removeEventFilter(this);
    }
}

bool TypingOrder::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const quint8 type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
        // Whatever Qt reads now is no key press.
        m_reading.reset();
        return false;
    }
    const auto *key = static_cast<const xcb_key_press_event_t *>(message);
    m_arrivals.push_back({type == XCB_KEY_PRESS, key->detail, key->time});
    // Qt reads the press right after this: input-method text sent meanwhile
    // is what the press made.
    m_reading = type == XCB_KEY_PRESS ? std::optional(qsizetype(m_arrivals.size()) - 1) : std::nullopt;
    // Qt delivers the key events of a batch before it runs posted work: the
    // batch has been delivered when this runs.
    if (!std::exchange(m_batchEndAsked, true))
        QMetaObject::invokeMethod(this, &TypingOrder::batchDelivered, Qt::QueuedConnection);
    return false;
}

bool TypingOrder::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::InputMethod: {
        if (m_sending || (!m_reading && m_held.empty()))
            break;
        // Made by the press being read (or queued behind text held): it
        // goes once the keys that arrived before that press have.
        const qsizetype after = m_reading.value_or(qsizetype(m_arrivals.size()) - 1);
        m_held.push_back(
            {after, watched,
             std::unique_ptr<QInputMethodEvent>(static_cast<QInputMethodEvent *>(event)->clone())});
        event->accept();
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // A key Qt delivers from its queue comes to a window first, then to
        // the widget with the keyboard: held text that came before it goes
        // ahead of it. Qt has read the batch by then.
        if (watched->isWindowType()) {
            m_reading.reset();
            if (const std::optional<qsizetype> arrival = arrivalOf(*static_cast<QKeyEvent *>(event))) {
                m_delivered = *arrival;
                sendHeldBefore(*arrival);
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

std::optional<qsizetype> TypingOrder::arrivalOf(const QKeyEvent &key) const
{
    // Delivered keys come in the order they arrived, less presses an input
    // method took. A press taken is followed by its release, which is
    // delivered (and passed) before the key's next press can be: the first
    // arrival of the same kind, key and time after the last one delivered is
    // this key's.
    const bool press = key.type() == QEvent::KeyPress;
    for (qsizetype at = m_delivered + 1; at < qsizetype(m_arrivals.size()); ++at) {
        const Arrival &arrival = m_arrivals[size_t(at)];
        if (arrival.press == press && arrival.keycode == key.nativeScanCode() &&
            arrival.time == quint32(key.timestamp()))
            return at;
    }
    return std::nullopt;
}

void TypingOrder::sendHeldBefore(qsizetype arrival)
{
    while (!m_held.empty() && m_held.front().after < arrival) {
        Held held = std::move(m_held.front());
        m_held.pop_front();
        if (!held.receiver)
            continue;
        const bool was = std::exchange(m_sending, true);
        QCoreApplication::sendEvent(held.receiver, held.event.get());
        m_sending = was;
    }
}

void TypingOrder::batchDelivered()
{
    m_batchEndAsked = false;
    sendHeldBefore(std::numeric_limits<qsizetype>::max());
    m_arrivals.clear();
    m_delivered = -1;
    m_reading.reset();
}

} // namespace quillet
