#pragma once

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

// Follows the native window of a widget: exposed (mapped, not minimised and,
// on X11, not fully obscured, which the window system reports as an empty
// expose) counts as visible. It reports only changes, and watches the new
// window when the widget moves to another one.
class WindowSight final : public WindowSightSource {
    Q_OBJECT
public:
    explicit WindowSight(QWidget *widget);
    bool isVisible() const override { return m_last.value_or(true); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow();
    void check();

    QPointer<QWidget> m_widget;
    QPointer<QWindow> m_window;
    std::optional<bool> m_last;
};

} // namespace quillet
