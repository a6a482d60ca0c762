#pragma once

#include "chrome_motion.h"
#include "design/soft_shadow.h"
#include "tray_hands.h"
#include "widgets/board/board_presence.h"
#include "widgets/board/item_face_provider.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace quillet {

// Drawn over the whole editor window, taking no clicks: the tray caption
// under the tray, and the ghost of an item carried or flown from the tray, a
// live preview of the item it becomes. The ghost starts at its icon's size,
// grows to its size on the board (lifted, tilted, held), keeps 0.9 of that and
// fades a little off the board, and shrinks back and fades out going home.
class TrayOverlay final : public QWidget {
    Q_OBJECT
public:
    // `boardScale`: the scale at which the board shows the canvas (0 before it
    // is measured); `presence`: what the previews of records, clocks and the
    // day page read; `faces`: the board's provider of item faces.
    TrayOverlay(TrayHands &hands, std::function<double()> boardScale, std::function<BoardPresence()> presence,
                ItemFaceProvider faces, AnimationDriver &driver, QWidget *parent = nullptr);

    // Where the caption's capsule hangs (its top edge, window points).
    void setCaptionTop(double top);

    // The size a payload's preview is laid out at (canvas points).
    static QSizeF placeSize(TrayPayload::Kind kind);
    // The preview scale that fits the icon it came from (0.2 before the board is measured).
    static double drawingScale(QSizeF home, QSizeF place, double boardScale);

    // As drawn now (tests): the ghost's centre, scale, turn and opacity, and
    // the caption's opacity.
    QPointF ghostLocation() const;
    double ghostScale() const;
    double ghostTurn() const;
    double ghostOpacity() const;
    double captionOpacity() const { return std::clamp(m_motion.value(m_captionShown), 0.0, 1.0); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void followLabel();
    void followGhost();
    // The preview of the current ghost, rendered once with its held shadows.
    const SoftShadow::RenderedLayer &preview();
    // Repaints only where the caption and the ghost were and now are: the
    // layer spans the window, and a full repaint would redraw the board.
    void dirty();
    QRect ghostRect() const;
    QRect captionRect() const;

    TrayHands &m_hands;
    std::function<double()> m_boardScale;
    std::function<BoardPresence()> m_presence;
    ItemFaceProvider m_faces;
    ChromeMotion m_motion;
    double m_captionTop = 0;

    AnimatedValue m_captionShown{0};
    QString m_captionText;
    GlassPicture m_captionGlass;

    std::optional<TrayHands::Ghost> m_ghost;
    AnimatedValue m_grown{0};     // 0 at its icon … 1 grown
    AnimatedValue m_home{0};      // 1 going home
    AnimatedValue m_overBoard{0}; // 1 over the board
    AnimatedValue m_x{0}, m_y{0};
    SoftShadow::RenderedLayer m_preview;
    QUuid m_previewFor;
    double m_previewScale = 0;
    QRect m_paintedGhost;
    QRect m_paintedCaption;
};

} // namespace quillet
