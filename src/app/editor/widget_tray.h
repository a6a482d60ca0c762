#pragma once

#include "board_editor.h"
#include "chrome_motion.h"
#include "design/widget_icon.h"
#include "tray_hands.h"
#include "widgets/support/chrome_accessible.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quillet {

// The strip of item kinds along the top of the editor: press and drag an icon
// onto the board, or click it to have the item fly to a free spot; the draw
// icon picks up the marker. Icons of kinds the board already holds refuse
// with a wobble.
class WidgetTray final : public QWidget, public AccessibleChrome {
    Q_OBJECT
public:
    struct IconState {
        enum class Kind { placeable, placed, unbuilt };
        Kind kind = Kind::unbuilt;
        std::optional<TrayPayload> payload; // placeable
        QString reason;                     // placed
        friend bool operator==(const IconState &, const IconState &) = default;
    };
    struct Flags {
        bool countdownPlaced = false, timezonesPlaced = false, calendarPlaced = false, pomodoroPlaced = false,
             carouselPlaced = false;
        std::optional<PartnerID> missingRecord;
        friend bool operator==(const Flags &, const Flags &) = default;
    };

    static constexpr double liftDistance = 3;
    static constexpr double refusalSeconds = 0.25;

    // Moves on `driver`'s frames (the shared driver when null).
    explicit WidgetTray(BoardEditor &editor, QWidget *parent = nullptr, AnimationDriver *driver = nullptr);

    static IconState state(WidgetIcon icon, const Flags &flags);
    // How opaque an icon stands at rest: a kind already on the board reads
    // as taken before any hover, one not built yet fainter still.
    static double restingOpacity(IconState::Kind kind);
    Flags flags() const;
    // Each icon's cell in the tray's own coordinates, strip order.
    QRectF cell(int index) const { return cellIn(QSizeF(size()), index); }
    // The cell of a tray of that size: where a hand finds an icon.
    static QRectF cellIn(QSizeF tray, int index);
    // The window design tiles after the divider, in DS::Window::Style::all order.
    QRectF swatch(int index) const;
    // Whether a design is the one the projected board's background gives.
    bool isCurrentWindow(int index) const;
    bool isRefusing(int index) const { return m_refusing.contains(index); }
    // As drawn now: an icon's scale, turn (degrees) and opacity; a design's scale.
    double iconScale(int index) const { return m_motion.value(m_look[size_t(index)].scale); }
    double iconTurn(int index) const { return m_motion.value(m_look[size_t(index)].turn); }
    double iconOpacity(int index) const { return m_motion.value(m_look[size_t(index)].opacity); }
    double swatchScale(int index) const { return m_motion.value(m_swatchLook[size_t(index)]); }
    QSize sizeHint() const override;

    // A tool bar whose elements are the icons in strip order, then the
    // window designs: each a button whose default action does what a click does.
    AccessibleElement accessibleElement() const override;
    int accessibleChildCount() const override;
    AccessibleElement accessibleChild(int index) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int indexAt(QPointF point) const;
    int swatchAt(QPointF point) const;
    static double stripWidth();
    QPointF toWindow(QPointF local) const;
    QRectF iconFrameInWindow(int index) const;
    // Moves every icon and design towards the look its state asks for.
    void followLook();
    void refuse(int index);
    void breathe(int design);
    // A click on an icon or a design without the pointer (assistive technologies).
    void pressIcon(int index);
    void pressDesign(int design);
    // What the hover caption says of an icon.
    static QString hoverText(WidgetIcon icon, const IconState &state);

    // What the tray's elements read from the board, worked out once per announcement.
    struct Facts {
        Flags flags;
        int currentWindow = -1;
        friend bool operator==(const Facts &, const Facts &) = default;
    };
    Facts facts() const;
    void announce();
    // Paints again when what the icons show from the board, the draft or the
    // editor has changed: the tray lies dimmed under an effect while a note
    // is written, and a paint of it costs the window behind it too.
    void followBoard();
    struct Drawn {
        Facts facts;
        bool tool = false;
        bool writing = false;
        friend bool operator==(const Drawn &, const Drawn &) = default;
    };

    struct Look {
        AnimatedValue scale{1}, turn{0}, opacity{1};
    };

    BoardEditor &m_editor;
    int m_pressed = -1;
    bool m_out = false;
    QPointF m_pressAt;
    int m_hovering = -1;
    int m_hoveringSwatch = -1;
    QSet<int> m_breathing;
    QSet<int> m_refusing;
    ChromeMotion m_motion;
    std::vector<Look> m_look;
    std::vector<AnimatedValue> m_swatchLook;
    std::optional<Facts> m_facts; // while announcing
    std::optional<Drawn> m_drawn; // what followBoard() last asked to paint
};

} // namespace quillet
