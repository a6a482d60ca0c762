/*
 * Decides where a press leads from the current step, and writes the result to the model only in
 * press(). after() works on plain values and touches no model.
 */
#include "onboarding_steps.h"

namespace quillet::OnboardingSteps {

bool hasName(const QString &name)
{
    return !name.trimmed().isEmpty();
}

std::optional<Step> after(std::optional<Step> current, Press press, const QString &name)
{
    // A press can move or end the onboarding but never start it.
    if (!current)
        return current;
    switch (*current) {
    case Step::welcome:
        // Return with a name of three spaces stays on welcome, as the trimmed name is empty.
        if ((press == Press::makeItYours || press == Press::returnInName) && hasName(name))
            return Step::makeItYours;
        return current;
    case Step::bringThemOver:
        return press == Press::sendLater ? std::optional(Step::makeItYours) : current;
    case Step::makeItYours:
        return press == Press::done ? std::nullopt : current;
    }
    return current;
}

double cardWidth(Step step)
{
    return step == Step::makeItYours ? 470 : 420;
}

QString welcomeTitle(const BoardPresence &presence, PartnerID partner)
{
    return QStringLiteral("you're on ") + presence.possessive(partner) + QStringLiteral(" board");
}

void press(AppModel &model, Press press)
{
    const auto current = model.onboarding();
    const auto next = after(current, press, model.myDisplayName());
    // An ignored press writes nothing to the model.
    if (next != current)
        model.setOnboarding(next);
}

} // namespace quillet::OnboardingSteps
