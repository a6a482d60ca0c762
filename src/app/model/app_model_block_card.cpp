// The application model's block card: the shared focus timer as it is
// started, joined, cooled down and rung.

#include "app_model.h"

#include "core/model/wire.h"
#include "core/protocol/pomodoro_rules.h"

namespace quillet {

// ---- block card ---------------------------------------------------------------------

std::optional<BoardItem> AppModel::blockCard() const
{
    // The search runs over the board as the editor projects it, not over m_board itself, so the
    // card found is the projection's copy. The first pomodoro item in item order wins; a board
    // without one gives nothing.
    const Board shown = m_editor->projected(m_board);
    for (const BoardItem &item : shown.items) {
        if (item.kind() == ItemKind::pomodoro)
            return item;
    }
    return std::nullopt;
}

// Works out the payload that follows from the action, then sends the whole card as one upsert. A
// card of another kind is ignored.
void AppModel::block(const BlockAction &action, const BoardItem &card)
{
    const PomodoroPayload *old = card.payload.pomodoro();
    if (!old)
        return;
    const Date at = now();
    const PartnerID me = mySlot();
    // Start and CoolDown build a payload without looking at the old one; Join and the last branch
    // derive theirs from it. That last branch takes every remaining alternative, so an action kind
    // added to the variant lands in rested unless it gets its own branch.
    const PomodoroPayload changed = std::visit(
        [&](const auto &kind) -> PomodoroPayload {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, BlockAction::Start>)
                return PomodoroRules::started(kind.minutes, me, at);
            else if constexpr (std::is_same_v<Kind, BlockAction::Join>)
                return PomodoroRules::joined(*old, me, at);
            else if constexpr (std::is_same_v<Kind, BlockAction::CoolDown>)
                return PomodoroRules::coolingDown(me, at);
            else
                return PomodoroRules::rested(*old);
        },
        action.value);
    // An action that changes nothing sends nothing, and the card keeps its author and time.
    if (changed == *old)
        return;
    BoardItem updated = card;
    updated.payload = changed;
    updated.author = me;
    updated.updatedAt = Wire::truncatedToMilliseconds(at);
    m_editor->dropStaged(card.id);
    sendSoon({Op::upsert(updated)});
}

std::optional<std::pair<QString, BoardItem>> AppModel::blockToJoin() const
{
    const auto card = blockCard();
    if (!card)
        return std::nullopt;
    const PomodoroPayload *payload = card->payload.pomodoro();
    // The order matters: payload and startedBy are tested before they are dereferenced. What
    // passes is a running block, not yet shared, that the other slot started.
    if (!payload || payload->phase != PomodoroPhase::block || PomodoroRules::isShared(*payload) ||
        PomodoroRules::face(*payload, now()) != PomodoroFace::running || !payload->startedBy ||
        *payload->startedBy == mySlot())
        return std::nullopt;
    return std::pair{m_presence.name(*payload->startedBy), *card};
}

bool AppModel::blockHasRung() const
{
    const auto card = blockCard();
    const PomodoroPayload *payload = card ? card->payload.pomodoro() : nullptr;
    return payload && PomodoroRules::face(*payload, now()) == PomodoroFace::rung;
}

void AppModel::blockRang(const BoardItem &card)
{
    const PomodoroPayload *payload = card.payload.pomodoro();
    if (!payload)
        return;
    const auto ends = PomodoroRules::endsAt(*payload);
    if (!ends || m_lastBlockRang == ends)
        return;
    // The end is remembered before the membership test, so each end is handled once. If this slot
    // joins after that and the end stays the same, the bell stays silent.
    store(m_lastBlockRang, ends, &AppModel::lastBlockRangChanged);
    if (PomodoroRules::includes(*payload, mySlot()) && m_env.ringBell)
        m_env.ringBell();
}

} // namespace quillet
