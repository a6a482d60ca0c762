#pragma once

#include "app/pairing/board_membership.h"
#include "core/support/task_handle.h"

#include <QObject>

#include <memory>

namespace quillet {

class AppModel;
class Sleeping;

// Which card the first-run window shows, and the "finding your board…" row
// that only shows once settling has lasted 0.6 s.
class FirstRunCard : public QObject {
    Q_OBJECT
public:
    // Where the person is when no state of the model covers it.
    enum class Step { hello, join };
    enum class Card { locked, settling, choosing, join, hello };

    static constexpr double settlingDelay = 0.6;

    // The first that holds: locked > settling > choosing > the join step > hello.
    static Card card(bool keychainLocked, bool isSettling, const BoardMembership::PairingPhase &phase,
                     Step step);

    FirstRunCard(AppModel &model, std::shared_ptr<Sleeping> sleeper, QObject *parent = nullptr);
    ~FirstRunCard() override;

    Card card() const;
    Step step() const { return m_step; }
    bool showsSettling() const { return m_showsSettling; }

    // "i have their link or code" and "back": a failure is cleared first.
    void goToJoin();
    void goBack();

signals:
    void changed();

private:
    void restartSettling();
    QCoro::Task<> settle(CancellationToken token);
    void setShowsSettling(bool shows);
    // How long the model's settling under way has lasted, on its clock.
    double settlingLasted() const;

    AppModel &m_model;
    std::shared_ptr<Sleeping> m_sleeper;
    Step m_step = Step::hello;
    bool m_showsSettling = false;
    TaskHandle<> m_settling;
};

} // namespace quillet
