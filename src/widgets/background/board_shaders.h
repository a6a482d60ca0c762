#pragma once

#include <QString>

#include <optional>

namespace quillet {

// The switches of the board's surface effects. The effects are CPU functions
// built into the program, so the library is always there unless a test takes
// it away to see the plain path.
namespace BoardShaders {
bool hasLibrary();
// Tests only: pretend the effects are missing (false) or present (true);
// none goes back to the built-in answer.
void setLibraryOverride(std::optional<bool> present);
bool grainEnabled();
void setGrainEnabled(bool enabled);
// A stable grain seed from a name: the low 12 bits of the 64-bit FNV-1a of
// its UTF-8 bytes, 0 to 4095. The empty text gives 805.
double seed(const QString &text);
} // namespace BoardShaders

} // namespace quillet
