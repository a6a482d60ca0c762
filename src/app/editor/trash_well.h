#pragma once

#include <QPainterPath>
#include <QWidget>

namespace quillet {

// The round glass well in the footer that rises while an item is dragged and
// lifts its lid while the pointer is near; clicks pass through it.
class TrashWell final : public QWidget {
    Q_OBJECT
public:
    explicit TrashWell(QWidget *parent = nullptr);

    void setPresent(bool present);
    void setNear(bool near);
    bool isPresent() const { return m_present; }
    bool isNear() const { return m_near; }

    // The bin and its lid as open outlines in `rect`, the lid turned up about
    // its left end by 20° × openness.
    static QPainterPath lid(const QRectF &rect, double openness);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_present = false;
    bool m_near = false;
};

} // namespace quillet
