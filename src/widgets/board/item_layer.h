#pragma once

// A Qt header first: moc cannot read <compare> before one.
#include <QObject>

#include "board_callbacks.h"
#include "board_decoration.h"
#include "board_mode.h"
#include "core/geometry/canvas_transform.h"
#include "core/model/board_item.h"
#include "design/elevation.h"
#include "design/gui_color.h"
#include "item_face_provider.h"
#include "item_hit_shape.h"
#include "widgets/items/item_face.h"
#include "widgets/support/animated_value.h"

#include <QColor>
#include <QGraphicsObject>
#include <QImage>
#include <QRect>
#include <QTimer>
#include <QTransform>

#include <memory>
#include <optional>
#include <vector>

namespace quillet {

class AnimationDriver;
class ExpiryLineItem;
class GlassMarkItem;
class HeartSprayItem;
class ItemTextField;
class SelectionHaloItem;
class WaxBeadItem;

// What an item layer needs of the board view that holds it.
class ItemLayerHost {
public:
    virtual ~ItemLayerHost() = default;
    virtual const BoardCallbacks &callbacks() const = 0;
    virtual AnimationDriver &driver() const = 0;
    // The face of `item`; for a doodle, laid out by `ink`.
    virtual std::unique_ptr<ItemFace> makeFace(const BoardItem &item,
                                               std::optional<InkPlacement> ink) const = 0;
    // The frame's time, device pixel ratio and motion switches.
    virtual PaintContext paintContext() const = 0;
    virtual QWidget *menuParent() const = 0;
};

// The live state of a grab on one item.
struct Grip {
    QPointF centre;
    double rotation = 0;
    bool turns = false;
    bool operator==(const Grip &) const = default;
};

// Places one item of the board and dresses it: its face, tapes and the ink
// drawn on it flattened into one cached image with the paper tooth and the
// lamp light, its shadow by state, the halo, the wax bead, the arrival and
// the fall; in the editor also the expiry line, the delete mark, the scale
// grip, the gestures and the menu. Local coordinates are item points with the
// origin at the item's centre; the scene is in canvas points.
class ItemLayer final : public QGraphicsObject {
    Q_OBJECT
public:
    struct Inputs {
        BoardItem item;
        std::vector<BoardItem> ink;
        CanvasTransform transform;
        BoardMode mode = BoardMode::desktop;
        BoardDecoration decoration;
        QColor light = Qt::white;
        // The time faces show (the coarse clock or the fixed window clock).
        Date now;
        // Whether faces that read the presence need making again.
        bool presenceChanged = false;
        // Whether faces that show pictures from the image store need making
        // again (a picture arrived or went).
        bool picturesChanged = false;
    };

    ItemLayer(ItemLayerHost &host, Inputs inputs);
    ~ItemLayer() override;

    // Takes the board's new values for this item; only what changed is
    // redone. Geometry changes happen here, never while painting.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }
    const QUuid &id() const { return m_inputs.item.id; }

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    bool contains(const QPointF &point) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // Live values and derived flags, for the view and for tests.
    std::optional<QPointF> held() const { return m_held; }
    std::optional<double> turned() const { return m_turned; }
    std::optional<double> resizing() const { return m_resizing; }
    std::optional<Grip> grip() const { return m_grip; }
    bool isHovering() const;
    bool isHeld() const;
    bool isSelected() const;
    bool isUnsent() const;
    bool showsDelete() const;
    bool showsGrip() const;
    bool showsExpiryLine() const;
    double itemScale() const;
    QSizeF size() const { return m_size; }
    // The board came into sight: a face drawn while it was unseen, which
    // then set no time to change (a countdown waits unseen), is drawn again.
    void cameIntoSight();
    // How many times the flattened image has been made; tests and benchmarks
    // read it to see that only changed layers repaint.
    int flattenCount() const { return m_flattenCount; }
    // How many times its shadows were made.
    int shadowCount() const { return m_shadowCount; }
    // How many times only a part of the flattened image was drawn again
    // (a countdown's numbers rolling); each also counts as a flattening.
    int partCount() const { return m_partCount; }
    // The arrival's scale and rotation now (1 and 0 once played).
    double arrivalScale() const;
    double arrivalRotation() const;
    bool hasLanded() const { return m_landed; }

    GlassMarkItem *deleteMark() const { return m_delete; }
    GlassMarkItem *scaleGrip() const { return m_gripMark; }
    SelectionHaloItem *halo() const { return m_halo; }
    WaxBeadItem *wax() const { return m_wax; }
    ExpiryLineItem *expiryLine() const { return m_expiry; }
    // The text field laid over the face, while its face asks for one.
    ItemTextField *textField() const { return m_field; }
    // The item is leaving the board: its field closes without committing.
    void closeTextField() { closeField(); }
    const ItemFace *face() const { return m_face.get(); }

    // The scale grip's pull, in global points since the press.
    void pull(QSizeF travel);
    void endPull(QSizeF travel);

    // Trackpad gestures, routed here by the board view: the rotation so far in
    // degrees and the magnification so far (1 = none).
    void rotateGesture(double degrees, bool ended);
    void magnifyGesture(double magnification, bool ended);

    // Whether layers keep a copy of themselves on the device's pixels, so a
    // frame that paints one again without moving it blends an untransformed
    // copy (on by default; tests compare with drawing straight through).
    static void setDeviceCaching(bool cached);

