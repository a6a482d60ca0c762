#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QInputMethodEvent;
class QKeyEvent;

namespace quillet {

// Keeps what an input method makes of the keys in its place among them, in
// every text entry of the app. On X11 Qt reads the X key events that have
// come in one batch and turns each into a key event that waits in its queue
// until the whole batch has been read; but its compose context sends the
// text a dead key or a compose sequence makes (é from ´ then e) at once,
// while the batch is still being read. On a machine too busy to read each
// key as it comes, "café über" typed quickly would reach the widget as "éü"
// ahead of the plain letters typed before them.
//
// This watches the X key events as they arrive, ahead of Qt, and the key
// events Qt delivers from them, in the same order less the keys an input
// method took (releases are never taken, so each delivered key is matched to
// its arrival). Input-method text sent while an arriving key press is being
// read is held, and sent on to the object it was for just before the first
// key delivered that arrived after that press, or once the batch has been
// delivered. Text an input method sends at any other time (an input-method
// daemon answering later) goes on at once, unless text is held: then it
// queues behind.
class TypingOrder : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Watches the application's X events and the events it delivers.
    explicit TypingOrder(QObject *parent = nullptr);
    ~TypingOrder() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // An X key event as it arrived, in this batch.
    struct Arrival {
        bool press = false;
        quint32 keycode = 0;
        quint32 time = 0;
    };
    // Input-method text held back, and the arrival it came with.
    struct Held {
        qsizetype after = -1;
        QPointer<QObject> receiver;
        std::unique_ptr<QInputMethodEvent> event;
    };

    // Where `key`, delivered now, arrived in this batch.
    std::optional<qsizetype> arrivalOf(const QKeyEvent &key) const;
    // Sends on the held text that came with arrivals before `arrival`.
    void sendHeldBefore(qsizetype arrival);
    // The batch has been delivered: what is held goes, and the next batch
    // starts afresh.
    void batchDelivered();

    // This batch's X key events, in the order they arrived.
    std::vector<Arrival> m_arrivals;
    // The key press Qt is reading now, if it is reading one.
    std::optional<qsizetype> m_reading;
    // The last arrival delivered as a key event.
    qsizetype m_delivered = -1;
    std::deque<Held> m_held;
    bool m_batchEndAsked = false;
    bool m_sending = false;
};

} // namespace quillet
