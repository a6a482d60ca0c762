#pragma once

#include <QString>

namespace quillet {

// The window scene's resources: the star catalogue and the moon's picture.
namespace WindowResources {

// Registers the resources and names the star catalogue for the sky; call
// once at start-up of the widgets, before the first sky is drawn.
void install();
QString starsPath();
QString moonPath();

} // namespace WindowResources

} // namespace quillet
