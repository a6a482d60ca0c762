#pragma once

#include "background_preset.h"
#include "rgba.h"
#include "tokens.h"

namespace quillet::DS::Shell {

// The editor frame's surface: the background's base colour lightened 42 %
// toward white, perceptually.
Rgba surface(const BackgroundPreset &preset);
// The frame's edge: the base colour 14 % toward DS::ink, perceptually.
Rgba edge(const BackgroundPreset &preset);

} // namespace quillet::DS::Shell
