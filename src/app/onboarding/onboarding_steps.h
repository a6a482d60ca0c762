#pragma once

#include "app/model/app_model.h"

#include <QString>

#include <optional>

namespace quillet {

// What the onboarding overlay's own buttons do to the model's step; the
// other moves (a new board, a first join, their arrival, leaving) are the
// pairing flows'.
namespace OnboardingSteps {

using Step = AppModel::OnboardingStep;

enum class Press { makeItYours, returnInName, sendLater, done };

// Whether the welcome card may move on: a name that is not only blanks.
bool hasName(const QString &name);
// The step after a press on the card of `current`, given the typed name;
// `current` itself when the press does nothing there.
std::optional<Step> after(std::optional<Step> current, Press press, const QString &name);
// The card's width: 470 for make-it-yours, 420 for the other two.
double cardWidth(Step step);
// "you're on " + their possessive + " board".
QString welcomeTitle(const BoardPresence &presence, PartnerID partner);

// Applies a press to the model.
void press(AppModel &model, Press press);

} // namespace OnboardingSteps

} // namespace quillet
