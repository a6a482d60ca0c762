/*
 * Derives both frame colours from the preset's base, so they follow the background together.
 */
#include "shell.h"

#include "oklab.h"

namespace quillet::DS::Shell {

Rgba surface(const BackgroundPreset &preset)
{
    return mixPerceptual(preset.base, Rgba::white(), 0.42);
}

Rgba edge(const BackgroundPreset &preset)
{
    return mixPerceptual(preset.base, DS::ink, 0.14);
}

} // namespace quillet::DS::Shell
