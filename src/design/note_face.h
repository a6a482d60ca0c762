#pragma once

#include <QString>

namespace quillet::DS::NoteFace {

// A CSS @font-face rule that inlines the bundled Gaegu Bold file, so the web
// note composer draws notes in the same face as the board. Built once on first
// read; empty (for good) when the file is missing or unreadable.
const QString &webFontFaceCSS();

// The same rule built from the font files under `root` (its "fonts" folder
// first, then its top level); empty when there is no readable file.
QString buildWebFontFaceCSS(const QString &root);

} // namespace quillet::DS::NoteFace
