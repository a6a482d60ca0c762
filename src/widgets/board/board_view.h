#pragma once

// A Qt header first: moc cannot read <compare> before one.
#include <QObject>

#include "board_callbacks.h"
#include "board_decoration.h"
#include "board_mode.h"
#include "board_presence.h"
#include "core/model/board.h"
#include "item_face_provider.h"
#include "item_layer.h"
#include "widgets/support/board_environment.h"

#include <QColor>
#include <QGraphicsView>
#include <QHash>
#include <QPointer>
#include <QRegion>
#include <QTimer>

#include <functional>
#include <memory>

namespace quillet {

class AnimationDriver;
class ThreadLayer;
class WindowBackdrop;

// Lays out and draws one board, read only on the desktop and editable in the
// editor. One scene in canvas points (1600 × 1000) holds a layer per shown
// item, stacked in the board's own order; the view's transform fits the canvas
// (editor) or fills the view with it (desktop). The backdrop is drawn in view
// space beneath. The view changes nothing: every user action leaves through
// the callbacks.
class BoardView final : public QGraphicsView, private ItemLayerHost {
    Q_OBJECT
public:
    // The z values above every item's rank.
    static constexpr double threadZ = 10000;

    explicit BoardView(BoardMode mode, AnimationDriver *driver = nullptr, QWidget *parent = nullptr);
    ~BoardView() override;

    BoardMode mode() const { return m_mode; }

    // Each setter reconciles the scene with the new value; only layers whose
    // inputs changed repaint.
    void setBoard(const Board &board);
    void setPresence(const BoardPresence &presence);
    void setDecoration(const BoardDecoration &decoration);
    void setCallbacks(const BoardCallbacks &callbacks);
    void setCoupleId(const QString &coupleId) { m_coupleId = coupleId; }
    void setEnvironment(const BoardEnvironment &environment);
    void setFaceProvider(ItemFaceProvider provider);
    void setThreadFaceProvider(ThreadFaceProvider provider);
    // How far the room lamp is on (0 daylight … 1 lamplight) for a presence
    // and a time; the default goes by the local hour.
    void setRoomLamp(std::function<double(const BoardPresence &, Date)> lamp);

    const Board &board() const { return m_board; }
    const BoardPresence &presence() const { return m_presence; }
    const BoardDecoration &decoration() const { return m_decoration; }
    const QString &coupleId() const { return m_coupleId; }
    const BoardEnvironment &environment() const { return m_environment; }
    AnimationDriver &driver() const override { return *m_driver; }

    CanvasTransform canvasTransform() const { return m_transform; }
    // The time the items show: the window clock when set, else the coarse
    // clock's date.
    Date itemsNow() const;
    QColor light() const { return m_light; }

    ItemLayer *layer(const QUuid &id) const { return m_layers.value(id); }
    // A text field on a face (a caption being typed, a card's own minutes)
    // holds the keyboard focus: keys belong to it before any board key.
    bool hasTextFocus() const;
    // The ids of the item layers from the bottom up, as the scene stacks them.
    std::vector<QUuid> stackingOrder() const;
    bool showsThread() const;
    QGraphicsItem *threadItem() const;

    // The coarse clock's date, moved on every 300 s of clock time.
    Date coarseDate() const { return m_coarseDate; }
    // Tests: run the coarse clock's and the thread's checks now.
    void checkTime();
    // The day turned, the clock was set, the zone changed or the computer
    // woke: every face is drawn again for the present.
    void timeChanged();

    // The room lamp by the local hour: off from 7 to 18, on otherwise.
    static double lampByHour(const BoardPresence &presence, Date at);

    // The window that stands behind the board.
    WindowBackdrop &backdrop() const { return *m_backdrop; }

    // How much colour the board keeps: 1 as it is, 0 grey by luminance (a
    // note being written steps the board back). Greyed, only what a paint
    // asks for is drawn and greyed, so a flood of small changes under a note
    // being written costs what they cover, not the whole board each.
    void setSaturation(double saturation);
    double saturation() const { return m_saturation; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    // Draws `region` of the view greyed to the saturation.
    void paintGreyed(const QRegion &region);
    void showEvent(QShowEvent *event) override;

private:
    const BoardCallbacks &callbacks() const override { return m_callbacks; }
    std::unique_ptr<ItemFace> makeFace(const BoardItem &item, std::optional<InkPlacement> ink) const override;
    PaintContext paintContext() const override;
    QWidget *menuParent() const override { return const_cast<BoardView *>(this); }

    void reconcile(bool presenceChanged = false, bool picturesChanged = false);
    void updateTransform();
    void scheduleCoarseClock();
    void updateThread();
    void updateBackdrop();
    void poof(ItemLayer *layer);
    // Whether a layer's inputs were made under the board's present look
    // (transform, mode, decoration, light and the faces' time).
    bool sameContext(const ItemLayer::Inputs &inputs, Date now) const;

    BoardMode m_mode;
    AnimationDriver *m_driver;
    std::unique_ptr<AnimationDriver> m_ownDriver;
    QGraphicsScene m_scene;
    Board m_board;
    BoardPresence m_presence = BoardPresence::empty();
    BoardDecoration m_decoration;
    BoardCallbacks m_callbacks;
    QString m_coupleId;
    BoardEnvironment m_environment;
    // Pictures that arrive in the image store make their items' faces again.
    QList<QMetaObject::Connection> m_imageConnections;
    ItemFaceProvider m_faceProvider;
    ThreadFaceProvider m_threadFaceProvider;
    std::function<double(const BoardPresence &, Date)> m_lamp;

    CanvasTransform m_transform;
    QColor m_light = Qt::white;
    Date m_coarseDate;
    QTimer m_coarseTimer;
    QTimer m_threadTimer;
    QHash<QUuid, ItemLayer *> m_layers;
    ThreadLayer *m_thread = nullptr;

    std::unique_ptr<WindowBackdrop> m_backdrop;
    QRegion m_exposed; // what the paint under way asks for, in view space
    double m_saturation = 1;

    // A trackpad gesture under way: its layer and its totals.
    QPointer<ItemLayer> m_gestureLayer;
    double m_gestureRotation = 0;
    double m_gestureMagnification = 1;
};

} // namespace quillet