    // The paper grain of a kind: 1 for notes, 0.4 for pictures, 0.85 for cards.
    static double grain(ItemKind kind);

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *event) override;

private:
    class FaceCall;
    Date now() const;
    void remakeFaces();
    void invalidateImage();
    void retarget(const Inputs &old, bool first);
    void playArrival();
    // Moves every animated value to `now`: geometry, chrome and opacity.
    void step(Date now);
    void applyGeometry(Date now);
    void updateChrome(Date now);
    void animate();
    bool isMoving(Date now) const;
    BoardElevation elevation() const;
    void ensureImage(double deviceScale);
    // Face, tapes and ink into the flattened image, through `painter`.
    void paintContent(QPainter &painter, const PaintContext &faceContext);
    // The face's own timer: asks for a paint of what changed.
    void faceTicked();
    // What of the face changed since the image was made, when only a part
    // did (face points); none when it all has to be made again.
    std::optional<QRectF> changedPart(const PaintContext &context) const;
    // Draws that part of the flattened image and of the composite again;
    // false when the image has to be made whole.
    bool redrawPart(const PaintContext &context);
    // The flattened image's pixels that a part of the face (face points)
    // covers, the composite's pixels those are laid on, and the layer's own
    // coordinates where those show.
    QRect imagePixelsOf(const QRectF &facePart) const;
    QRect compositePixelsOf(const QRect &imagePixels) const;
    QRectF localOf(const QRectF &facePart) const;
    void scheduleFaceChange(const PaintContext &faceContext);
    // Shadows and `content` as the composite holds them, through `composer`.
    void layComposite(QPainter &composer, const QImage &content) const;
    void ensureShadows();
    // Whether two layer images have the same opacity everywhere.
    static bool sameShape(const QImage &a, const QImage &b);
    QPointF modelCentre() const;
    void beginDrag(bool turns);
    // Item points with the origin at the top-left, as faces see them.
    QPointF facePoint(QPointF local) const;
    QTransform faceOrigin() const;
    // Tells the face where the pointer is; draws it again when it answers so.
    void hoverFace(std::optional<QPointF> point);
    // Lays the field the face asks for over it, keeps it, or closes it.
    void syncField();
    void closeField();
    QPointF dragCentre(QSizeF travel) const;

    ItemLayerHost &m_host;
    Inputs m_inputs;
    QSizeF m_size;
    std::unique_ptr<ItemFace> m_face;
    // A face replaced while one of its own calls runs lives until the call ends.
    std::vector<std::unique_ptr<ItemFace>> m_retiredFaces;
    int m_faceCalls = 0;
    std::optional<QPointF> m_facePointer;
    ItemTextField *m_field = nullptr;
    // The committing field that closed itself; not opened again until its
    // face stops asking for it (the owner answered).
    std::optional<QString> m_committedField;
    std::vector<std::unique_ptr<ItemFace>> m_inkFaces;
    ItemHitShape m_hit;

    // Live state of gestures.
    std::optional<QPointF> m_held;
    std::optional<double> m_turned;
    std::optional<double> m_resizing;
    std::optional<Grip> m_grip;
    std::optional<double> m_pullBase;
    bool m_hovering = false;
    bool m_settled = false;
    // The press of a possible click or drag.
    std::optional<QPointF> m_pressAt;
    bool m_pressUsedByFace = false;
    int m_clickCount = 0;

    // Arrival.
    bool m_landed = false;
    std::optional<Date> m_sprayStart;
    std::optional<Date> m_landStart;

    // Animated values.
    AnimatedValue m_x, m_y, m_scale, m_rotation;
    // The frame as drawn: eases to a carousel's new size, otherwise the size.
    AnimatedValue m_frameWidth, m_frameHeight;
    // How far the item stands off the board (its elevation's lift).
    AnimatedValue m_rise{0};
    AnimatedValue m_lift{0}, m_fall{0}, m_arrival{1}, m_develop{1};
    AnimatedValue m_hover{0}, m_haloOpacity{0}, m_waxMelt{0}, m_waxLabel{0}, m_deleteShown{0}, m_gripShown{0};
    int m_stepHandle = 0;

    // Caches.
    QImage m_image;    // face, tapes and ink with the tooth and the light
    QImage m_shadowed; // the image the shadows were made for, once it is replaced
    QImage m_graded;   // m_image graded while a print develops
    double m_gradedDevelop = -1;
    double m_imageDeviceScale = 0;
    std::optional<Date> m_imageExpires;
    // What the image was drawn with, for a face that changes only in part.
    std::optional<PaintContext> m_imageContext;
    // The part a paint has been asked for since (face points).
    QRectF m_announced;
    QTimer m_faceTimer;
    QImage m_composite; // shadows and content, as drawn
    bool m_compositeValid = false;
    QRect m_compositeBounds;
    bool m_compositeGraded = false;
    // The composite turned and placed on the device's pixels: its placement
    // (less the whole pixels it moved) and the part to draw again.
    QImage m_deviceImage;
    QTransform m_devicePlacement;
    QRect m_deviceDirty;
    static bool s_deviceCaching;
    QImage m_ambientShadow;
    QImage m_contactShadow;
    BoardElevation m_shadowElevation;
    bool m_shadowsValid = false;
    int m_flattenCount = 0;
    int m_shadowCount = 0;
    int m_partCount = 0;

    // Chrome.
    SelectionHaloItem *m_halo = nullptr;
    WaxBeadItem *m_wax = nullptr;
    GlassMarkItem *m_delete = nullptr;
    GlassMarkItem *m_gripMark = nullptr;
    ExpiryLineItem *m_expiry = nullptr;
    HeartSprayItem *m_spray = nullptr;
};

} // namespace quillet
