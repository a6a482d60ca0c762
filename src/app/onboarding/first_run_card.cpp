#include "first_run_card.h"

#include "app/model/app_model.h"
#include "core/support/sleeping.h"

#include <QPointer>

#include <algorithm>

namespace quillet {

using Phase = BoardMembership::PairingPhase;

FirstRunCard::Card FirstRunCard::card(bool keychainLocked, bool isSettling, const Phase &phase, Step step)
{
    if (keychainLocked)
        return Card::locked;
    if (isSettling)
        return Card::settling;
    if (phase.kind == Phase::Kind::choosing)
        return Card::choosing;
    return step == Step::join ? Card::join : Card::hello;
}

FirstRunCard::FirstRunCard(AppModel &model, std::shared_ptr<Sleeping> sleeper, QObject *parent)
    : QObject(parent), m_model(model), m_sleeper(std::move(sleeper))
{
    connect(&model, &AppModel::keychainLockedChanged, this, &FirstRunCard::changed);
    connect(&model.membership(), &BoardMembership::pairingChanged, this, &FirstRunCard::changed);
    // A join from a link shows on the join step, wherever the person was.
    connect(&model, &AppModel::joinCardRequestChanged, this, [this] {
        if (m_step != Step::join) {
            m_step = Step::join;
            emit changed();
        }
    });
    connect(&model, &AppModel::isSettlingChanged, this, [this] {
        restartSettling();
        emit changed();
    });
    restartSettling();
}

FirstRunCard::~FirstRunCard()
{
    m_settling.cancel();
}

FirstRunCard::Card FirstRunCard::card() const
{
    return card(m_model.keychainLocked(), m_model.isSettling(), m_model.membership().pairing(), m_step);
}

void FirstRunCard::goToJoin()
{
    if (m_model.membership().pairing().kind == Phase::Kind::failed)
        m_model.membership().setPairing(Phase::idle());
    if (m_step != Step::join) {
        m_step = Step::join;
        emit changed();
    }
}

void FirstRunCard::goBack()
{
    if (m_model.membership().pairing().kind == Phase::Kind::failed)
        m_model.membership().setPairing(Phase::idle());
    if (m_step != Step::hello) {
        m_step = Step::hello;
        emit changed();
    }
}

void FirstRunCard::restartSettling()
{
    m_settling.cancel();
    setShowsSettling(false);
    if (!m_model.isSettling())
        return;
    // A card that comes once the settling has lasted long enough shows the row at once.
    if (settlingLasted() >= settlingDelay) {
        setShowsSettling(true);
        return;
    }
    // A spawned task starts on the next turn of the event loop, even when
    // cancelled before: the card may be gone by then.
    m_settling = spawn([self = QPointer<FirstRunCard>(this)](CancellationToken token) -> QCoro::Task<> {
        if (self)
            co_await self->settle(token);
    });
}

QCoro::Task<> FirstRunCard::settle(CancellationToken token)
{
    QPointer<FirstRunCard> self(this);
    // Counted from when the settling began, not from when this card or this
    // task came: a window built late, or a task started once a busy start
    // let it, shows the row no later for it.
    const double lasted = settlingLasted();
    if (lasted < settlingDelay) {
        try {
            co_await m_sleeper->sleep(settlingDelay - lasted, token);
        } catch (const CancellationError &) {
            co_return; // a newer settle took over, or the card went
        }
    }
    if (self)
        setShowsSettling(m_model.isSettling());
}

double FirstRunCard::settlingLasted() const
{
    const std::optional<Date> &since = m_model.settlingSince();
    return since ? std::max(0.0, m_model.now().secondsSince(*since)) : 0;
}

void FirstRunCard::setShowsSettling(bool shows)
{
    if (m_showsSettling == shows)
        return;
    m_showsSettling = shows;
    emit changed();
}

} // namespace quillet
