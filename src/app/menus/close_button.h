#pragma once

#include <QAbstractButton>

namespace quillet {

// The round glass "close" button of the page about the two of you: an ×
// centred in a 30 × 30 circle of regular glass; only the circle takes clicks.
// The page gives it Escape.
class CloseButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int diameter = 30;

    explicit CloseButton(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {diameter, diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
};

} // namespace quillet
