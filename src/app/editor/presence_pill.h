#pragma once

#include "chrome_motion.h"
#include "core/model/partner_id.h"
#include "core/sync/connection_state.h"
#include "widgets/board/board_presence.h"
#include "widgets/support/chrome_accessible.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace quillet {

class AppModel;

// The footer's one-line word on how things stand with the other person.
class PresencePill final : public QWidget, public AccessibleChrome {
    Q_OBJECT
public:
    // A fresh arrival on the board, as the pairing flow reports it.
    struct Arrival {
        enum class Status { joined, rejoined, already };
        QString partnerName;
        Status status = Status::joined;
    };
    struct Inputs {
        bool connectionRejected = false;
        std::optional<Arrival> arrival;
        bool showsReconnecting = false;
        bool partnerPaired = false;
        bool lastSendQueued = false;
        bool outboxTrouble = false;     // edits wait in memory: the outbox will not take them
        bool tokenOnlyInMemory = false; // the keyring has not stored this computer's token
        bool partnerOnline = false;
        QString partnerName; // the presence's name of the partner slot
    };
    static constexpr double reconnectingAfter = 5;

    // The line: the first row of the table that applies.
    static QString line(const Inputs &inputs);

    // `after` runs a step after so many seconds on the continuous clock.
    PresencePill(AppModel &model, std::function<void()> onOpen,
                 std::function<void(double, std::function<void()>)> after, QWidget *parent = nullptr,
                 AnimationDriver *driver = nullptr);

    QString currentLine() const { return line(inputs()); }
    bool showsReconnecting() const { return m_showsReconnecting; }
    bool isDown() const;
    // How far the newest line has faded in over the one before (1: alone).
    double lineShown() const { return std::clamp(m_motion.value(m_lineShown), 0.0, 1.0); }
    // A button named by its line, whose action opens the page about the two of you.
    AccessibleElement accessibleElement() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Inputs inputs() const;
    void watchConnection();
    // Crossfades to a new line when what it reads changed.
    void followLine();

    AppModel &m_model;
    std::function<void()> m_onOpen;
    std::function<void(double, std::function<void()>)> m_after;
    bool m_showsReconnecting = false;
    bool m_wasDown = false;
    quint64 m_downGeneration = 0;
    ChromeMotion m_motion;
    AnimatedValue m_lineShown{1};
    QString m_line;
    QString m_previousLine;
};

} // namespace quillet
