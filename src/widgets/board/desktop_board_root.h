#pragma once

// A Qt header first: moc cannot read <compare> before one.
#include <QObject>

#include "board_presence.h"
#include "core/model/board.h"
#include "item_face_provider.h"

#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

namespace quillet {

class AmbientMotionMonitor;
class AnimationDriver;
class BoardImageStore;
class BoardSight;
class BoardView;
class WindowSightSource;

// What a desktop window shows of the application model, as plain values; the
// shell fills it from the model whenever one of them changes.
struct DesktopBoardInputs {
    Board board;
    BoardPresence presence = BoardPresence::empty();
    QSet<QUuid> arriving;
    QSet<QUuid> falling;
    // The couple id of the device token; none while there is no token.
    std::optional<QString> tokenCoupleId;
    bool showsBoardOnDesktop = true;
    // The model's image store; null reads as the shared store.
    BoardImageStore *images = nullptr;
};

// The root of every desktop window: the live board read only, filling the
// window, with its environment set; black while there is no model.
class DesktopBoardRoot final : public QWidget {
    Q_OBJECT
public:
    // The couple id the board view is given while there is no token.
    static inline const QString fallbackCoupleId = QStringLiteral("quillet");

    // `driver`, `monitor` and `sight` are injectable for tests; by default the
    // root makes its own driver, uses the shared monitor and watches its window.
    explicit DesktopBoardRoot(QWidget *parent = nullptr, AnimationDriver *driver = nullptr,
                              const AmbientMotionMonitor *monitor = nullptr,
                              WindowSightSource *sight = nullptr);
    ~DesktopBoardRoot() override;

    // None: the model is gone.
    void setInputs(std::optional<DesktopBoardInputs> inputs);
    void setFaceProvider(ItemFaceProvider provider);
    void setThreadFaceProvider(ThreadFaceProvider provider);

    // Null while there is no model.
    BoardView *boardView() const { return m_view; }
    const BoardSight &sight() const { return *m_sight; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyEnvironment();

    AnimationDriver *m_driver;
    const AmbientMotionMonitor &m_monitor;
    WindowSightSource *m_windowSight;
    BoardSight *m_sight;
    BoardView *m_view = nullptr;
    std::optional<DesktopBoardInputs> m_inputs;
    ItemFaceProvider m_faceProvider;
    ThreadFaceProvider m_threadFaceProvider;
};

} // namespace quillet
