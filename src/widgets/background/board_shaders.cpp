/*
 * Holds two process-wide switches for the surface effects and a hash that turns text into a
 * repeatable grain seed.
 */
#include "board_shaders.h"

#include <QByteArray>

#include <cstdint>

namespace quillet::BoardShaders {

namespace {
std::optional<bool> libraryOverride;
bool grain = true;
} // namespace

bool hasLibrary()
{
    return libraryOverride.value_or(true);
}

void setLibraryOverride(std::optional<bool> present)
{
    libraryOverride = present;
}

bool grainEnabled()
{
    return grain;
}

void setGrainEnabled(bool enabled)
{
    grain = enabled;
}

double seed(const QString &text)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char byte : text.toUtf8()) {
        // The cast stops bytes above 127 from sign-extending into the hash's upper bits.
        hash ^= std::uint8_t(byte);
        hash *= 1099511628211ULL;
    }
    return double(hash & 0xfffU);
}

} // namespace quillet::BoardShaders
