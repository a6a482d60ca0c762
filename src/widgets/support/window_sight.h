#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

#include <optional>

class QWidget;
class QWindow;

namespace quillet {

// Whether a window can be seen at all: its source answers and announces.
class WindowSightSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isVisible() const = 0;
signals:
    void changed(bool visible);
};

// Follows the native window of a widget: it counts as visible while it is
// exposed (mapped and not minimised) and, on X11, not fully obscured by other
// windows (VisibilityNotify). It reports only changes, and follows the widget
// to another window.
class WindowSight final : public WindowSightSource, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit WindowSight(QWidget *widget);
    ~WindowSight() override;
    bool isVisible() const override { return m_last.value_or(true); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    void watchWindow();
    void selectVisibilityEvents();
    void check();

    QPointer<QWidget> m_widget;
    QPointer<QWindow> m_window;
    quint32 m_nativeWindow = 0;
    bool m_obscured = false;
    std::optional<bool> m_last;
};

} // namespace quillet
