#pragma once

// A Qt header first: moc cannot read <compare> before one.
#include <QObject>

#include "core/support/clock.h"
#include "core/window/window_layout.h"
#include "core/window/window_uniforms.h"
#include "core/window/window_weather.h"
#include "widgets/city_view/city_view_store.h"
#include "widgets/support/animated_value.h"
#include "widgets/support/board_environment.h"

#include <QFutureWatcher>
#include <QImage>
#include <QRectF>
#include <QRegion>

#include <optional>

class QPainter;

namespace quillet {

class AnimationDriver;

// One pane of the window: the view from one person's place toward the other
// (or the one shared view of two people together), its sky composite cached
// per identity and rendered off the GUI thread, the glass over it with rain,
// snow, frost and mist, and the caption block with the face disc and credits.
class WindowPane final : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        Here here;
        CityViewKey key;
        Date now;
        QString caption;
        WindowLayout::Edge captionEdge = WindowLayout::Edge::leading;
        QImage face;
        QString initial;
        double creditShare = 0.6;
        WindowLens lens;
        bool heart = true;
        double heartX = 0.82;
        bool operator==(const Inputs &other) const;
    };

    // What one composite was rendered for; the photo by its serial.
    struct CompositeID {
        std::optional<quint64> photo;
        int width = 0;
        int height = 0;
        qint64 bucket = 0; // 2-minute steps of the pane's time
        WindowWeather weather;
        WindowLens lens;
        friend bool operator==(const CompositeID &, const CompositeID &) = default;
    };
    struct Composite {
        CompositeID id;
        QImage image; // null when nothing could be rendered
    };
    struct LoadID {
        CityViewKey key;
        bool ready = false;
        qint64 retry = 0;
        friend bool operator==(const LoadID &, const LoadID &) = default;
    };

    // `realClock` decides whether a photo has expired; the pane's own time
    // (its `now`, or the window clock) never does.
    WindowPane(CityViewStore &store, AnimationDriver &driver, const Clock &realClock,
               QObject *parent = nullptr);
    ~WindowPane() override;

    void setInputs(const Inputs &inputs);
    void setSize(QSizeF size);
    void setEnvironment(const BoardEnvironment &environment);
    void setDeviceScale(qreal scale);

    const Inputs &inputs() const { return m_inputs; }
    QSizeF size() const { return m_size; }
    // The photo shown now: the store's photo of the key while it is valid.
    CityPhotoRef photo() const;
    CompositeID compositeID(QSizeF size, const CityPhoto *photo) const;
    const std::optional<Composite> &composite() const { return m_composite; }
    bool isRendering() const { return m_watcher.isRunning(); }
    // Tests and benchmarks: waits for the composite under way, if any.
    void waitForRender();
    // How many composites were started (tests).
    int renderCount() const { return m_renders; }
    // The glass runs its 12 frames a second (rain or snow, ambient motion allowed).
    bool isGlassMoving() const { return m_glassHandle != 0; }
    // The numbers handed to the glass at a time.
    std::vector<float> glassArguments(Date at) const;

    // Renders the composite of the canvas for a size, a photo and a time; null
    // without a picture library or for a pane of 1 point or less.
    static QImage render(const WindowShaders *shaders, const Inputs &inputs, QSizeF size,
                         const CityPhoto *photo, Date at, qreal deviceScale);

    // The pane with its glass and caption, over `rect`; only over `area`
    // (painter coordinates, inside `rect`) when one is given.
    void paint(QPainter &painter, const QRectF &rect, const QRegion &area = QRegion());
    // The caption block alone (it takes no input), over `under`, the picture
    // the pane shows across `rect` (none: nothing is known of it).
    void paintCaption(QPainter &painter, const QRectF &rect, const CityPhoto *photo,
                      const QImage &under = QImage()) const;

    // How much shade white captions need over a picture of this mean
    // luminance (0 to 1) to read as well as over an ordinary sky: none up to
    // `readableLuminance`, then enough to bring it back down there.
    static constexpr double readableLuminance = 0.42;
    static double captionShade(double luminance);
    // The mean luminance of `image` (drawn across `pane`) under `area` (pane points).
    static double meanLuminance(const QImage &image, const QRectF &pane, const QRectF &area);

signals:
    // Something the pane shows has changed.
    void changed();
    // Only this part of it (whole pane points that cover it) changed: drops
    // or flakes moved.
    void areasChanged(const QRegion &area);

private:
    void reconsider();
    void startComposite(const CompositeID &id, CityPhotoRef photo);
    void updateGlass();
    void moveGlass();
    // Lays out the caption block over `rect` and draws it when `painter` is
    // given; returns what it covers.
    QRectF drawCaptionBlock(QPainter *painter, const QRectF &rect, const CityPhoto *photo, bool onItsWay,
                            double shade = 0) const;
    QImage pictureUnderGlass(const CityPhoto *photo);
    Date glassTime() const;

    CityViewStore &m_store;
    AnimationDriver &m_driver;
    const Clock &m_realClock;
    Inputs m_inputs;
    QSizeF m_size;
    BoardEnvironment m_environment;
    qreal m_deviceScale = 1;

    std::optional<LoadID> m_loadId;
    std::optional<std::pair<CompositeID, bool>> m_task;
    std::optional<Composite> m_composite;
    QFutureWatcher<QImage> m_watcher;
    quint64 m_generation = 0;
    int m_renders = 0;

    int m_glassHandle = 0;
    Date m_glassTime;
    // The last picture through the glass and what it was made from.
    QImage m_glassed;
    qint64 m_glassedFrom = 0;
    std::vector<float> m_glassedWith;
    bool m_glassedOpaque = false; // drops and flakes over it keep it so

    // The caption block as last drawn, what it was drawn for, and where it
    // lies from the pane's corner.
    struct CaptionKey {
        QRectF local;
        qreal scale = 0;
        std::optional<quint64> photo;
        QStringList credits;
        bool onItsWay = false;
        QString caption;
        WindowLayout::Edge edge = WindowLayout::Edge::leading;
        qint64 face = 0;
        QString initial;
        double creditShare = 0;
        double shade = 0;
        bool operator==(const CaptionKey &) const = default;
    };
    mutable CaptionKey m_captionKey;
    mutable QImage m_captionImage;
    mutable QPointF m_captionAt;
    // What the block covers (pane points) and the shade it was given.
    mutable QRectF m_captionCovered;
    mutable qint64 m_shadeFrom = 0;
    mutable double m_shade = 0;

    // The cross-fade from the last photo's picture when the photo changes.
    std::optional<quint64> m_shownPhoto;
    QImage m_fadingFrom;
    AnimatedValue m_fade{1};
    int m_fadeHandle = 0;
};

} // namespace quillet
