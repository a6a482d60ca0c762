#pragma once

#include "design/glass_button_style.h"

#include <QAbstractButton>

namespace quillet {

// A capsule glass button as a widget: the design system's style painted with
// the widget's hover, press and enabled state. The label is plain text. It
// takes the keyboard by Tab (a click leaves it where it was), shows a ring
// while it holds it, and Return, Enter or Space press it.
class GlassButton : public QAbstractButton {
    Q_OBJECT
public:
    GlassButton(const QString &label, GlassButtonStyle style, QWidget *parent = nullptr);

    const GlassButtonStyle &style() const { return m_style; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    GlassButtonStyle m_style;
    bool m_hovering = false;
};

} // namespace quillet
