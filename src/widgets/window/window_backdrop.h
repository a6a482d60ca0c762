#pragma once

// A Qt header first: moc cannot read <compare> before one.
#include <QObject>

#include "core/model/background_id.h"
#include "core/support/clock.h"
#include "core/window/window_layout.h"
#include "design/window_style.h"
#include "linen_curtain.h"
#include "sparse_picture.h"
#include "widgets/board/board_presence.h"
#include "widgets/city_view/city_view_store.h"
#include "widgets/support/animated_value.h"
#include "widgets/support/board_environment.h"
#include "window_curtain_words.h"

#include <QFutureWatcher>
#include <QImage>
#include <QPointer>
#include <QRegion>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QPainter;

namespace quillet {

class AnimationDriver;
class CoarseClock;
class Sleeping;
class WindowShaders;
class WindowPane;

// The painted casement window that stands behind every board: a pane per
// person (or one shared pane), a linen curtain with its words over the pane of
// a person who shares no place, and the frame lit by the room's lamp and each
// place's daylight. It draws in the board's view space; the board view paints
// it beneath every item and hands it the presses that no item took.
class WindowBackdrop final : public QObject {
    Q_OBJECT
public:
    // What one frame picture was drawn for.
    struct FrameID {
        int width = 0;
        int height = 0;
        qreal scale = 1;
        std::vector<float> uniforms; // quantised to 1/256
        DS::Window::Finish finish = DS::Window::Finish::cream;
        friend bool operator==(const FrameID &, const FrameID &) = default;
    };
    struct FrameImage {
        FrameID id;
        SparsePicture picture; // null when drawing failed
    };

    // `store` null reads the shared city view store.
    explicit WindowBackdrop(AnimationDriver &driver, CityViewStore *store = nullptr,
                            const Clock &clock = SystemClock::shared(), Sleeping *sleeper = nullptr,
                            QObject *parent = nullptr);
    ~WindowBackdrop() override;

    void setBackground(BackgroundID background);
    void setPresence(const BoardPresence &presence);
    void setEditable(bool editable);
    void setActions(std::function<void()> onConnect, std::function<void()> onOpenPrivacy);
    void setEnvironment(const BoardEnvironment &environment);
    void setSize(QSizeF size);
    void setDeviceScale(qreal scale);

    // The window design in force: the environment's, else the background's.
    const DS::Window::Style &style() const;
    // The time everything is drawn for: the window clock, else the coarse clock's.
    Date now() const;
    const BoardEnvironment &environment() const { return m_environment; }
    const WindowLayout &layout() const { return m_layout; }
    const WindowLight &light() const { return m_light; }
    CityViewStore &store() const { return *m_store; }
    WindowPane *pane(const QString &id) const;
    std::optional<WindowCurtainWords> curtainWords(PartnerID slot) const;
    const std::optional<FrameImage> &frameImage() const { return m_frameImage; }
    int frameRenders() const { return m_frameRenders; }
    bool isCurtainMoving() const { return m_curtainHandle != 0; }
    // A new window design is fading in over the old frame.
    bool isCrossfading() const { return m_styleFadeHandle != 0; }
    // Tests and benchmarks: waits for every picture under way.
    void waitForPictures();

    // The caption of a view pane: "together · city" for the whole pane, else
    // the person's name and place.
    static QString caption(const BoardPresence &presence, PartnerID slot, const Here &here, bool together);

    void paint(QPainter &painter);
    // A press at a backdrop point: true when a curtain button took it.
    bool press(QPointF point);
    // The pointer moved over the backdrop (or left it, with no point).
    void hover(std::optional<QPointF> point);

signals:
    // Part of the backdrop must be painted again (whole backdrop points that
    // cover it).
    void changed(const QRegion &area);

private:
    // Asks for `area` (backdrop points) to be painted again, a point more
    // all round: a picture laid at a fraction of a point smooths into the
    // pixels beside it.
    void changedAt(const QRectF &area);
    // A pane's changed area (pane points) where it lies on the backdrop.
    static QRegion paneArea(const QRegion &area, const QRectF &pane);
    void refresh();
    void runFrameTask();
    void updateCurtainTicking();
    // Where the stored frame picture is wholly clear (the glass between its
    // bars), which the frame need not be painted over; made once per picture.
    const QRegion &frameClearArea();
    // The curtains and their words over one rectangle of the area being painted.
    void paintCurtains(QPainter &painter, const QRegion &asked);
    void paintFrame(QPainter &painter);
    void paintCurrentFrame(QPainter &painter, const WindowShaders *shaders);
    QRectF wholeArea() const { return QRectF(QPointF(0, 0), m_size); }

    AnimationDriver &m_driver;
    QPointer<CityViewStore> m_store;
    const Clock &m_clock;
    std::unique_ptr<CoarseClock> m_coarse;

    BackgroundID m_background = BackgroundID::oat;
    BoardPresence m_presence = BoardPresence::empty();
    bool m_editable = false;
    std::function<void()> m_onConnect = [] {};
    std::function<void()> m_onOpenPrivacy = [] {};
    BoardEnvironment m_environment;
    QSizeF m_size;
    qreal m_deviceScale = 1;

    WindowLayout m_layout;
    WindowLight m_light;
    std::map<QString, std::unique_ptr<WindowPane>> m_panes;
    std::vector<LinenCurtain> m_curtains;    // by side
    std::vector<QRectF> m_curtainPanes;      // the pane each curtain covers
    std::vector<WindowCurtainWords> m_words; // one per curtain, unless hidden
    std::vector<QRectF> m_wordsAreas;        // where each curtain's words may paint
    std::optional<QPointF> m_hover;
    int m_hoverWords = -1; // the curtain whose button the pointer is over
    int m_hoverShown = -1; // the curtain whose button is lifted (or easing back)
    AnimatedValue m_hoverLift{0};
    int m_hoverHandle = 0;

    FrameID m_frameId;
    std::optional<std::pair<FrameID, bool>> m_frameTask;
    std::optional<FrameImage> m_frameImage;
    QFutureWatcher<SparsePicture> m_frameWatcher;
    quint64 m_frameGeneration = 0;
    int m_frameRenders = 0;

    int m_curtainHandle = 0;
    Date m_curtainTime;

    // A new window design cross-fades over the old frame.
    QLatin1String m_styleId;
    bool m_backgroundNamed = false;
    QImage m_fadingFrame;
    AnimatedValue m_styleFade{1};
    int m_styleFadeHandle = 0;
};

} // namespace quillet
