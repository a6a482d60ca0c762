#pragma once

// A Qt header first: moc cannot read <compare> before one.
#include <QWidget>

#include "core/logic/ink_eraser.h"

#include <optional>
#include <vector>

namespace quillet {

class BoardEditor;

// Lies over the board while the marker or the eraser is in hand, standing in
// for the composers' drawing layer until it lands: a marker stroke is drawn
// as it goes and handed to the editor when the button comes up; the eraser
// marks the strokes it passes over and rubs them out at the end.
class DrawingSurface final : public QWidget {
    Q_OBJECT
public:
    static constexpr double eraserRadius = 14;

    explicit DrawingSurface(BoardEditor &editor, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointF toCanvas(QPointF local) const;

    BoardEditor &m_editor;
    std::vector<QPointF> m_stroke; // canvas points
    std::optional<InkLayout> m_layout;
    QSet<InkRef> m_rubbed;
    QPointF m_last;
};

} // namespace quillet
